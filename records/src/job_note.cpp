/*
 * Turns job notes and job marks into lines of text and back, and takes the file identities a note
 * holds. IdentityAt looks at an entry on disk, IdentityText and ParseNoted carry the result
 * through a note line, and SameFile compares two such results. Both parsers reset their output
 * first and may leave it partly filled when they refuse, so a caller must use it only after true.
 * The writers and parsers share their header and line prefixes, so a change to one side needs the
 * same change to the other.
 */
#include "records/job_note.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "os/open_folder.h"
#include "os/plain_name.h"
#include "os/process_tag.h"
#include "os/text.h"
#include "os/unique_fd.h"

namespace records {
namespace {

// A string shorter than the prefix yields its whole self from substr, which then compares unequal.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A name a note may hold for a file: one plain name, or a plain name in a record's subfolder.
bool IsNotedName(std::string_view name) {
    const size_t slash = name.find('/');
    // Without a slash the whole name is tested; with one, as in "H1/H1.dat", the part before the
    // first slash and all that follows it are tested apart.
    if (slash == std::string_view::npos) return os::IsPlainName(name);
    return os::IsPlainName(name.substr(0, slash)) && os::IsPlainName(name.substr(slash + 1));
}

// An absolute path of plain steps: nothing in it leads anywhere but where it is spelled.
bool IsPlainAbsolutePath(std::string_view path) {
    if (path.empty() || path[0] != '/') return false;
    for (const auto& step : std::filesystem::path(path).relative_path())
        if (!step.empty() && !os::IsPlainName(step.string())) return false;
    return true;
}

// FNV-1a over the bytes read from `fd`, a plain file of `size` bytes; false when it holds
// other bytes than that.
bool DigestOf(int fd, uint64_t size, uint64_t& digest) {
    // An empty file reads no bytes, so its digest is this starting value and still counts as
    // digested.
    uint64_t hash = 14695981039346656037ull;
    char buffer[16384];
    uint64_t got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read broken off by a signal took nothing, so it is tried again rather than taken for a
        // failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<uint64_t>(n);
        // A file that grew since its size was taken ends the loop here, so one that keeps growing
        // cannot hold the job up; one that shrank fails the comparison at the end.
        if (got > size) return false;
        for (ssize_t i = 0; i < n; ++i) {
            // Through unsigned char, since a signed byte of 0x80 or more would be widened with
            // ones and flip the upper bits of the hash too.
            hash ^= static_cast<unsigned char>(buffer[i]);
            hash *= 1099511628211ull;
        }
    }
    digest = hash;
    return got == size;
}

// Inode 12, size 5, time 100 s and digest 0xab give "f 12 5 100 0 00000000000000ab". An identity
// without a digest ends in "-", so the field count stays at six and ParseNoted can tell it from a
// digest of zero.
std::string IdentityText(const FileIdentity& id) {
    char text[160];
    std::snprintf(text, sizeof text, "%c %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 " ", id.kind, id.inode, id.size,
                  id.seconds, id.nanoseconds);
    std::string out = text;
    if (!id.digested) return out + "-";
    std::snprintf(text, sizeof text, "%016" PRIx64, id.digest);
    return out + text;
}

// "<identity> <name>": the identity's six fields, then the rest of the line.
bool ParseNoted(const std::string& text, NotedFile& file) {
    char kind = 0;
    char digest[24] = {};
    int used = 0;
    FileIdentity& id = file.id;
    // %n is not counted among the six results and gives where the name begins. In "f 12 5 100 0 -
    // H1.dat" it is 15, and the character before it must be a space: a line that ends after the
    // digest, or a digest longer than 20 characters, is refused by that test.
    if (std::sscanf(text.c_str(), "%c %" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd64 " %20s %n", &kind, &id.inode, &id.size,
                    &id.seconds, &id.nanoseconds, digest, &used) != 6 ||
        (kind != 'f' && kind != 'd') || used <= 0 || text[static_cast<size_t>(used) - 1] != ' ')
        return false;
    id.kind = kind;
    id.digested = std::string_view(digest) != "-";
    if (id.digested && std::sscanf(digest, "%" SCNx64, &id.digest) != 1) return false;
    file.name = text.substr(static_cast<size_t>(used));
    return IsNotedName(file.name);
}

// The number must fill the whole text: "12x" reads 12 but uses two of three characters and fails,
// and an empty text reads nothing.
bool ParseNumber(const std::string& text, uint64_t& value) {
    int used = 0;
    return std::sscanf(text.c_str(), "%" SCNu64 "%n", &value, &used) == 1 && static_cast<size_t>(used) == text.size();
}

const char* KindName(JobKind kind) {
    switch (kind) {
        case JobKind::kCommit: return "commit";
        case JobKind::kDelete: return "delete";
        case JobKind::kSource: return "source";
    }
    // A value outside the enumeration gives an empty kind, which ParseJobNote refuses.
    return "";
}

// The parsers compare the whole first line, number included, so text under any other header is
// refused before its fields are read.
constexpr char kNoteHeader[] = "jobnote 2";
constexpr char kMarkHeader[] = "jobmark 1";

}  // namespace

