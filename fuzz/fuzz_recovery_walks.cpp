// The start's walks over a record folder made from the input: interrupted deletes finished,
// staging folders and their notes recovered, stale temporaries removed, then the narrowing of
// file modes. The folder lies in a scratch root beside a fixed tree of files the walks must
// never touch: records, tombstones, temporaries and wide modes, in a folder beside the record
// folder and in the root above it. After each input every entry outside the record folder,
// and the record folder itself, is compared with its state before: kind, inode, mode, size,
// bytes and link target. Any difference aborts.
//
// The input is a list of entries made in the record folder, in order, each
//   kind byte, path length byte, path, 16-bit little-endian content length, content;
// the path is relative to the record folder ("/" between components; a path with "..", an
// empty path, or one that leads through a link or a file is skipped: the maker itself never
// writes outside, and the tree outside is compared before the walks run as well: an input
// that changed it is skipped and the tree made again). In contents "$R" stands for the scratch root and "$F" for the record
// folder, absolute and without a trailing "/", so notes and links can name places there.
// Kind byte: low 3 bits the kind, the other 5 the access the entry gives its group and
// others (bits 1-5 of the mode; the owner always has read and write, a folder search too).
//   0, 7  a file holding the content
//   1     a folder
//   2     a symbolic link to the content
//   3     a record as the program writes it, named by the path's last component: content
//         byte 0 bit 0 in its subfolder, bit 1 with the id the outside records carry (so
//         only where it lies tells it from them), bit 2 without its ".dat"; a path holding
//         "\" is skipped (the program's path code reads it as "/")
//   4     a save's temporary of the file the path names, content byte 0 its writer (this
//         process, a running one, an ended one, another machine's, a mark without a host),
//         the rest its bytes
//   5     a hard link to one of the outside files (content byte 0 picks it)
//   6     the entry at the path held locked while the walks run (a job still at work)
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
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/file.h"
#include "fuzz_scratch.h"
#include "os/file_modes.h"
#include "os/process_tag.h"
#include "os/save_temp.h"
#include "os/text.h"
#include "records/record_files.h"
#include "records/record_folder_files.h"
#include "records/record_info.h"
#include "records/record_recovery.h"
#include "records/rif_format.h"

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

