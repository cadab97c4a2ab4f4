#include "card/gdt_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/debuglog.h"
#include "core/eventlog.h"
#include "os/folder_entries.h"
#include "os/open_folder.h"
#include "os/process_tag.h"
#include "os/text.h"
#include "os/unique_fd.h"
#include "ui/language.h"

namespace card {
namespace {

struct FieldSpec {
    int id;
    size_t minLength, maxLength;
};
constexpr std::array<FieldSpec, kGdtFieldCount> kFieldSpecs = {{
    {3000, 0, 60},
    {3101, 0, 60},
    {3102, 0, 60},
    {3103, 8, 8},
    {3110, 1, 1},
    {3622, 1, 20},
    {3623, 1, 20},
    {6200, 8, 8},
    {6201, 6, 6},
}};

constexpr size_t kMinLine = 7;  // three digits of length and four of field id

const char* IconvName(uint32_t codePage) {
    switch (codePage) {
        case kCodePageDin66003: return "DIN_66003";
        case kCodePageDos: return "CP437";
        case kCodePageLatin1: return "ISO-8859-1";
        case kCodePageGbk: return "GBK";
        case kCodePageWestern: return "CP1252";
        default: return nullptr;
    }
}

// Calls f(line, end) for every non-empty line, `end` being the bytes of its line end (0 for
// a last line without one); counts the text's size with CR LF line ends.
template <typename F>
uint64_t ForEachLine(std::string_view text, F&& f) {
    uint64_t counted = 0;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        const size_t end = (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        if (i > start) f(text.substr(start, i - start), end);
        counted += (i - start) + 2;
        i += end;
        start = i;
    }
    if (i > start) f(text.substr(start, i - start), size_t{0});
    counted += i - start;
    return counted;
}

bool ReadDigits(std::string_view text, int& out) {
    if (text.empty()) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

OleDate ReadDate(const GdtRecord::Field& f) {
    int day = 0, month = 0, year = 0;
    if (!f.valid || f.content.size() != 8) return OleDate::Invalid();
    const std::string_view s = f.content;
    if (!ReadDigits(s.substr(0, 2), day) || !ReadDigits(s.substr(2, 2), month) ||
        !ReadDigits(s.substr(4, 4), year))
        return OleDate::Invalid();
    return OleDate::FromParts(year, month, day);
}

// Opening a converter loads its tables; each thread keeps the ones it opened.
class ConverterCache {
public:
    ~ConverterCache() {
        for (auto& [cp, cd] : open_) ::iconv_close(cd);
    }
    // (iconv_t)-1 when the set cannot be opened.
    iconv_t Get(uint32_t codePage, const char* name) {
        for (auto& [cp, cd] : open_)
            if (cp == codePage) {
                ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
                return cd;
            }
        iconv_t cd = ::iconv_open("UTF-16LE", name);
        if (cd != reinterpret_cast<iconv_t>(-1)) open_.emplace_back(codePage, cd);
        return cd;
    }

private:
    std::vector<std::pair<uint32_t, iconv_t>> open_;
};

std::mutex g_logMutex;
std::optional<std::pair<std::u16string, GdtFileIdentity>> g_loggedIncomplete;

void LogIncompleteOnce(const GdtRecord& record) {
    std::lock_guard lock(g_logMutex);
    auto key = std::make_pair(record.pathRead, record.identity);
    if (g_loggedIncomplete == key) return;
    g_loggedIncomplete = key;
    DebugPrintf(u"GDT file still being written, left in place: %s (%lld of %lld bytes)\n",
                record.pathRead, static_cast<long long>(record.countedSize),
                static_cast<long long>(record.declaredLength));
}

int OpenNoFollow(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// Opens the file `path` names. The practice software may spell the request's name in
// another case than ours, so with `anyCase` a name that matches without case serves when
// none matches exactly (the first in byte order, when several do); `path` becomes its path.
// -1 with errno set when there is none.
int OpenRequest(std::u16string& path, bool anyCase) {
    const std::string exact = os::ToUtf8(path);
    const int fd = OpenNoFollow(exact);
    if (fd >= 0 || errno != ENOENT || !anyCase) return fd;
    const auto slash = exact.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : exact.substr(0, slash));
    const std::u16string wanted = os::FromUtf8(slash == std::string::npos ? exact : exact.substr(slash + 1));
    std::optional<std::string> best;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (os::EqualsNoCase(os::FromUtf8(name), wanted) && (!best || name < *best)) best = name;
        }
        ::closedir(dir);
    }
    if (!best) {
        errno = ENOENT;
        return -1;
    }
    const std::string found = (folder == "/" ? "" : folder) + "/" + *best;
    path = os::FromUtf8(found);
    return OpenNoFollow(found);
}

GdtFileIdentity IdentityOf(const struct stat& st) {
    GdtFileIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

}  // namespace

void GdtRecord::Clear() {
    pathRead.clear();
    recordType.clear();
    for (auto& f : fields) f = Field{};
    declaredCodePage = 0;
    declaredLength = -1;
    countedSize = 0;
    byteSize = 0;
    singleEndWidth = 0;
    moreRecords = false;
    identity = GdtFileIdentity{};
    failure = GdtReadFailure::None;
}

bool GdtRecord::IsAcceptedType() const { return recordType == "6301" || recordType == "6302"; }

uint32_t GdtRecord::TextCodePage() const {
    return declaredCodePage != 0 ? declaredCodePage : ProgramGdtCodePage();
}

bool GdtRecord::GetText(int index, std::u16string& out) const {
    if (index < 0 || index >= kGdtFieldCount || !fields[index].valid) return false;
    out = DecodeGdtText(fields[index].content, TextCodePage());
    return true;
}

bool GdtRecord::GetBirthDate(OleDate& out) const {
    out = ReadDate(fields[kGdtBirthDate]);
    return out.IsValid();
}

bool GdtRecord::GetSex(int& out) const {
    out = 2;
    const Field& f = fields[kGdtSex];
    if (!f.valid) return false;
    if (f.content == "1") out = 0;
    else if (f.content == "2") out = 1;
    else return false;
    return true;
}

bool GdtRecord::GetRecordTime(OleDate& out) const {
    const OleDate date = ReadDate(fields[kGdtRecordDate]);
    const Field& t = fields[kGdtRecordTime];
    int hour = 0, minute = 0, second = 0;
    if (!date.IsValid() || !t.valid || t.content.size() != 6 ||
        !ReadDigits(std::string_view(t.content).substr(0, 2), hour) ||
        !ReadDigits(std::string_view(t.content).substr(2, 2), minute) ||
        !ReadDigits(std::string_view(t.content).substr(4, 2), second)) {
        out = OleDate::Invalid();
        return false;
    }
    out = OleDate::FromParts(date.Year(), date.Month(), date.Day(), hour, minute, second);
    return out.IsValid();
}

GdtCompleteness GdtRecord::Completeness() const {
    if (declaredLength <= 0) return GdtCompleteness::Unknown;
    const auto declared = static_cast<uint64_t>(declaredLength);
    const auto judged = [](bool complete) {
        return complete ? GdtCompleteness::Complete : GdtCompleteness::StillWriting;
    };
    if (singleEndWidth == 1) return judged(declared <= byteSize);
    if (singleEndWidth == 2) return judged(declared <= countedSize);
    // Lines that do not tell how they count. A length between the bytes and the count with
    // two-byte line ends fits a whole file counted the one way and a cut one counted the
    // other; only the exact two-byte count is left to the caller's watch of size and time.
    if (declared <= byteSize) return GdtCompleteness::Complete;
    return declared == countedSize ? GdtCompleteness::Unknown : GdtCompleteness::StillWriting;
}

void GdtFilePath(const GdtSettings& settings, std::u16string& out) {
    out.clear();
    if (settings.path.empty()) return;
    std::u16string folder = settings.path;
    while (!folder.empty() && (folder.back() == u'/' || folder.back() == u'\\')) folder.pop_back();
    out = folder + u'/';
    if (settings.cstEnable) out += settings.cstImport;
    else out += settings.locShortName + settings.rmtShortName;
    out += u".GDT";
}

bool ParseGdtRecord(std::string_view text, GdtRecord& record) {
    bool typeFound = false;
    bool codePageFound = false;
    bool stopped = false;
    int oneByteEnds = 0, twoByteEnds = 0;
    record.byteSize = text.size();
    record.countedSize = ForEachLine(text, [&](std::string_view line, size_t end) {
        if (stopped) return;
        // A line's own length tells how its sender counts a line end that is one byte here.
        int stated = 0;
        if (end == 1 && line.size() >= 3 && ReadDigits(line.substr(0, 3), stated)) {
            if (static_cast<size_t>(stated) == line.size() + 1) ++oneByteEnds;
            else if (static_cast<size_t>(stated) == line.size() + 2) ++twoByteEnds;
        }
        if (line.size() < kMinLine) return;
        const std::string_view id = line.substr(3, 4);
        const std::string_view content = line.substr(kMinLine);
        if (id == "8000") {
            // One patient a request: what follows a second record type belongs to another.
            if (typeFound) {
                stopped = true;
                record.moreRecords = true;
                return;
            }
            record.recordType = std::string(content);
            typeFound = true;
        }
        int number = 0;
        if (!ReadDigits(id, number)) return;
        if (number == 9206 && !codePageFound) {
            codePageFound = true;
            if (content == "1") record.declaredCodePage = kCodePageDin66003;
            else if (content == "2") record.declaredCodePage = kCodePageDos;
            else if (content == "3") record.declaredCodePage = kCodePageLatin1;
            return;
        }
        if (number == 8100) {
            int length = 0;
            // Five digits at most: anything else is no length we can trust.
            record.declaredLength = content.size() <= 5 && ReadDigits(content, length) ? length : -1;
            return;
        }
        for (size_t i = 0; i < kFieldSpecs.size(); ++i) {
            if (kFieldSpecs[i].id != number) continue;
            auto& field = record.fields[i];
            if (content.size() >= kFieldSpecs[i].minLength && content.size() <= kFieldSpecs[i].maxLength) {
                field.content = std::string(content);
                field.valid = true;
            } else {
                field = GdtRecord::Field{};
            }
        }
    });
    record.singleEndWidth = oneByteEnds > 0 && twoByteEnds == 0 ? 1 : twoByteEnds > 0 && oneByteEnds == 0 ? 2 : 0;
    return true;
}

namespace {
std::function<void()>& ReadHook() {
    static std::function<void()> hook;
    return hook;
}
}  // namespace

void SetGdtReadHookForTesting(std::function<void()> hook) { ReadHook() = std::move(hook); }

bool ReadGdtFile(GdtRecord& record, const GdtSettings& settings) {
    const bool configured = record.filePath.empty();
    std::u16string path = record.filePath;
    if (configured) GdtFilePath(settings, path);
    record.Clear();
    const auto fail = [&record](GdtReadFailure why) {
        record.Clear();
        record.failure = why;
        return false;
    };
    if (path.empty()) return fail(GdtReadFailure::Missing);

    os::UniqueFd fd(OpenRequest(path, configured));
    if (!fd.ok()) return fail(errno == ENOENT || errno == ELOOP ? GdtReadFailure::Missing : GdtReadFailure::Unreadable);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(GdtReadFailure::Unreadable);
    if (!S_ISREG(st.st_mode)) return fail(GdtReadFailure::Missing);
    if (static_cast<uint64_t>(st.st_size) > kGdtMaxFileSize) {
        fail(GdtReadFailure::TooLarge);
        // Named, so that the refusal can say which file it was, once per state of it.
        record.pathRead = path;
        record.identity = IdentityOf(st);
        return false;
    }
    record.pathRead = path;
    if (ReadHook()) ReadHook()();

    std::string bytes;
    bytes.resize(kGdtMaxFileSize + 1);
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(GdtReadFailure::Unreadable);
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    struct stat after {};
    if (::fstat(fd.get(), &after) != 0) return fail(GdtReadFailure::Unreadable);
    // A file that grew past the limit while we read is refused as well.
    if (got > kGdtMaxFileSize) {
        fail(GdtReadFailure::TooLarge);
        record.pathRead = path;
        record.identity = IdentityOf(after);
        return false;
    }
    // The identity is the one taken before the read: a file written to while we read (bytes
    // appended, or written over) is not what we hold, and is read whole at the next step.
    if (IdentityOf(after) != IdentityOf(st) || got != static_cast<uint64_t>(st.st_size)) {
        fail(GdtReadFailure::StillWriting);
        record.pathRead = path;
        return false;
    }
    bytes.resize(got);
    record.identity = IdentityOf(st);
    ParseGdtRecord(bytes, record);
    if (record.Completeness() == GdtCompleteness::StillWriting) {
        LogIncompleteOnce(record);
        record.failure = GdtReadFailure::StillWriting;
        return false;
    }
    return true;
}

namespace {

// Runs f(folder, name) when the record's name still holds the very file that was read (same
// device, inode, size and time) and it is no link; false otherwise. The name is looked up
// relative to one open folder, so a folder swapped meanwhile cannot redirect what f does.
template <typename F>
bool WithUnchangedRequest(const GdtRecord& record, F&& f) {
    if (record.pathRead.empty() || record.identity.size < 0) return false;
    const std::string path = os::ToUtf8(record.pathRead);
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return false;
    os::UniqueFd dir(os::OpenFolder(folder));
    if (!dir.ok()) return false;
    struct stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        IdentityOf(st) != record.identity)
        return false;
    return f(dir.get(), name);
}

}  // namespace