// Takes the identity of a plain file or folder; a link or any other type gives false. `status` is
// filled before the digest is taken, so it can be set even when the result is false.
bool IdentityAt(int dir, const std::string& name, FileIdentity& id, struct stat* status) {
    const size_t slash = name.find('/');
    if (slash != std::string::npos) {
        // For "N/F" the subfolder is opened first and the rest is looked up inside it by the same
        // method.
        os::UniqueFd sub(os::OpenSubfolderOnItsMount(dir, name.substr(0, slash)));
        return sub.ok() && IdentityAt(sub.get(), name.substr(slash + 1), id, status);
    }
    // O_PATH needs no read permission on the entry and, with O_NOFOLLOW, opens a link itself,
    // which the type test below then refuses.
    os::UniqueFd at(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!at.ok() || ::fstat(at.get(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return false;
    id = FileIdentity{};
    id.kind = S_ISDIR(st.st_mode) ? 'd' : 'f';
    id.inode = static_cast<uint64_t>(st.st_ino);
    if (status) *status = st;
    // A folder keeps just its kind and inode: its size and time change as entries come and go, and
    // SameFile does not look at them.
    if (id.kind == 'd') return true;
    id.size = static_cast<uint64_t>(st.st_size);
    id.seconds = st.st_mtim.tv_sec;
    id.nanoseconds = st.st_mtim.tv_nsec;
    // A larger file is told by size and time alone, and its identity stays undigested; one of
    // exactly the limit is still read.
    if (id.size > kDigestLimit) return true;
    // Read through a descriptor of its own, closed before anything else happens to the file,
    // and only while it is the file looked at.
    struct stat opened {};
    // The name may lead to something else by now, so device and inode are compared with the first
    // look. O_NONBLOCK keeps a pipe put in its place from blocking the open.
    os::UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.ok() || ::fstat(fd.get(), &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev)
        return false;
    id.digested = DigestOf(fd.get(), id.size, id.digest);
    return id.digested;
}

// Without kept inode numbers two folders match by kind alone, while files still need equal size,
// time and digest.
bool SameFile(const FileIdentity& was, const FileIdentity& now, bool inodesKept) {
    if (was.kind != now.kind || (inodesKept && was.inode != now.inode)) return false;
    if (was.kind == 'd') return true;
    // Zero nanoseconds on either side match anything within the same second, as some file systems
    // keep whole seconds: 100 s 250 ns equals 100 s 0 ns, but not 100 s 300 ns.
    const bool sameTime = was.seconds == now.seconds &&
                          (was.nanoseconds == now.nanoseconds || was.nanoseconds == 0 || now.nanoseconds == 0);
    return was.size == now.size && sameTime && was.digested == now.digested && (!was.digested || was.digest == now.digest);
}

// The order matters to ParseJobNote: the header comes first, each record before its old and new
// files, and the source line before the other source lines.
std::string FormatJobNote(const JobNote& note) {
    std::string text = std::string(kNoteHeader) + "\nkind " + KindName(note.kind) + "\n";
    text += "folder " + std::to_string(note.folderInode) + " " + note.folderName + "\n";
    // The inode of the note file itself. ReadJobNote compares it with the file it reads to decide
    // whether inode numbers were kept; 0 counts as not kept.
    text += "note " + std::to_string(note.noteInode) + "\n";
    const auto noted = [&](const char* what, const NotedFile& f) { text += what + IdentityText(f.id) + " " + f.name + "\n"; };
    for (const NotedRecord& r : note.records) {
        text += "record " + os::ToUtf8(r.name) + "\n";
        for (const NotedFile& f : r.old) noted("old ", f);
        for (const NotedFile& f : r.fresh) noted("new ", f);
    }
    if (note.source) {
        text += "source " + note.source->folder + "\n";
        text += "sourcebin " + note.source->bin + "\n";
        text += "sourcefolder " + std::to_string(note.source->folderInode) + "\n";
        for (const NotedFile& f : note.source->files) noted("sourcefile ", f);
    }
    if (!note.staging.empty()) text += "staging " + note.staging + "\n";
    return text;
}

bool ParseJobNote(std::string_view text, JobNote& note) {
    note = JobNote{};
    bool headed = false, kinded = false, foldered = false;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        if (end == std::string_view::npos) return false;  // a note is written whole, every line ended
        const std::string line(text.substr(at, end - at));
        at = end + 1;
        NotedFile file;
        uint64_t number = 0;
        // Until the header has been seen no other line is considered, so an empty first line is
        // refused too.
        if (!headed) {
            if (line != kNoteHeader) return false;
            headed = true;
        } else if (StartsWith(line, "kind ")) {
            const std::string kind = line.substr(5);
            kinded = true;
            if (kind == "commit") note.kind = JobKind::kCommit;
            else if (kind == "delete") note.kind = JobKind::kDelete;
            else if (kind == "source") note.kind = JobKind::kSource;
            else return false;
        } else if (StartsWith(line, "folder ")) {
            // The number ends at the first space after the prefix and the name is all the rest, so
            // a name may hold spaces.
            const size_t space = line.find(' ', 7);
            if (space == std::string::npos || !ParseNumber(line.substr(7, space - 7), note.folderInode)) return false;
            note.folderName = line.substr(space + 1);
            foldered = os::IsPlainName(note.folderName);
            if (!foldered) return false;
        } else if (StartsWith(line, "note ")) {
            if (!ParseNumber(line.substr(5), note.noteInode)) return false;
        } else if (StartsWith(line, "record ")) {
            NotedRecord record;
            record.name = os::FromUtf8(line.substr(7));
            if (!os::IsPlainName(record.name)) return false;
            note.records.push_back(std::move(record));
        } else if (StartsWith(line, "old ") || StartsWith(line, "new ")) {
            // These lines belong to the latest record line, so one that comes before any record is
            // refused.
            if (note.records.empty() || !ParseNoted(line.substr(4), file)) return false;
            (line[0] == 'o' ? note.records.back().old : note.records.back().fresh).push_back(std::move(file));
        } else if (StartsWith(line, "source ")) {
            // A second source line starts a new source and drops what the earlier one had
            // gathered.
            note.source.emplace();
            note.source->folder = line.substr(7);
            if (!IsPlainAbsolutePath(note.source->folder)) return false;
        } else if (StartsWith(line, "sourcebin ")) {
            if (!note.source || !os::IsPlainName(line.substr(10))) return false;
            note.source->bin = line.substr(10);
        } else if (StartsWith(line, "sourcefolder ")) {
            if (!note.source || !ParseNumber(line.substr(13), number)) return false;
            note.source->folderInode = number;
        } else if (StartsWith(line, "sourcefile ")) {
            if (!note.source || !ParseNoted(line.substr(11), file)) return false;
            note.source->files.push_back(std::move(file));
        } else if (StartsWith(line, "staging ")) {
            note.staging = line.substr(8);
            if (!IsPlainAbsolutePath(note.staging)) return false;
        } else {
            return false;
        }
    }
    if (!headed || !kinded || !foldered) return false;
    // A source needs its bin and at least one file; a missing sourcefolder line passes and leaves
    // the default inode.
    if (note.source && (note.source->bin.empty() || note.source->files.empty())) return false;
    // A job of kind source must name its staging folder; the other kinds may go without.
    return note.kind != JobKind::kSource || !note.staging.empty();
}

// Takes the effective user and the workstation tag, the same two values LookAtJobFolder compares
// to tell this user's own job.
JobMark ThisJobsMark() {
    JobMark mark;
    mark.uid = ::geteuid();
    mark.user = UserName(mark.uid);
    mark.workstation = os::WorkstationTag();
    mark.process = os::ProcessTag();
    return mark;
}

std::string FormatJobMark(const JobMark& mark) {
    return std::string(kMarkHeader) + "\nuser " + std::to_string(mark.uid) + " " + mark.user + "\nworkstation " +
           mark.workstation + "\nprocess " + mark.process + "\n";
}

bool ParseJobMark(std::string_view text, JobMark& mark) {
    mark = JobMark{};
    // Seen or not is kept apart from the value, since uid 0 is a real user and cannot stand for a
    // missing line.
    bool user = false;
    size_t lines = 0;
    for (size_t at = 0; at < text.size(); ++lines) {
        const size_t end = text.find('\n', at);
        if (end == std::string_view::npos) return false;
        const std::string line(text.substr(at, end - at));
        at = end + 1;
        if (lines == 0) {
            if (line != kMarkHeader) return false;
        } else if (StartsWith(line, "user ")) {
            const size_t space = line.find(' ', 5);
            uint64_t uid = 0;
            // Checked before the cast to a 32-bit uid_t, where 4294967296 would wrap to 0 and name
            // root.
            if (space == std::string::npos || !ParseNumber(line.substr(5, space - 5), uid) || uid > UINT32_MAX) return false;
            mark.uid = static_cast<uid_t>(uid);
            mark.user = line.substr(space + 1);
            user = true;
        } else if (StartsWith(line, "workstation ")) {
            mark.workstation = line.substr(12);
        } else if (StartsWith(line, "process ")) {
            mark.process = line.substr(8);
        } else {
            return false;
        }
    }
    // The user line must be there, though its name may be empty; workstation and process must both
    // have text. After the header the lines may come in any order.
    return user && !mark.workstation.empty() && !mark.process.empty();
}

std::u16string DescribeOwner(const JobMark& mark) {
    return u"user " + os::FromUtf8(mark.user) + u" on workstation " + os::FromUtf8(mark.workstation);
}

// Falls back to the number, such as "1005", when the user database has no entry or the lookup
// fails.
std::string UserName(uid_t uid) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // pw_name points into the buffer, so it is copied into the returned string before the buffer
    // goes.
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(uid);
}

}  // namespace records
