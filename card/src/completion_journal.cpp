/*
 * Formats and parses the completion journal, one line per recording: the record id in hex, a tab,
 * the .rif file name. JournalLine writes the layout that ParseLine expects, so the two must change
 * together. ParseCompletionJournal keeps lines that don't fit in refused, so the caller can still
 * see them.
 */
#include "completion_journal.h"

#include "core/file.h"
#include "core/scrambler.h"
#include "os/plain_name.h"
#include "os/text.h"
#include "records/db/record_db_manager.h"

namespace card {

namespace {

constexpr char kJournalSuffix[] = ".journal";
constexpr std::u16string_view kRifExtension = u".rif";

bool ParseLine(std::string_view line, JournalEntry& entry) {
    const size_t tab = line.find('\t');
    // Two hex digits per id byte, so the tab's position alone rejects an id of the wrong length.
    if (tab == std::string_view::npos || tab != 2 * entry.id.size()) return false;
    std::string id;
    if (!HexDecode(line.substr(0, tab), id) || id.size() != entry.id.size()) return false;
    std::copy(id.begin(), id.end(), entry.id.begin());
    // Names exactly as the completion makes them: "<name>.rif", the name one path component.
    std::u16string file;
    if (!os::FromUtf8Strict(line.substr(tab + 1), file)) return false;
    // A bare ".rif" is refused, since its title would be empty.
    if (file.size() <= kRifExtension.size() || !file.ends_with(kRifExtension)) return false;
    entry.title = file.substr(0, file.size() - kRifExtension.size());
    return os::IsPlainName(entry.title);
}

}  // namespace

JournalContents ParseCompletionJournal(std::string_view text) {
    JournalContents out;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a newline is still parsed, and the emptied text then ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty()) continue;
        JournalEntry entry;
        if (ParseLine(line, entry)) out.entries.push_back(std::move(entry));
        else out.refused.emplace_back(line);
    }
    return out;
}

std::string JournalLine(const RecordId& id, std::u16string_view rifName) {
    return HexEncode(std::string_view(reinterpret_cast<const char*>(id.data()), id.size())) + "\t" +
           os::ToUtf8(rifName) + "\n";
}

bool IsCompletionJournalName(std::string_view name) {
    // sizeof counts the terminating zero, hence the 1 taken off. The strict comparison demands at
    // least one character between prefix and suffix.
    return name.size() > kCompletionJournalPrefix.size() + sizeof kJournalSuffix - 1 &&
           name.starts_with(kCompletionJournalPrefix) && name.ends_with(kJournalSuffix);
}

}  // namespace card