namespace {

constexpr std::string_view kTakenMark = ".taken.";

// The name a request has while it is taken: ".<name>.taken.<pid>-<host>".
std::string AsideName(const std::string& name) { return "." + name + std::string(kTakenMark) + os::ProcessTag(); }

// Removes, through the open folder `dir`, the requests moved aside by a process of this
// machine that no longer runs: it had read them and was killed before it removed them.
// Another machine's stay (it may be in the middle of removing its own), and so do this
// process's own unless `ownToo` (at the start: an earlier process with this one's id).
int RemoveLeftAsides(int dir, bool ownToo) {
    os::FolderEntries entries;
    if (!os::ListFolderEntries(dir, entries)) return 0;
    int removed = 0;
    for (const auto& e : entries) {
        const std::string& name = e.name;
        const size_t mark = name.rfind(kTakenMark);
        if (name.size() < 2 || name[0] != '.' || mark == std::string::npos || mark < 2) continue;
        const auto writer = os::WriterOf(std::string_view(name).substr(mark + kTakenMark.size()));
        if (!writer || !(*writer == os::Writer::kGone || (ownToo && *writer == os::Writer::kThisProcess))) continue;
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        removed += ::unlinkat(dir, name.c_str(), 0) == 0 ? 1 : 0;
    }
    return removed;
}

}  // namespace

