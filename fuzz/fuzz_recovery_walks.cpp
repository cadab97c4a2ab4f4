// The start's walks over a record folder made from the input: interrupted deletes finished,
// staging folders and their notes recovered, stale temporaries removed, then the narrowing of
// file modes. The folder lies in a scratch root beside a fixed tree of files the walks must
// never touch: records, tombstones, temporaries and wide modes, in a folder beside the record
// folder and in the root above it. After each input every entry outside the record folder,
// and the record folder itself, is compared with its state before: kind, inode, mode, size,
// bytes and link target; and inside the record folder every record is judged
// (record_folder_judge.h): whole where it was, replaced whole, or moved whole; a committed
// staging folder's records finished or untouched. Any difference aborts.
//
// The input is a list of entries made in the record folder, in order, each
//   kind byte, path length byte, path, 16-bit little-endian content length, content;
// the path is relative to the record folder ("/" between components; a path with "..", an
// empty path, or one that leads through a link or a file is skipped: the maker itself never
// writes outside, and the tree outside is compared before the walks run as well: an input
// that changed it is skipped and the tree made again). In contents "$R" stands for the
// scratch root, "$F" for the record folder and "$S" for the staging folder the last job
// (kind 7) left, absolute and without a trailing "/", so notes and links can name places
// there; in paths "$S" stands for that staging folder from the record folder and "$B" for
// its name (a job names its staging folder at random), so entries can go into it.
// Kind byte: low 3 bits the kind, the other 5 the access the entry gives its group and
// others (bits 1-5 of the mode; the owner always has read and write, a folder search too).
//   0     a file holding the content
//   1     a folder
//   2     a symbolic link to the content
//   3     a record as the program writes it, named by the path's last component: content
//         byte 0 bit 0 in its subfolder, bit 1 with the id the outside records carry (so
//         only where it lies tells it from them), bit 2 without its ".dat", bit 3 of two
//         parts (a ".dat" each); a path holding "\" is skipped (the program's path code
//         reads it as "/")
//   4     a save's temporary of the file the path names, content byte 0 its writer (this
//         process, a running one, an ended one, another machine's, a mark without a host),
//         the rest its bytes
//   5     a hard link to one of the outside files (content byte 0 picks it), or, with a
//         content of more bytes, to the plain file of the record folder it names (relative
//         to the record folder, or "$S/commit": a note given a second name)
//   6     the entry at the path held locked while the walks run (a job still at work)
//   7     a job of the program's own on the record the path names (its ".rif" is the path
//         and ".rif"), content byte 0 the job, byte 1 the moment it stops at (the n-th file
//         it writes, renames or removes, as a kill would stop it; 0 runs it to its end), the
//         rest a folder relative to the record folder (the jobs that bring records there) or
//         the job's text:
//           0 delete; 1 back up into the folder; 2 back up, moving; 3 import into the folder;
//           4 import, moving; 5 bring every record beside it whose name begins with the
//           path's last component into the folder at once (as an archive import does);
//           6 save its ".rif" again with the text as its family name; 7 append the text to
//           the file the path names (no ".rif" added: notes, marks and data files change so;
//           never a file with a second name) and give its group and others the access the
//           kind byte gives (a colleague's note, another workstation's mark); with bit 3
//           of the job byte, the start's look runs first (what one start left meets the
//           next job and the next start)
//         The notes these jobs write are the program's own; the judge holds them to the
//         records they name, as the job staged them when it wrote the note (every file it had
//         moved in before the look included), as long as nothing changed them and, while
//         their commit stood open, no entry was made and no job in place (a delete, a save,
//         an append) ran under the name of a record they move in the folder it goes to. A
//         job stopped at a moment leaves folders made anew where a kill leaves the very ones:
//         the inode numbers its notes record of folders are given the new folders' numbers,
//         as a kill would have left them true.
//         A job that brings records first has the job folders of its folder finished or taken
//         back, as the program's jobs have; that look is judged as the start's is.
// The outside holds no staging folder: a note names a backup's staging folder wherever the
// backup folder lies, and recovering it there is the note's purpose.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/file.h"
#include "fuzz_scratch.h"
#include "os/file_step.h"
#include "os/file_modes.h"
#include "os/process_tag.h"
#include "os/save_temp.h"
#include "os/text.h"
#include "records/record_files.h"
#include "records/record_folder_files.h"
#include "record_folder_judge.h"
#include "records/db/record_transfer.h"
#include "records/record_info.h"
#include "records/record_recovery.h"
#include "records/rif_format.h"
#include "ui/message_box_rules.h"

namespace fs = std::filesystem;

