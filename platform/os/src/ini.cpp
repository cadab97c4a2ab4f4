/*
 * Reads and edits INI files in the manner of the Windows profile functions. A call that needs the
 * file takes one process-wide lock, loads the whole file into a Document of lines and works on
 * that; nothing is cached between calls. Lookups parse the lines on demand and ignore case. A
 * write changes only the lines concerned, encodes the Document in its old encoding and replaces
 * the file through a temporary one. Readers treat an unreadable file as empty, while
 * WriteProfileString refuses to write over it.
 */
#include "os/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "os/file_modes.h"
#include "os/save_temp.h"
#include "os/text.h"
#include "os/write_all.h"

namespace os {
namespace {

// The Windows functions serialise every profile access; a read-modify-write of one thread
// must not lose the change of another.
std::mutex& ProfileLock() {
    // Not recursive, so a function that holds it must not call another one that takes it;
    // GetProfileInt and the buffer form of GetProfileSectionNames leave the locking to
    // GetProfileString.
    static std::mutex m;
    return m;
}

enum class Encoding { Utf8, Utf8Bom, Utf16Le };

// For a UTF-8 file both forms are kept: text is what gets parsed, raw is what gets written unless
// changed is set. Bytes that are not valid UTF-8 thus survive a write to some other line. For
// UTF-16, raw stays empty.
struct Line {
    std::u16string text;  // decoded, without the line end
    std::string raw;      // the original bytes of a UTF-8 line, written back unchanged
    bool changed = false;
};

// The defaults describe a file that does not exist yet: UTF-8 without a mark and CRLF line ends.
// crlf holds for the whole file, so a write gives its lines the same ending.
struct Document {
    Encoding encoding = Encoding::Utf8;
    bool crlf = true;
    bool finalNewline = true;
    std::vector<Line> lines;
};

enum class Kind { Other, Section, Entry };

// name and value are views into the parsed line's text and must not be read once that line is
// replaced or erased.
struct Parsed {
    Kind kind = Kind::Other;
    std::u16string_view name;   // section name or key
    std::u16string_view value;  // entry value, trimmed (quotes kept)
    bool hasEquals = false;
};

// Sorts a line by its first character after trimming: ';' or nothing is Other, '[' a header, and
// the rest are entries, even without '='. Only the first '=' splits, so "a = b=c" gives name "a"
// and value "b=c".
Parsed ParseLine(std::u16string_view text) {
    Parsed p;
    const std::u16string_view t = Trim(text);
    if (t.empty() || t.front() == u';') return p;
    if (t.front() == u'[') {
        const size_t close = t.rfind(u']');
        const std::u16string_view inner =
            close == std::u16string_view::npos || close == 0 ? t.substr(1) : t.substr(1, close - 1);
        p.kind = Kind::Section;
        p.name = Trim(inner);
        return p;
    }
    p.kind = Kind::Entry;
    const size_t eq = t.find(u'=');
    if (eq == std::u16string_view::npos) {
        p.name = t;
    } else {
        p.hasEquals = true;
        p.name = Trim(t.substr(0, eq));
        p.value = Trim(t.substr(eq + 1));
    }
    return p;
}

// A missing file is a success with exists false, which lets a write create it; an error while
// checking for the file is a failure, so that it is not taken for a missing one.
bool ReadBytes(const std::filesystem::path& file, std::string& bytes, bool& exists) {
    bytes.clear();
    std::error_code ec;
    exists = std::filesystem::exists(file, ec);
    if (!exists) return !ec;
    // A folder (or a device) in the file's place is unreadable, not an exception.
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Takes the encoding from the byte order mark, or UTF-8 when there is none. finalNewline records
// whether the last line was ended, so that Encode can end the file the same way.
Document Decode(const std::string& bytes) {
    Document doc;
    size_t start = 0;
    std::u16string all;
    const bool utf16 = bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
                       static_cast<uint8_t>(bytes[1]) == 0xFE;
    if (utf16) {
        doc.encoding = Encoding::Utf16Le;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            all.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                                (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        doc.encoding = Encoding::Utf8Bom;
        start = 3;
    }

    bool sawEnd = false;
    auto addLine = [&](size_t b, size_t e, bool ended) {
        if (!sawEnd && ended) {
            // The first line end decides for the whole file. This has to run before the '\r' is
            // cut off below.
            doc.crlf = e > b && (utf16 ? all[e - 1] == u'\r' : bytes[e - 1] == '\r');
            sawEnd = true;
        }
        if (e > b && (utf16 ? all[e - 1] == u'\r' : bytes[e - 1] == '\r')) --e;
        Line line;
        if (utf16) {
            line.text.assign(all, b, e - b);
        } else {
            line.raw.assign(bytes, b, e - b);
            line.text = FromUtf8(line.raw);
        }
        doc.lines.push_back(std::move(line));
    };
    const size_t n = utf16 ? all.size() : bytes.size();
    size_t b = start;
    for (size_t i = start; i < n; ++i) {
        if ((utf16 ? all[i] == u'\n' : bytes[i] == '\n')) {
            addLine(b, i, true);
            b = i + 1;
        }
    }
    doc.finalNewline = true;
    if (b < n) {
        addLine(b, n, false);
        doc.finalNewline = false;
    }
    return doc;
}

bool Load(const std::filesystem::path& file, Document& doc, bool& exists) {
    std::string bytes;
    if (!ReadBytes(file, bytes, exists)) return false;
    doc = Decode(bytes);
    return true;
}

// Index of the first section header with that name, or npos.
size_t FindSection(const Document& doc, std::u16string_view section) {
    const std::u16string_view name = Trim(section);
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        const Parsed p = ParseLine(doc.lines[i].text);
        // With two sections of one name, the first is the one read and changed.
        if (p.kind == Kind::Section && EqualsNoCase(p.name, name)) return i;
    }
    return std::string::npos;
}

// One past the last line of the section whose header is at `header`.
size_t SectionEnd(const Document& doc, size_t header) {
    size_t i = header + 1;
    while (i < doc.lines.size() && ParseLine(doc.lines[i].text).kind != Kind::Section) ++i;
    return i;
}

// Takes off one matching pair, so blanks inside the quotes survive the earlier trimming. A lone or
// mismatched quote stays.
std::u16string_view StripQuotes(std::u16string_view v) {
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// Copies a single text as the Windows functions do: at most size - 1 units and a null.
uint32_t CopyText(std::u16string_view text, char16_t* buffer, uint32_t size) {
    // size must be at least 1, or size - 1 wraps round; the public functions return early for 0.
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
    return static_cast<uint32_t>(n);
}

// Copies a list of null-terminated texts with a final null; a list that does not fit is cut
// so that it still ends in two nulls, and the result is then size - 2.
uint32_t CopyList(const std::vector<std::u16string>& items, char16_t* buffer, uint32_t size) {
    if (size == 1) {
        buffer[0] = 0;
        return 0;
    }
    size_t pos = 0;
    size_t free = size - 1;  // one unit stays for the final null
    for (const auto& item : items) {
        const size_t need = item.size() + 1;
        if (need > free) {
            // With size 10, "ab" leaves 6 of 9 units free and "cdefgh" needs 7, so five units of
            // it are copied, nulls go to 8 and 9, and the result is 8. With free at 0 the previous
            // item's null already stands, and one more ends the list.
            if (free > 0) {
                std::copy_n(item.data(), free - 1, buffer + pos);
                pos += free - 1;
                buffer[pos++] = 0;
            }
            buffer[pos] = 0;
            return size - 2;
        }
        std::copy_n(item.data(), item.size(), buffer + pos);
        pos += item.size();
        buffer[pos++] = 0;
        free -= need;
    }
    buffer[pos] = 0;
    return static_cast<uint32_t>(pos);
}

std::vector<std::u16string> SectionNames(const Document& doc) {
    std::vector<std::u16string> names;
    for (const auto& line : doc.lines) {
        const Parsed p = ParseLine(line.text);
        if (p.kind == Kind::Section && !p.name.empty()) names.emplace_back(p.name);
    }
    return names;
}

// Key names (or whole "key=value" entries) of the section; false when it is absent.
bool SectionEntries(const Document& doc, std::u16string_view section, bool withValues,
                    std::vector<std::u16string>& out) {
    out.clear();
    const size_t header = FindSection(doc, section);
    if (header == std::string::npos) return false;
    const size_t end = SectionEnd(doc, header);
    for (size_t i = header + 1; i < end; ++i) {
        const Parsed p = ParseLine(doc.lines[i].text);
        if (p.kind != Kind::Entry) continue;
        std::u16string item(p.name);
        if (withValues && p.hasEquals) {
            item += u'=';
            item += p.value;
        }
        out.push_back(std::move(item));
    }
    return true;
}

// Gives the first matching entry of the section, without its quotes. A key that is there but empty
// returns true with an empty value, so GetProfileString does not use the default for it.
bool FindValue(const Document& doc, std::u16string_view section, std::u16string_view key,
               std::u16string& value) {
    const size_t header = FindSection(doc, section);
    if (header == std::string::npos) return false;
    const std::u16string_view k = Trim(key);
    const size_t end = SectionEnd(doc, header);
    for (size_t i = header + 1; i < end; ++i) {
        const Parsed p = ParseLine(doc.lines[i].text);
        if (p.kind == Kind::Entry && EqualsNoCase(p.name, k)) {
            value.assign(StripQuotes(p.value));
            return true;
        }
    }
    return false;
}

std::u16string_view DefaultText(ProfileText def) {
    if (!def) return {};
    std::u16string_view d = *def;
    while (!d.empty() && d.back() == u' ') d.remove_suffix(1);
    return d;
}

void AppendEncoded(std::string& out, std::u16string_view text, Encoding enc) {
    if (enc == Encoding::Utf16Le) {
        for (char16_t c : text) {
            out.push_back(static_cast<char>(c & 0xFF));
            out.push_back(static_cast<char>(c >> 8));
        }
    } else {
        out += ToUtf8(text);
    }
}

std::string Encode(const Document& doc) {
    std::string out;
    if (doc.encoding == Encoding::Utf16Le) out = "\xFF\xFE";
    if (doc.encoding == Encoding::Utf8Bom) out = "\xEF\xBB\xBF";
    const std::u16string_view eol = doc.crlf ? u"\r\n" : u"\n";
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        const Line& line = doc.lines[i];
        if (doc.encoding != Encoding::Utf16Le && !line.changed)
            out += line.raw;
        else
            AppendEncoded(out, line.text, doc.encoding);
        if (i + 1 < doc.lines.size() || doc.finalNewline) AppendEncoded(out, eol, doc.encoding);
    }
    return out;
}

// Writes the whole file beside the old one and renames it over it.
bool Replace(const std::filesystem::path& file, const std::string& data, bool existed) {
    RemoveStaleSaveTemps(file);
    const std::string tmpl = SaveTempPath(file).string();
    const int fd = ::open(tmpl.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // The temporary file gets its access rights before the rename, since it then stands in the old
    // file's place. fsync also comes first, so that the name does not move to content still
    // waiting to be written.
    bool ok = WriteAll(fd, data.data(), data.size()) && (existed ? TakeAccessOf(file, fd) : ::fchmod(fd, NewFileMode()) == 0) &&
              ::fsync(fd) == 0;
    // close stands first in the expression so that it runs even after a failure; its own error
    // counts too, as some file systems report a failed write only there.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(tmpl.c_str(), file.c_str()) == 0;
    if (!ok) ::unlink(tmpl.c_str());
    return ok;
}

// changed must be set: raw is empty here, and in a UTF-8 file Encode would write an empty line
// from it.
Line NewLine(std::u16string text) {
    Line line;
    line.text = std::move(text);
    line.changed = true;
    return line;
}

bool HasLineBreak(std::u16string_view s) {
    return s.find_first_of(u"\r\n") != std::u16string_view::npos;
}

}  // namespace

uint32_t GetProfileString(ProfileText section, ProfileText key, ProfileText defaultValue,
                          char16_t* buffer, uint32_t size, const std::filesystem::path& file) {
    if (!buffer || size == 0) return 0;
    std::lock_guard lock(ProfileLock());
    Document doc;
    bool exists = false;
    if (!Load(file, doc, exists)) doc = Document{};
    if (!section) return CopyList(SectionNames(doc), buffer, size);
    if (!key) {
        std::vector<std::u16string> keys;
        // An absent section and one without entries both give the default text, not an empty list.
        if (SectionEntries(doc, *section, false, keys) && !keys.empty())
            return CopyList(keys, buffer, size);
        return CopyText(DefaultText(defaultValue), buffer, size);
    }
    std::u16string value;
    if (FindValue(doc, *section, *key, value)) return CopyText(value, buffer, size);
    return CopyText(DefaultText(defaultValue), buffer, size);
}

std::u16string GetProfileString(std::u16string_view section, std::u16string_view key,
                                std::u16string_view defaultValue, uint32_t size,
                                const std::filesystem::path& file) {
    if (size == 0) return {};
    std::u16string buffer(size, u'\0');
    const uint32_t n = GetProfileString(section, key, defaultValue, buffer.data(), size, file);
    buffer.resize(n);
    return buffer;
}

uint32_t GetProfileInt(std::u16string_view section, std::u16string_view key, int32_t defaultValue,
                       const std::filesystem::path& file) {
    // The Windows function reads the value into a 30-unit buffer first.
    const std::u16string text = GetProfileString(section, key, u"", 30, file);
    // An absent key and an empty value both give the default; a value that does not start with a
    // number gives 0.
    if (text.empty()) return static_cast<uint32_t>(defaultValue);
    size_t i = 0;
    while (i < text.size() && text[i] <= u' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    uint32_t base = 10;
    // Prefixes are lower case only: "0x1F" gives 1 * 16 + 15 = 31, "0b101" gives 5, and "010"
    // stays decimal and gives 10.
    if (i + 1 < text.size() && text[i] == u'0') {
        if (text[i + 1] == u'x') base = 16;
        if (text[i + 1] == u'o') base = 8;
        if (text[i + 1] == u'b') base = 2;
        if (base != 10) i += 2;
    }
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        uint32_t digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            break;
        if (digit >= base) break;
        // Reading stops at the first character that is not a digit of the base, so "12abc" gives
        // 12. Larger numbers wrap modulo 2^32.
        value = value * base + digit;
    }
    return negative ? 0u - value : value;
}

uint32_t GetProfileSection(std::u16string_view section, char16_t* buffer, uint32_t size,
                           const std::filesystem::path& file) {
    if (!buffer || size == 0) return 0;
    std::lock_guard lock(ProfileLock());
    Document doc;
    bool exists = false;
    if (!Load(file, doc, exists)) doc = Document{};
    std::vector<std::u16string> entries;
    SectionEntries(doc, section, true, entries);
    return CopyList(entries, buffer, size);
}

uint32_t GetProfileSectionNames(char16_t* buffer, uint32_t size,
                                const std::filesystem::path& file) {
    return GetProfileString(std::nullopt, std::nullopt, std::nullopt, buffer, size, file);
}

std::vector<std::u16string> GetProfileSectionNames(const std::filesystem::path& file) {
    std::lock_guard lock(ProfileLock());
    Document doc;
    bool exists = false;
    if (!Load(file, doc, exists)) return {};
    return SectionNames(doc);
}

std::vector<std::u16string> GetProfileKeyNames(std::u16string_view section,
                                               const std::filesystem::path& file) {
    std::lock_guard lock(ProfileLock());
    Document doc;
    bool exists = false;
    std::vector<std::u16string> keys;
    if (Load(file, doc, exists)) SectionEntries(doc, section, false, keys);
    return keys;
}

bool WriteProfileString(ProfileText section, ProfileText key, ProfileText value,
                        const std::filesystem::path& file) {
    if (!section) return !key && !value;
    const std::u16string_view sec = Trim(*section);
    if (sec.empty() || HasLineBreak(sec) || sec.find(u']') != std::u16string_view::npos)
        return false;
    std::u16string_view k;
    if (key) {
        k = Trim(*key);
        // These would make ParseLine read the line as something else: "a=b" would come back as key
        // "a", and a leading ';' or '[' as a comment or a header.
        if (k.empty() || HasLineBreak(k) || k.find(u'=') != std::u16string_view::npos ||
            k.front() == u';' || k.front() == u'[')
            return false;
    }
    std::u16string val;
    if (value) {
        val.assign(*value);
        // A line break in the value would start a new line in the file, which could be read as
        // another key or section, so it becomes a space.
        std::replace_if(
            val.begin(), val.end(), [](char16_t c) { return c == u'\r' || c == u'\n'; }, u' ');
    }

    std::lock_guard lock(ProfileLock());
    Document doc;
    bool exists = false;
    // An unreadable file must stop the write here: going on with an empty Document would replace
    // the file with just the new lines.
    if (!Load(file, doc, exists)) return false;

    const size_t header = FindSection(doc, sec);
    if (!key) {  // delete the section
        if (header == std::string::npos) return true;
        // The lines from the header up to the next one all go, comments and blank lines included.
        doc.lines.erase(doc.lines.begin() + static_cast<ptrdiff_t>(header),
                        doc.lines.begin() + static_cast<ptrdiff_t>(SectionEnd(doc, header)));
        return Replace(file, Encode(doc), exists);
    }

    if (header == std::string::npos) {
        if (!value) return true;
        doc.lines.push_back(NewLine(u"[" + std::u16string(sec) + u"]"));
        doc.lines.push_back(NewLine(std::u16string(k) + u"=" + val));
        doc.finalNewline = true;
        return Replace(file, Encode(doc), exists);
    }

    size_t end = SectionEnd(doc, header);
    bool found = false;
    size_t lastEntry = header;
    // Deleting takes out every entry with the key, while setting changes the first and leaves
    // later ones; FindValue reads the first, so the new value is the one seen.
    for (size_t i = header + 1; i < end;) {
        const Parsed p = ParseLine(doc.lines[i].text);
        if (p.kind == Kind::Entry && EqualsNoCase(p.name, k)) {
            if (!value) {
                // i stays where it is, as the next line has moved into this place, and end shrinks
                // with it. The views in p must not be read after this.
                doc.lines.erase(doc.lines.begin() + static_cast<ptrdiff_t>(i));
                --end;
                found = true;
                continue;
            }
            if (!found) {
                // Keeps the key's spelling already in the file. p.name views the text replaced in
                // the next line; only p.kind may be read after that.
                const std::u16string name(p.name);
                doc.lines[i] = NewLine(name + u"=" + val);
                found = true;
            }
        }
        // lastEntry starts at the header, so a section without entries gets the new line straight
        // after its header.
        if (p.kind != Kind::Other) lastEntry = i;
        ++i;
    }
    // Deleting a key that is not there counts as done, and the file is left unwritten.
    if (!value && !found) return true;
    if (value && !found) {
        // After the section's last entry, so blank lines before the next section stay there;
        // a last line without its line end gets one first.
        if (lastEntry + 1 == doc.lines.size()) doc.finalNewline = true;
        doc.lines.insert(doc.lines.begin() + static_cast<ptrdiff_t>(lastEntry + 1),
                         NewLine(std::u16string(k) + u"=" + val));
    }
    return Replace(file, Encode(doc), exists);
}

}  // namespace os