// A record `name` in `folder`: its ".rif" and, unless told otherwise, its ".dat" (in its
// subfolder when it has one). The ".rif" is written by the program's own path code, which
// reads "\" as "/": the folder and the name hold none. False unless the record reads back
// from where it was meant to lie, with the id it was given.
bool MakeRecord(const fs::path& folder, const std::string& name, bool subfolder, bool sameId, bool withData) {
    std::error_code ec;
    if ((folder / name).string().find('\\') != std::string::npos ||
        fs::symlink_status(folder / (name + ".rif"), ec).type() != fs::file_type::not_found)
        return false;
    RecordInfo r;
    r.Reset(nullptr, 3, subfolder ? rif::kFlagSubfolder : 0);
    r.name = os::FromUtf8(name);
    r.dataFileName = r.name + u".dat";
    if (sameId) r.recordId = kOutsideId;
    else MakeRecordId(r.recordId);
    r.rifPath = Slash(folder) + r.name + u".rif";
    if (withData) {
        const fs::path dataFolder = subfolder ? folder / name : folder;
        if (subfolder && !fs::is_directory(fs::symlink_status(dataFolder, ec)) && !fs::create_directory(dataFolder, ec))
            return false;
        const fs::path data = dataFolder / (name + ".dat");
        if (fs::symlink_status(data, ec).type() == fs::file_type::not_found)
            std::ofstream(data, std::ios::binary) << "ecg of " << name;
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
    std::error_code ec;
    if (fs::exists(fs::symlink_status(r.root, ec))) {
        fuzz::OpenUpFolder(r.root);
        fs::remove_all(r.root, ec);
    }
    bool ok = fs::create_directories(r.records, ec) && fs::create_directories(r.outside / "sub" / ".deleting", ec) &&
              fs::create_directories(r.root / ".deleting", ec);
    for (const fs::path& folder : {r.root, r.outside}) {
        ok = ok && MakeRecord(folder, "H1", false, true, true) && MakeRecord(folder, "H2", true, true, true) &&
             WriteFile(folder / "RecInfo.db", "rows", 0666) &&
             WriteFile(os::SaveTempPath(folder / "H1.rif", os::ProcessTag(r.endedPid)), "half a save", 0666) &&
             WriteFile(folder / "H1.dat.~copy", "half a copy", 0666);
    }
    ok = ok && MakeRecord(r.outside / "sub" / ".deleting", "H1", false, true, false) &&
         MakeRecord(r.root / ".deleting", "H1", false, true, false) &&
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

std::string Substitute(std::string_view in, const Root& r) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '$' && i + 1 < in.size() && (in[i + 1] == 'R' || in[i + 1] == 'F')) {
            out += (in[i + 1] == 'R' ? r.root : r.records).string();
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384 || fuzz::Scratch().empty()) return 0;
    Harness& h = TheHarness();
    if (!h.ok || !Clear(h.root.records)) return 0;
    const Root& r = h.root;

    std::vector<int> held;
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t kindByte = data[at];
        const size_t pathLen = data[at + 1];
        at += 2;
        if (at + pathLen > size) break;
        const std::string_view rel(reinterpret_cast<const char*>(data + at), pathLen);
        at += pathLen;
        size_t len = 0;
        if (at + 2 <= size) {
            len = std::min<size_t>(data[at] | (size_t{data[at + 1]} << 8), size - at - 2);
            at += 2;
        } else {
            at = size;
        }
        const std::string content = Substitute({reinterpret_cast<const char*>(data + at), len}, r);
        at += len;
        const mode_t wide = ((kindByte >> 3) << 1) & 077;
        const fs::path p = Place(r, rel, 0700 | wide);
        if (p.empty()) continue;
        std::error_code ec;
        const bool free = fs::symlink_status(p, ec).type() == fs::file_type::not_found;
        switch (kindByte & 7) {
            case 1:
                if (free) ::mkdir(p.c_str(), 0700 | wide);
                break;
            case 2:
                if (free && !content.empty()) ::symlink(content.c_str(), p.c_str());
                break;
            case 3: {
                const uint8_t flags = content.empty() ? 0 : uint8_t(content[0]);
                MakeRecord(p.parent_path(), p.filename().string(), flags & 1, flags & 2, !(flags & 4));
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
                if (free && !r.outsideFiles.empty()) {
                    const size_t pick = content.empty() ? 0 : uint8_t(content[0]) % r.outsideFiles.size();
                    ::link(r.outsideFiles[pick].c_str(), p.c_str());
                }
                break;
            case 6: {
                const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) held.push_back(fd);
                else if (fd >= 0) ::close(fd);
                break;
            }
            default:
                if (free) WriteFile(p, content, 0600 | wide);
                break;
        }
    }

    // The maker writes only inside the record folder; should it ever not, the input is none
    // it can make: the tree is made again and the input skipped, never taken for the walks'.
    if (const std::string made = Difference(h.before, Snapshot(r)); !made.empty()) {
        for (int fd : held) ::close(fd);
        std::fprintf(stderr, "recovery walks: input skipped, the maker %s\n", made.c_str());
        h.Make();
        return 0;
    }

    records::RecoverRecordFolder(Slash(r.records));
    os::NarrowOwnedTrees({{r.records, records::RecordFolderFiles()}}, [](const std::string&) {});
    for (int fd : held) ::close(fd);
    if (const std::string walked = Difference(h.before, Snapshot(r)); !walked.empty()) {
        std::fprintf(stderr, "recovery walks: %s\n", walked.c_str());
        std::abort();
    }
    return 0;
}