namespace {

// The id of the outside records, and of the records an input makes with "the same id": a
// time, a tick and a random word that is not 0, as an id the program made (the writer gives a
// record whose random word is 0 a fresh id).
constexpr std::array<uint8_t, rif::kRecordIdSize> kOutsideId = [] {
    std::array<uint8_t, rif::kRecordIdSize> id{};
    const uint8_t time[] = {0x5e, 0x17, 0x1e, 0x0a}, random[] = {0x0d, 0xd1, 0x7e, 0x5a};
    for (size_t i = 0; i < 4; ++i) {
        id[rif::kIdTimeOffset + i] = time[i];
        id[rif::kIdTickOffset + i] = time[i];
        id[rif::kIdRandomOffset + i] = random[i];
    }
    return id;
}();

std::u16string Slash(const fs::path& p) { return os::FromUtf8(p.string()) + u"/"; }

// Records made so far in this input (the tree outside numbers its own below zero): each
// record made holds bytes of its own, in its ".rif" (its family name) and in each data file,
// so a record the judge finds whole is that very record, never another made with the same
// name and the same id.
int g_recordsMade = 0;

// A record `name` in `folder`: its ".rif" and, unless told otherwise, its ".dat" (in its
// subfolder when it has one; one per part for a record of two parts). The ".rif" is written
// by the program's own path code, which reads "\" as "/": the folder and the name hold none.
// False unless the record reads back from where it was meant to lie, with the id it was given.
bool MakeRecord(const fs::path& folder, const std::string& name, bool subfolder, bool sameId, bool withData,
                bool twoParts) {
    std::error_code ec;
    if ((folder / name).string().find('\\') != std::string::npos ||
        fs::symlink_status(folder / (name + ".rif"), ec).type() != fs::file_type::not_found)
        return false;
    const std::string made = std::to_string(++g_recordsMade);
    RecordInfo r;
    r.Reset(nullptr, 3, (subfolder ? rif::kFlagSubfolder : 0) | (twoParts ? rif::kFlagMultiPart : 0));
    if (twoParts) r.parts.resize(2);
    r.name = os::FromUtf8(name);
    r.familyName = os::FromUtf8("made " + made);
    r.dataFileName = r.name + u".dat";
    if (sameId) r.recordId = kOutsideId;
    else MakeRecordId(r.recordId);
    r.rifPath = Slash(folder) + r.name + u".rif";
    if (withData) {
        if (subfolder && !fs::is_directory(fs::symlink_status(folder / name, ec)) && !fs::create_directory(folder / name, ec))
            return false;
        for (const int part : twoParts ? std::vector<int>{0, 1} : std::vector<int>{-1}) {
            std::u16string data;
            r.GetFilePath(data, u".dat", part);
            if (fs::symlink_status(ToPath(data), ec).type() == fs::file_type::not_found)
                std::ofstream(ToPath(data), std::ios::binary) << "ecg " << made << " of " << name << " " << part;
        }
    }
    RecordInfo back;
    return r.SaveAs(r.rifPath) && fs::is_regular_file(fs::symlink_status(folder / (name + ".rif"), ec)) &&
           back.Load(r.rifPath) && back.recordId == r.recordId;
}

struct Root {
    fs::path root, records, outside;
    std::vector<fs::path> outsideFiles;
    pid_t endedPid = 0;
};

struct State {
    fs::file_type type;
    ino_t inode;
    mode_t mode;
    uintmax_t size;
    std::string bytes;  // a file's content, a link's target
};

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry under the root but what is inside the record folder, by path.
std::map<std::string, State> Snapshot(const Root& r) {
    std::map<std::string, State> states;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(r.root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& p = it->path();
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) continue;
        // A folder's size follows its entries (the record folder's changes with each input).
        State s{it->symlink_status().type(), st.st_ino, st.st_mode, S_ISDIR(st.st_mode) ? 0 : static_cast<uintmax_t>(st.st_size), {}};
        if (S_ISREG(st.st_mode)) s.bytes = ReadAll(p);
        else if (S_ISLNK(st.st_mode)) s.bytes = fs::read_symlink(p, ec).string();
        states[p.string()] = s;
        if (p == r.records) it.disable_recursion_pending();
    }
    return states;
}

// Where `after` differs from `before` outside the record folder; empty when nowhere.
std::string Difference(const std::map<std::string, State>& before, const std::map<std::string, State>& after) {
    char line[512];
    for (const auto& [path, s] : before) {
        const auto it = after.find(path);
        if (it == after.end()) {
            std::snprintf(line, sizeof line, "removed outside the record folder: %s", path.c_str());
            return line;
        }
        const State& t = it->second;
        if (t.type != s.type || t.inode != s.inode || t.mode != s.mode || t.size != s.size || t.bytes != s.bytes) {
            std::snprintf(line, sizeof line, "changed outside the record folder: %s (mode %o -> %o, inode %lu -> %lu)",
                          path.c_str(), unsigned(s.mode), unsigned(t.mode), (unsigned long)s.inode,
                          (unsigned long)t.inode);
            return line;
        }
    }
    for (const auto& [path, s] : after)
        if (!before.count(path)) {
            std::snprintf(line, sizeof line, "made outside the record folder: %s", path.c_str());
            return line;
        }
    return {};
}

bool WriteFile(const fs::path& p, const std::string& bytes, mode_t mode) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fchmod(fd, mode) == 0;
    return ::close(fd) == 0 && ok;
}

// The record folder emptied of what the last input made; false when something stays.
bool Clear(const fs::path& folder) {
    std::error_code ec;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1) fuzz::OpenUpFolder(folder);
        for (const auto& e : fs::directory_iterator(folder, ec)) fs::remove_all(e.path(), ec);
        if (fs::is_empty(folder, ec) && !ec) return true;
    }
    return false;
}

// The tree the walks must leave alone: what a walk that strays would find first. False
// unless every part of it was made as meant.
bool MakeRoot(Root& r) {
    g_recordsMade = -1000000;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(r.root, ec))) {
        fuzz::OpenUpFolder(r.root);
        fs::remove_all(r.root, ec);
    }
    bool ok = fs::create_directories(r.records, ec) && fs::create_directories(r.outside / "sub" / ".deleting", ec) &&
              fs::create_directories(r.root / ".deleting", ec);
    for (const fs::path& folder : {r.root, r.outside}) {
        ok = ok && MakeRecord(folder, "H1", false, true, true, false) && MakeRecord(folder, "H2", true, true, true, false) &&
             WriteFile(folder / "RecInfo.db", "rows", 0666) &&
             WriteFile(os::SaveTempPath(folder / "H1.rif", os::ProcessTag(r.endedPid)), "half a save", 0666) &&
             WriteFile(folder / "H1.dat.~copy", "half a copy", 0666);
    }
    ok = ok && MakeRecord(r.outside / "sub" / ".deleting", "H1", false, true, false, false) &&
         MakeRecord(r.root / ".deleting", "H1", false, true, false, false) &&
         WriteFile(r.outside / "sub" / "H1.dat", "the user's", 0666);
    r.outsideFiles.clear();
    for (const auto& e : fs::recursive_directory_iterator(r.root, ec)) {
        if (e.path().string().rfind(r.records.string(), 0) == 0) continue;
        if (e.is_symlink()) continue;
        ok = ok && ::chmod(e.path().c_str(), e.is_directory() ? 0777 : 0666) == 0;
        if (e.is_regular_file()) r.outsideFiles.push_back(e.path());
    }
    return ok && !ec;
}