bool DeleteGdtRequest(const GdtRecord& record) {
    return WithUnchangedRequest(record, [&record](int dir, const std::string& name) {
        // The name may be given another file between the check and an unlink of the name, so
        // the file is first moved aside under a name of ours, checked there, and only then
        // removed; a file that is not the one read goes back under its name.
        const std::string aside = AsideName(name);
        if (::renameat(dir, name.c_str(), dir, aside.c_str()) != 0) return false;
        struct stat st {};
        bool removed = false;
        if (::fstatat(dir, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            IdentityOf(st) == record.identity) {
            removed = ::unlinkat(dir, aside.c_str(), 0) == 0;
        } else if (::renameat2(dir, aside.c_str(), dir, name.c_str(), RENAME_NOREPLACE) != 0) {
            // The sender wrote a newer request under the name meanwhile: the one moved aside
            // is one it replaced, as a sender replaces an unread request.
            if (errno == EEXIST && ::unlinkat(dir, aside.c_str(), 0) == 0)
                EvtLogPrintf(u"GDT request replaced twice while it was taken, the newer one stays: %s", record.pathRead);
            else
                EvtLogPrintf(u"GDT request replaced while it was taken, kept as %s", os::FromUtf8(aside));
        }
        // What a kill between a move and its removal left here goes once this one is done.
        RemoveLeftAsides(dir, false);
        return removed;
    });
}

int RemoveTakenGdtLeftovers(const std::u16string& folder, bool atStart) {
    if (folder.empty()) return 0;
    os::UniqueFd dir(os::OpenFolder(os::ToUtf8(folder)));
    return dir.ok() ? RemoveLeftAsides(dir.get(), atStart) : 0;
}

bool IsGdtRequestUnchanged(const GdtRecord& record) {
    return WithUnchangedRequest(record, [](int, const std::string&) { return true; });
}

bool TakeGdtRequest(GdtRecord& record, const GdtSettings& settings, const GdtFileIdentity* expected) {
    if (!ReadGdtFile(record, settings)) return false;
    if (expected && record.identity != *expected) {
        record.failure = GdtReadFailure::StillWriting;
        return false;
    }
    if (!record.IsAcceptedType()) return false;
    // A request that cannot be removed is still taken; it is logged so the folder can be fixed.
    if (!DeleteGdtRequest(record)) DebugPrintf(u"GDT file could not be deleted: %s\n", record.pathRead);
    // The sender put a second patient into the file; that one is not served with the first.
    if (record.moreRecords) EvtLogPrintf(u"GDT request held more than one patient, only the first was taken: %s",
                                         record.pathRead);
    return true;
}

uint32_t ProgramGdtCodePage() {
    const uint32_t cp = ui::GdtCodePage();
    if (cp != 0) return cp;
    constexpr uint16_t kLangChinese = 0x04;
    const uint16_t lang = ui::GetProgramUILanguage();
    return lang == 0 || (lang & 0x3FF) == kLangChinese ? kCodePageGbk : kCodePageWestern;
}

std::u16string DecodeGdtText(std::string_view bytes, uint32_t codePage) {
    const char* name = IconvName(codePage);
    if (!name) {
        name = "CP1252";
        codePage = kCodePageWestern;
    }
    thread_local ConverterCache converters;
    iconv_t cd = converters.Get(codePage, name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return os::FromUtf8(bytes);
    std::u16string out;
    std::string buffer(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* o = buffer.data();
        size_t oLeft = buffer.size();
        const size_t r = ::iconv(cd, &in, &inLeft, &o, &oLeft);
        const size_t produced = (buffer.size() - oLeft) / 2;
        for (size_t i = 0; i < produced; ++i)
            out.push_back(static_cast<char16_t>(static_cast<uint8_t>(buffer[2 * i]) |
                                                (static_cast<uint8_t>(buffer[2 * i + 1]) << 8)));
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // An undecodable byte, or a multi-byte sequence cut by the end of the field.
        out.push_back(u'\xFFFD');
        ++in;
        --inLeft;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

}  // namespace card