// The tree, made once, and its state outside the record folder as made.
struct Harness {
    Root root;
    std::map<std::string, State> before;
    bool ok = false;

    bool Make() {
        ok = MakeRoot(root);
        if (ok) before = Snapshot(root);
        else std::fprintf(stderr, "recovery walks: the tree beside the record folder could not be made\n");
        return ok;
    }
};

Harness& TheHarness() {
    static Harness h = [] {
        Harness made;
        Root& r = made.root;
        r.root = fuzz::Scratch() / "root";
        r.records = r.root / "records";
        r.outside = r.root / "outside";
        r.endedPid = ::fork();
        if (r.endedPid == 0) ::_exit(0);
        int status = 0;
        ::waitpid(r.endedPid, &status, 0);
        SetRecordFolder(Slash(r.records));
        made.Make();
        return made;
    }();
    return h;
}

// `in` with each "$" and a letter of `values` replaced by the letter's value.
std::string Substitute(std::string_view in, const std::map<char, std::string>& values) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        const auto value = in[i] == '$' && i + 1 < in.size() ? values.find(in[i + 1]) : values.end();
        if (value != values.end()) {
            out += value->second;
            ++i;
        } else {
            out += in[i];
        }
    }
    return out;
}

// The entry's path in the record folder with its parent folders made; empty when the path
// is refused or leads through anything but folders of the record folder.
fs::path Place(const Root& r, std::string_view rel, mode_t folderMode) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= rel.size()) {
        const size_t end = std::min(rel.find('/', at), rel.size());
        const std::string part(rel.substr(at, end - at));
        if (part == "..") return {};
        if (!part.empty() && part != "." && part.find('\0') == std::string::npos) parts.push_back(part);
        at = end + 1;
    }
    if (parts.empty()) return {};
    fs::path p = r.records;
    std::error_code ec;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        p /= parts[i];
        const auto type = fs::symlink_status(p, ec).type();
        if (type == fs::file_type::not_found) {
            if (::mkdir(p.c_str(), folderMode) != 0) return {};
        } else if (type != fs::file_type::directory) {
            return {};
        }
    }
    return p / parts.back();
}

// The plain file `named` names in the record folder (relative to it, or absolute within it),
// reached through folders of the record folder only; empty for anything else.
fs::path Inside(const Root& r, const std::string& named) {
    const fs::path rel = (fs::path(named).is_absolute() ? fs::path(named) : r.records / named).lexically_relative(r.records);
    if (rel.empty() || *rel.begin() == ".." || *rel.begin() == ".") return {};
    fs::path at = r.records;
    for (auto it = rel.begin(); it != rel.end(); ++it) {
        at /= *it;
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || (std::next(it) == rel.end() ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)))
            return {};
    }
    return at;
}

// One entry of an input, its path and content as written (before "$" letters are replaced).
struct Entry {
    uint8_t kind = 0;
    std::string path, content;
};

// The input's entries by the framing of the head comment, read by the maker and the mutator
// alike: a content cut short keeps what there is, a path cut short ends the list.
std::vector<Entry> Entries(const uint8_t* data, size_t size) {
    std::vector<Entry> entries;
    size_t at = 0;
    while (at + 2 <= size) {
        Entry e{data[at], {}, {}};
        const size_t pathLen = data[at + 1];
        at += 2;
        if (at + pathLen > size) break;
        e.path.assign(reinterpret_cast<const char*>(data + at), pathLen);
        at += pathLen;
        size_t len = 0;
        if (at + 2 <= size) {
            len = std::min<size_t>(data[at] | (size_t{data[at + 1]} << 8), size - at - 2);
            at += 2;
        } else {
            at = size;
        }
        e.content.assign(reinterpret_cast<const char*>(data + at), len);
        at += len;
        entries.push_back(std::move(e));
    }
    return entries;
}

// `entries` framed again as Entries reads them, lengths cut to what their fields hold.
std::string Encode(const std::vector<Entry>& entries) {
    std::string out;
    for (const Entry& e : entries) {
        const size_t pathLen = std::min<size_t>(e.path.size(), 0xff), len = std::min<size_t>(e.content.size(), 0xffff);
        out += char(e.kind);
        out += char(pathLen);
        out.append(e.path, 0, pathLen);
        out += char(len & 0xff);
        out += char(len >> 8);
        out.append(e.content, 0, len);
    }
    return out;
}

// `entries` written to `out`, the last ones left off until they fit in `maxSize`.
size_t Put(std::vector<Entry> entries, uint8_t* out, size_t maxSize) {
    std::string bytes = Encode(entries);
    while (bytes.size() > maxSize && !entries.empty()) {
        entries.pop_back();
        bytes = Encode(entries);
    }
    std::copy(bytes.begin(), bytes.end(), out);
    return bytes.size();
}

// ---- the program's own jobs, stopped at a moment as a kill stops them ----
// A kill leaves on disk what stood there at its moment, and none of the job's memory or
// locks. Here the job runs to its end, and at its n-th step (os::FileStep: just before it
// writes, renames or removes a file) the record folder is copied as it then stands: each
// folder made anew with its mode, each file linked, each link made again. The copy holds the
// very files the job had made (identity, bytes, mode): a job writes a file whole before the
// step that renames it into place and never writes into it after. Once the job has ended the
// record folder gets back what the copy holds. (A process of its own per job, ended at the
// step, would cost tens of times as much: a sanitized fuzzer is large to fork.)

// What a job had staged when it wrote its note, before anything of it moved.
struct Staged {
    std::map<std::string, fuzz::JudgedRecord> records;
    std::map<std::string, std::optional<std::string>> targetBefore;
};

struct Cut {
    fs::path copy;  // where the record folder is copied to
    const fs::path* folder = nullptr;
    int stopAt = 0;
    int steps = 0;
    bool taken = false;
    bool whole = false;
    // Each folder the copy made anew, by the identity of the folder it stands for ("<device>
    // <inode>"), as a path relative to the copy.
    std::map<std::string, fs::path> folders;
    // The folder the job brings records into, the staging folders there before it, and what
    // each new one had staged when its note was written.
    fs::path to;
    std::set<fs::path> stagingsBefore;
    std::map<fs::path, Staged> staged;
};
Cut g_cut;

// "<device> <inode>" of the folder `p`, as a commit note ties itself to its staging folder;
// empty when there is none.
std::string FolderIdentity(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino);
}

// The entries of `from` copied into the new folder `to`, which then gets `mode`: folders
// made anew (each noted in `g_cut.folders`), files linked, links made again. False when
// anything could not be.
bool LinkTree(const fs::path& from, const fs::path& to, mode_t mode) {
    if (::mkdir(to.c_str(), 0700) != 0) return false;
    g_cut.folders[FolderIdentity(from)] = to.lexically_relative(g_cut.copy);
    bool ok = true;
    std::error_code ec;
    for (auto it = fs::directory_iterator(from, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path there = to / it->path().filename();
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) ok = false;
        else if (S_ISDIR(st.st_mode)) ok = LinkTree(it->path(), there, st.st_mode & 07777) && ok;
        else if (S_ISLNK(st.st_mode)) {
            std::error_code read;
            const fs::path target = fs::read_symlink(it->path(), read);
            ok = !read && ::symlink(target.c_str(), there.c_str()) == 0 && ok;
        }
        else ok = ::link(it->path().c_str(), there.c_str()) == 0 && ok;
    }
    return ::chmod(to.c_str(), mode) == 0 && ok && !ec;
}

std::set<fs::path> StagingsIn(const fs::path& folder);

// At every step of a job: what a staging folder of it held when its note was written (the
// first step after that comes before anything moves), and the copy at the step it stops at.
void AtStep() {
    if (!g_cut.to.empty())
        for (const fs::path& staging : StagingsIn(g_cut.to)) {
            struct stat st {};
            if (g_cut.stagingsBefore.count(staging) || g_cut.staged.count(staging) ||
                ::lstat((staging / "commit").c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            Staged& s = g_cut.staged[staging];
            s.records = fuzz::RecordsOf(staging);
            for (const auto& [name, record] : s.records)
                for (const auto& file : record.files) s.targetBefore[file.first] = fuzz::EntryAt(g_cut.to, file.first);
        }
    if (g_cut.taken || g_cut.stopAt == 0 || ++g_cut.steps != g_cut.stopAt) return;
    g_cut.taken = true;
    g_cut.whole = LinkTree(*g_cut.folder, g_cut.copy, 0700);
}

// The record folder as the copy holds it; false when it cannot be.
bool TakeBackCopy(const fs::path& folder, const fs::path& copy) {
    bool ok = Clear(folder);
    std::error_code ec;
    for (auto it = fs::directory_iterator(copy, ec); ok && !ec && it != fs::directory_iterator(); it.increment(ec))
        ok = ::rename(it->path().c_str(), (folder / it->path().filename()).c_str()) == 0;
    return ok && !ec;
}

// The copy's folders are new folders where a kill leaves the very ones: each job note in
// `folder` that records the inode of a folder the copy made anew (its own job folder, a
// source's folder, a record's subfolder) records that folder's stand-in instead, and, written
// again, its own new inode, so a note stays true to its folders as a kill would have left
// it. Each note so written again goes into `rewritten`, its bytes before and after.
void TieNotesToTheCopysFolders(const fs::path& folder, const std::map<std::string, fs::path>& folders,
                               std::map<fs::path, std::pair<std::string, std::string>>& rewritten) {
    std::map<std::string, std::string> inodes;  // the old folder's inode, the stand-in's
    for (const auto& [identity, rel] : folders) {
        struct stat st {};
        if (::lstat((folder / rel).c_str(), &st) == 0) inodes[identity.substr(identity.find(' ') + 1)] = std::to_string(st.st_ino);
    }
    const auto mapped = [&](const std::string& inode) {
        const auto it = inodes.find(inode);
        return it == inodes.end() ? inode : it->second;
    };
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& note = it->path();
        struct stat st {};
        if ((note.filename() != "commit" && note.filename() != "takeback") ||
            !fuzz::IsStagingName(note.parent_path().filename().string()) || ::lstat(note.c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        const std::string before = ReadAll(note);
        if (before.rfind("jobnote 2\n", 0) != 0) continue;
        std::vector<std::string> lines;
        for (size_t at = 0; at < before.size();) {
            const size_t end = std::min(before.find('\n', at), before.size());
            std::string line = before.substr(at, end - at);
            at = end + 1;
            // "folder <inode> <name>", "sourcefolder <inode>", and a folder's identity
            // "old d <inode> ...", "new d <inode> ...".
            for (const char* head : {"folder ", "sourcefolder ", "old d ", "new d "}) {
                if (line.rfind(head, 0) != 0) continue;
                const size_t from = std::string(head).size(), to = std::min(line.find(' ', from), line.size());
                line = line.substr(0, from) + mapped(line.substr(from, to - from)) + line.substr(to);
            }
            lines.push_back(std::move(line));
        }
        // The note's own inode, where it recorded it as it was, follows it into the new file.
        const bool own = std::find(lines.begin(), lines.end(), "note " + std::to_string(st.st_ino)) != lines.end();
        const auto text = [&](uint64_t noteInode) {
            std::string out;
            for (const std::string& line : lines)
                out += (own && line.rfind("note ", 0) == 0 ? "note " + std::to_string(noteInode) : line) + "\n";
            return out;
        };
        if (text(st.st_ino) == before) continue;
        const fs::path temp = note.string() + ".tie";
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
        struct stat made {};
        if (fd < 0) continue;
        // Its very mode, whatever the umask takes from a new file.
        const std::string after = ::fchmod(fd, st.st_mode & 07777) == 0 && ::fstat(fd, &made) == 0 ? text(made.st_ino) : std::string();
        const bool written = !after.empty() && ::write(fd, after.data(), after.size()) == static_cast<ssize_t>(after.size());
        ::close(fd);
        if (!written || ::rename(temp.c_str(), note.c_str()) != 0) {
            ::unlink(temp.c_str());
            continue;
        }
        rewritten[note] = {before, after};
    }
}

struct AnswerYes : IRecordTransferHost {
    int Ask(int, const std::u16string&) override { return ui::IDYES; }
    void ShowError(const std::u16string&) override {}
    bool RecordDone(const TransferItem&) override { return true; }
};

// The record whose ".rif" is `stem` + ".rif", as the program reads it.
bool LoadRecord(const fs::path& stem, RecordInfo& record) {
    std::error_code ec;
    const fs::path rif = stem.string() + ".rif";
    if (!fs::is_regular_file(fs::symlink_status(rif, ec)) || !record.Load(FromPath(rif))) return false;
    record.rifPath = FromPath(rif);
    record.name = os::FromUtf8(stem.filename().string());
    return true;
}

// The staging folders in `folder`.
std::set<fs::path> StagingsIn(const fs::path& folder) {
    std::set<fs::path> found;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (fuzz::IsStagingName(it->path().filename().string()) && it->symlink_status().type() == fs::file_type::directory)
            found.insert(it->path());
    return found;
}

// The records in the folder of `stem` whose names begin with its last component.
std::vector<std::string> RecordsBeginningWith(const fs::path& stem) {
    std::vector<std::string> names;
    for (const std::string& name : fuzz::RecordNamesIn(stem.parent_path()))
        if (name.rfind(stem.filename().string(), 0) == 0) names.push_back(name);
    return names;
}

// The records `names` of `from` brought into `to` through one staging folder and one commit,
// as an archive import brings its records.
void BringAtOnce(const fs::path& from, const std::vector<std::string>& names, const fs::path& to) {
    records::RecordStaging staging(FromPath(to) + u"/");
    if (!staging.Ok()) return;
    const fs::path staged = ToPath(staging.Folder());
    std::vector<std::u16string> committed;
    for (const std::string& name : names) {
        const auto record = fuzz::ReadJudgedRecord(from, name);
        if (!record) continue;
        std::error_code ec;
        for (const auto& [rel, bytes] : record->files) {
            if (bytes[0] != 'f') continue;
            fs::create_directories((staged / rel).parent_path(), ec);
            fuzz::WriteNewFile(staged / rel, std::string_view(bytes).substr(1));
        }
        committed.push_back(os::FromUtf8(name));
    }
    if (!committed.empty()) staging.Commit(committed);
}

// The jobs an input runs (kind 7), by the job byte's low 3 bits.
enum JobKind { kDelete, kBackUp, kBackUpMoving, kImport, kImportMoving, kBringAtOnce, kSave, kAppend };

// Whether the job brings records into a folder.
bool Brings(int kind) { return kind >= kBackUp && kind <= kBringAtOnce; }

// Runs the job `op` on the record `stem`, the record folder `folder` left as it stood at the
// job's `stopAt`-th step (0: at its end). `access`: what an append gives its file's group and
// others besides what it had. A job that brings records into `to` first has what
// earlier jobs left there recovered, as the program's jobs do, by `lookBefore`. The staging
// folder it leaves in `to` becomes `staged`, and its note is added to `notes`. False when
// the folder could not be left so.
bool RunJob(const fs::path& folder, uint8_t op, int stopAt, const fs::path& stem, const fs::path& to,
            const std::string& text, mode_t access, fuzz::ProgramNotes& notes, fs::path& staged,
            const std::function<bool(const fs::path&)>& lookBefore) {
    const int kind = op % 8;
    const bool brings = Brings(kind);
    RecordInfo record;
    if (kind != kBringAtOnce && kind != kAppend && !LoadRecord(stem, record)) return true;
    if (brings && !lookBefore(to)) return false;
    // Where the job makes its folder: the folder it brings records into, or the record's own.
    const fs::path jobsIn = brings ? to : stem.parent_path();
    const std::set<fs::path> stagingsBefore = StagingsIn(jobsIn);
    // A move's source as the job finds it.
    std::map<fs::path, std::string> sourceFiles;
    if (kind == kBackUpMoving || kind == kImportMoving)
        if (const auto source = fuzz::ReadJudgedRecord(stem.parent_path(), os::ToUtf8(record.name)))
            for (const auto& [rel, bytes] : source->files) sourceFiles[(stem.parent_path() / rel).lexically_normal()] = bytes;
    // What the job's commit note names, whichever moment it stops at.
    std::set<std::string> committed;
    if (brings && kind != kBringAtOnce) committed = {os::ToUtf8(record.name)};
    if (kind == kBringAtOnce)
        for (const std::string& name : RecordsBeginningWith(stem))
            if (fuzz::ReadJudgedRecord(stem.parent_path(), name)) committed.insert(name);
    const auto job = [&] {
        switch (kind) {
            case kDelete:
                record.DeleteFiles();
                break;
            case kBringAtOnce:
                BringAtOnce(stem.parent_path(), RecordsBeginningWith(stem), to);
                break;
            case kSave:
                record.familyName = os::FromUtf8(text);
                record.SaveAs(record.rifPath);
                break;
            case kAppend: {
                // Never a file with another name: the maker writes nothing outside the folder.
                const int fd = ::open(stem.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                struct stat st {};
                if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_nlink == 1 && ::write(fd, text.data(), text.size()) >= 0 &&
                    access != 0)
                    ::fchmod(fd, (st.st_mode & 07777) | access);
                if (fd >= 0) ::close(fd);
                break;
            }
            default: {
                const bool import = kind == kImport || kind == kImportMoving;
                AnswerYes host;
                TransferProgress progress;
                RecordTransfer transfer(host, progress,
                                        {import ? TransferKind::Import : TransferKind::Backup,
                                         kind == kBackUpMoving || kind == kImportMoving, false},
                                        FromPath(to) + u"/");
                transfer.TransferRecord({0, record});
                break;
            }
        }
    };
    g_cut = Cut{};
    g_cut.copy = fuzz::Scratch() / "cut";
    g_cut.folder = &folder;
    g_cut.stopAt = stopAt;
    if (brings) {
        g_cut.to = to;
        g_cut.stagingsBefore = stagingsBefore;
    }
    // Nothing of an earlier job's copy stays where this one's goes.
    if (!fuzz::FreshFolder(g_cut.copy) || ::rmdir(g_cut.copy.c_str()) != 0) return false;
    os::SetFileStepHook(AtStep);
    job();
    os::SetFileStepHook(nullptr);
    const bool ran = !g_cut.taken || (g_cut.whole && TakeBackCopy(folder, g_cut.copy));
    if (g_cut.taken) fuzz::FreshFolder(g_cut.copy);
    if (!ran) return false;
    if (g_cut.taken) {
        std::map<fs::path, std::pair<std::string, std::string>> rewritten;
        TieNotesToTheCopysFolders(folder, g_cut.folders, rewritten);
        for (auto& [staging, note] : notes)
            if (const auto it = rewritten.find(staging / "commit"); it != rewritten.end() && note.bytes == "f" + it->second.first)
                note.bytes = "f" + it->second.second;
    }
    for (const fs::path& staging : StagingsIn(jobsIn)) {
        if (stagingsBefore.count(staging)) continue;
        staged = staging;
        const auto note = fuzz::EntryAt(staging, "commit");
        if (!note || (*note)[0] != 'f') continue;
        fuzz::ProgramNote& kept = notes[staging];
        kept = {*note, committed, {}, {}, false, sourceFiles};
        if (const auto it = g_cut.staged.find(staging); it != g_cut.staged.end()) {
            kept.staged = it->second.records;
            kept.targetBefore = it->second.targetBefore;
        }
    }
    return true;
}

// Runs `recover`, one of the program's looks at the record folder, and aborts on what it
// broke: anything outside changed, a record inside not kept. False, with nothing run, when
// the maker has already changed the outside (the input is none it can make).
bool JudgedRecovery(const Harness& h, const fuzz::ProgramNotes& notes, const std::function<void()>& recover) {
    if (!Difference(h.before, Snapshot(h.root)).empty()) return false;
    const fuzz::JudgedFolder inside = fuzz::JudgeFolder(h.root.records);
    std::map<fs::path, std::string> notesBefore;
    for (const auto& [staging, note] : notes) notesBefore[staging] = fuzz::EntryAt(staging, "commit").value_or("");
    recover();
    if (const std::string walked = Difference(h.before, Snapshot(h.root)); !walked.empty()) {
        std::fprintf(stderr, "recovery walks: %s\n", walked.c_str());
        std::abort();
    }
    if (const std::string broke = fuzz::JudgeRecovery(inside, notes, notesBefore); !broke.empty()) {
        std::fprintf(stderr, "recovery walks: %s\n", broke.c_str());
        std::abort();
    }
    return true;
}

// A note's commit unfinished while another writer puts something under the name of a record
// it moves, in the folder the record goes to: that writer may have taken or replaced the copy
// that has moved in already (a record of its own made beside a moved-in data file adopts it),
// which no recovery can tell from an old record's file. Such a note is held from then on to
// what any note read back may do, as one changed by hand is (what its job staged is still
// known: a file it moved in that a record made since took for its own goes back with the job).
void LetGoOfDisturbedNotes(fuzz::ProgramNotes& notes, const fs::path& written) {
    std::error_code ec;
    for (auto& [staging, note] : notes) {
        const fs::path rel = written.lexically_relative(staging.parent_path());
        const std::string first = rel.empty() ? std::string() : rel.begin()->string();
        if (!first.empty() && first != ".." && fs::is_directory(fs::symlink_status(staging, ec)))
            for (const std::string& name : note.names)
                note.disturbed = note.disturbed || records::BelongsToRecord(os::FromUtf8(first), os::FromUtf8(name));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384 || fuzz::Scratch().empty()) return 0;
    Harness& h = TheHarness();
    if (!h.ok || !Clear(h.root.records)) return 0;
    const Root& r = h.root;
    g_recordsMade = 0;

    std::vector<std::pair<fs::path, int>> held;
    const auto release = [&] {
        for (const auto& entry : held) ::close(entry.second);
    };
    bool made = true;  // false when a job's moment could not be left as it stood
    fuzz::ProgramNotes notes;
    fs::path staged;  // the staging folder the last job left
    for (const Entry& entry : Entries(data, size)) {
        const uint8_t kindByte = entry.kind;
        const std::string rel = Substitute(entry.path, {{'S', staged.empty() ? "" : staged.lexically_relative(r.records).string()},
                                                        {'B', staged.filename().string()}});
        const mode_t wide = ((kindByte >> 3) << 1) & 077;
        const fs::path p = Place(r, rel, 0700 | wide);
        if (p.empty()) continue;
        const std::string content = Substitute(entry.content, {{'R', r.root.string()},
                                                               {'F', r.records.string()},
                                                               {'S', staged.string()},
                                                               {'T', FolderIdentity(p.parent_path())}});
        std::error_code ec;
        const bool free = fs::symlink_status(p, ec).type() == fs::file_type::not_found;
        // A job on a record where it lies (a delete, a save, an append) is such a writer too
        // when the record is a moved one's copy: the user may change a record once it is there.
        if ((kindByte & 7) != 7 || !Brings(uint8_t(entry.content.empty() ? 0 : entry.content[0]) % 8))
            LetGoOfDisturbedNotes(notes, p);
        switch (kindByte & 7) {
            case 1:
                if (free) ::mkdir(p.c_str(), 0700 | wide);
                break;
            case 2:
                if (free && !content.empty()) ::symlink(content.c_str(), p.c_str());
                break;
            case 3: {
                const uint8_t flags = content.empty() ? 0 : uint8_t(content[0]);
                MakeRecord(p.parent_path(), p.filename().string(), flags & 1, flags & 2, !(flags & 4), flags & 8);
                break;
            }
            case 4: {
                const uint8_t who = content.empty() ? 0 : uint8_t(content[0]) % 5;
                std::string host = os::HostTag();
                std::reverse(host.begin(), host.end());
                const std::string tag = who == 0   ? os::ProcessTag()
                                        : who == 1 ? os::ProcessTag(::getppid())
                                        : who == 2 ? os::ProcessTag(r.endedPid)
                                        : who == 3 ? os::ProcessTag(r.endedPid, host)
                                                   : std::to_string(r.endedPid);
                const fs::path temp = os::SaveTempPath(p, tag);
                if (fs::symlink_status(temp, ec).type() == fs::file_type::not_found)
                    WriteFile(temp, content.empty() ? content : content.substr(1), 0600 | wide);
                break;
            }
            case 5:
                if (free && content.size() > 1) {
                    if (const fs::path from = Inside(r, content); !from.empty()) ::link(from.c_str(), p.c_str());
                } else if (free && !r.outsideFiles.empty()) {
                    const size_t pick = content.empty() ? 0 : uint8_t(content[0]) % r.outsideFiles.size();
                    ::link(r.outsideFiles[pick].c_str(), p.c_str());
                }
                break;
            case 6: {
                const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) held.emplace_back(p, fd);
                else if (fd >= 0) ::close(fd);
                break;
            }
            case 7: {
                const uint8_t op = content.empty() ? 0 : uint8_t(content[0]);
                const int stopAt = content.size() < 2 ? 0 : uint8_t(content[1]);
                const std::string rest = content.size() < 2 ? std::string() : content.substr(2);
                const bool bringing = Brings(op % 8);
                // The folder the records go to, made where missing.
                const fs::path to = bringing ? Place(r, rest + "/-", 0700 | wide).parent_path() : fs::path();
                if (bringing && (to.empty() || (!fs::is_directory(fs::symlink_status(to, ec)) && ::mkdir(to.c_str(), 0700 | wide) != 0)))
                    break;
                const auto lookBefore = [&](const fs::path& folder) {
                    return JudgedRecovery(h, notes, [&] { records::RecoverStagings(Slash(folder)); });
                };
                // A start between two jobs: what it left is what the next job and start meet.
                if ((op & 0x08) && !JudgedRecovery(h, notes, [&] { records::RecoverRecordFolder(Slash(r.records)); })) break;
                const bool outsideWhole = Difference(h.before, Snapshot(r)).empty();
                made = RunJob(r.records, op, stopAt, p, to, rest, wide, notes, staged, lookBefore) && made;
                // The program's own job: what it changes outside the record folder is a fault.
                if (const std::string strayed = Difference(h.before, Snapshot(r)); outsideWhole && !strayed.empty()) {
                    std::fprintf(stderr, "recovery walks: a job on %s %s\n", p.c_str(), strayed.c_str());
                    std::abort();
                }
                for (auto& [path, fd] : held) {
                    // What the copy gave back is locked anew: its folders are new folders.
                    ::close(fd);
                    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                    made = made && fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
                }
                break;
            }
            default:
                if (free) WriteFile(p, content, 0600 | wide);
                break;
        }
    }

    // The maker writes only inside the record folder; should it ever not, the input is none
    // it can make: the tree is made again and the input skipped, never taken for the walks'.
    if (const std::string strayed = Difference(h.before, Snapshot(r)); !strayed.empty()) {
        release();
        std::fprintf(stderr, "recovery walks: input skipped, the maker %s\n", strayed.c_str());
        h.Make();
        return 0;
    }
    if (!made) {
        release();
        std::fprintf(stderr, "recovery walks: input skipped, a job's moment could not be kept\n");
        return 0;
    }

    // The start's look: every walk of the record folder, then the narrowing of modes.
    JudgedRecovery(h, notes, [&] {
        records::RecoverRecordFolder(Slash(r.records));
        os::NarrowOwnedTrees({{r.records, records::RecordFolderFiles()}}, [](const std::string&) {});
    });
    release();
    return 0;
}

// Mutation by whole entries: a fault that needs two jobs in a given order (a move stopped
// midway, then a save of its source) is one entry copied or moved away from an input that
// holds both, where changing bytes would have to rebuild a whole entry's framing by chance.
// Weak: the replay build, which runs the seeds without the fuzzing engine, never mutates.
extern "C" __attribute__((weak)) size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

// A new entry about a record the input already names (by the last component of a record's or
// a job's path): a job on it stopped at a small moment or run to its end, a record of that
// name beside it or in "in", a delete or save of its copy staged by the last job, or a
// folder in the way of one of a commit's moves into its staging bin. A fault that needs a second job after a first (a move stopped, then its
// source saved again) or a commit that fails after its first move is one such entry away
// from an input that holds the first half; byte mutations did not reach either in 50 minutes.
Entry FreshEntry(const std::vector<Entry>& entries, std::minstd_rand& rand) {
    const auto pick = [&](size_t n) { return size_t(rand() % n); };
    std::vector<std::string> paths;
    for (const Entry& e : entries)
        if (((e.kind & 7) == 3 || (e.kind & 7) == 7) && !e.path.empty() && e.path[0] != '$') paths.push_back(e.path);
    if (paths.empty()) paths.push_back("H1");
    const std::string path = paths[pick(paths.size())];
    const std::string name = path.substr(path.rfind('/') + 1);
    switch (pick(5)) {
        case 0: {
            // Half the time with a start before it.
            const int op = int(pick(8)) | (pick(2) ? 0x08 : 0);
            std::string content{char(op), char(pick(2) ? 0 : 1 + pick(12))};
            static const char* const folders[] = {"", "bk", "in"};
            if (Brings(op % 8)) content += folders[pick(3)];
            if (op % 8 == kSave) content += "again";
            if (op % 8 == kAppend) return {uint8_t(7 | (pick(2) << 5)), "$S/commit", content + "record " + name + "\n"};
            return {7, op % 8 == kBringAtOnce ? path.substr(0, path.size() - 1) : path, content};
        }
        case 1:
            return {3, pick(2) ? name : "in/" + name, std::string(1, char(pick(16)))};
        case 2:
            // Its copy in the last job's staging folder deleted or saved again: a leftover
            // job's staged files gone or changed beside its note.
            return {7, "$S/" + name, pick(2) ? std::string{char(kDelete), 0} : std::string{char(kSave), 0} + "again"};
        case 3: {
            // The last job's mark played: another workstation's or another user's, as a
            // colleague or a second workstation would leave it.
            static const char* const marks[] = {"workstation 000000000000\n", "user 12345 colleague\n"};
            return {7, "$S/job", std::string{char(kAppend), 0} + marks[pick(2)]};
        }
        default: {
            static const char* const files[] = {".rif", ".dat", ""};
            return {1, std::string("$S/.replaced/") + name + files[pick(3)] + "/x", {}};
        }
    }
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    std::minstd_rand rand(seed);
    const auto pick = [&](size_t n) { return size_t(rand() % n); };
    std::vector<Entry> entries = Entries(data, size);
    if (entries.empty() || pick(3) == 0) return LLVMFuzzerMutate(data, size, maxSize);
    const size_t i = pick(entries.size()), j = pick(entries.size());
    Entry& e = entries[i];
    switch (pick(7)) {
        case 0:
            entries.insert(entries.begin() + pick(entries.size() + 1), Entry(e));
            break;
        case 6:
            entries.insert(entries.begin() + pick(entries.size() + 1), FreshEntry(entries, rand));
            break;
        case 1:
            std::swap(e, entries[j]);
            break;
        case 2:
            entries.erase(entries.begin() + i);
            break;
        case 3:
            if ((e.kind & 7) != 7) {
                e.kind = uint8_t(rand());
            } else {
                // Half the time a small moment, which stops most jobs midway rather than at their end.
                if (e.content.size() < 2) e.content.resize(2, '\0');
                e.content[pick(2)] = char(pick(2) ? pick(256) : pick(32));
            }
            break;
        default: {
            // The path or the content through libFuzzer's own mutations (its dictionary
            // included), its length written again.
            std::string& part = pick(2) ? e.path : e.content;
            const size_t others = Encode(entries).size() - part.size();
            const size_t room = std::min<size_t>(pick(2) ? 0xff : 0xffff, maxSize > others ? maxSize - others : 0);
            if (room == 0) return LLVMFuzzerMutate(data, size, maxSize);
            const size_t was = std::min(part.size(), room);
            part.resize(room);
            part.resize(LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(part.data()), was, room));
            break;
        }
    }
    // libFuzzer takes no empty input from a mutator: the only entry removed, bytes change instead.
    const size_t put = Put(std::move(entries), data, maxSize);
    return put != 0 ? put : LLVMFuzzerMutate(data, size, maxSize);
}

// Crossover at entry boundaries: a run of the second input's entries put among the first's.
extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1, const uint8_t* data2, size_t size2,
                                            uint8_t* out, size_t maxOutSize, unsigned seed) {
    std::minstd_rand rand(seed);
    std::vector<Entry> first = Entries(data1, size1);
    const std::vector<Entry> second = Entries(data2, size2);
    const size_t from = rand() % (second.size() + 1), to = from + rand() % (second.size() - from + 1);
    first.insert(first.begin() + rand() % (first.size() + 1), second.begin() + from, second.begin() + to);
    return Put(std::move(first), out, maxOutSize);
}
