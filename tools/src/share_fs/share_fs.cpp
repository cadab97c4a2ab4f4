// share_fs: a FUSE file system for tests that shows a backing folder the way a clinic's
// network share shows a record folder, so that two mounts of one backing folder behave as two
// workstations on one share:
// - no byte-range or whole-file lock reaches from one mount to the other: the file system
//   implements neither kind, so the kernel keeps each mount's locks to itself;
// - inode numbers are the mount's own, from a base drawn at each mount, and a file the kernel
//   forgot (a cache drop, a remount) gets a new one at its next look-up, as does every file not
//   open once the name ".share_fs-renumber" is looked up (every one but the folders for
//   ".share_fs-renumber-files"); each mount has its own device number;
// - renameat2 with RENAME_NOREPLACE or RENAME_EXCHANGE is refused (EINVAL), O_TMPFILE is not
//   offered, readlink is refused (EPERM);
// - new files and folders get the share's umask (022 unless told) over what the caller asks;
// - with --owner every file shows as that account's and the share does everything as that
//   account, whoever asks (a share reached through one account); without it the share gives
//   what a caller makes to the caller and the kernel checks rights by what the share shows;
// - a file removed while it is open stays as .fuse_hidden<N> in its folder until closed;
// - no name or attribute is cached and writes go straight through, and a read drops the pages
//   kept of a file that changed, so what one mount changes the other sees at once.
//
//   share_fs [--owner UID:GID] [--umask OCTAL] [--whole-seconds] <backing folder> <mount point>
//
// It runs in the foreground, on one thread, until it is unmounted or sent SIGTERM/SIGINT.
#define FUSE_USE_VERSION 34

#include <dirent.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <grp.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Node {
    int fd = -1;  // O_PATH, not following a link
    dev_t dev = 0;
    ino_t ino = 0;
    bool folder = false;
    uint64_t lookups = 0;
    int opens = 0;
    // Where the file went when it was removed while open: removed at its last close.
    int hiddenFolder = -1;
    std::string hiddenName;
};

struct Share {
    bool ownerSet = false;
    uid_t ownerUid = 0;
    gid_t ownerGid = 0;
    bool wholeSeconds = false;
    fuse_ino_t next = 0;  // the next inode number this mount gives
    uint64_t hidden = 0;  // count of files hidden so far
    Node root;
    std::map<fuse_ino_t, std::unique_ptr<Node>> nodes;
    std::map<std::pair<dev_t, ino_t>, fuse_ino_t> byBacking;
};

Share g_share;

Node* Find(fuse_ino_t ino) {
    if (ino == FUSE_ROOT_ID) return &g_share.root;
    const auto it = g_share.nodes.find(ino);
    return it == g_share.nodes.end() ? nullptr : it->second.get();
}

std::string Proc(const Node& node) { return "/proc/self/fd/" + std::to_string(node.fd); }

void Shown(fuse_ino_t ino, struct stat* st) {
    st->st_ino = ino;
    if (g_share.ownerSet) {
        st->st_uid = g_share.ownerUid;
        st->st_gid = g_share.ownerGid;
    }
    if (g_share.wholeSeconds) {
        st->st_atim.tv_nsec = 0;
        st->st_mtim.tv_nsec = 0;
        st->st_ctim.tv_nsec = 0;
    }
}

void ReplyError(fuse_req_t req, int error) { fuse_reply_err(req, error ? error : EIO); }

// A reply of success (0) or an error number.
void Answer(fuse_req_t req, int error) { fuse_reply_err(req, error); }

// The names whose look-up, in any folder, makes the mount number every file not open anew, as a
// share's client does once the kernel's caches drop them: folders too, or only what is not a
// folder (a client's cache drops the entries of a folder before the folder, which it keeps
// while it keeps any of them). The look-up itself finds nothing.
constexpr char kRenumberName[] = ".share_fs-renumber";
constexpr char kRenumberFilesName[] = ".share_fs-renumber-files";

void RenumberWhatIsNotOpen(bool folders) {
    std::erase_if(g_share.byBacking, [folders](const auto& known) {
        const Node& node = *g_share.nodes.at(known.second);
        return node.opens == 0 && (folders || !node.folder);
    });
}

// Looks `name` up in `parent` and counts the look-up: the entry the kernel is given.
int LookUp(fuse_ino_t parent, const char* name, fuse_entry_param* entry) {
    Node* folder = Find(parent);
    if (!folder) return ESTALE;
    if (std::strcmp(name, kRenumberName) == 0 || std::strcmp(name, kRenumberFilesName) == 0) {
        RenumberWhatIsNotOpen(std::strcmp(name, kRenumberName) == 0);
        return ENOENT;
    }
    *entry = {};
    const int fd = ::openat(folder->fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    if (::fstatat(fd, "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    fuse_ino_t ino = 0;
    const auto known = g_share.byBacking.find({st.st_dev, st.st_ino});
    if (known != g_share.byBacking.end()) {
        ino = known->second;
        ::close(fd);
    } else {
        ino = g_share.next++;
        auto node = std::make_unique<Node>();
        node->fd = fd;
        node->dev = st.st_dev;
        node->ino = st.st_ino;
        node->folder = S_ISDIR(st.st_mode);
        g_share.nodes[ino] = std::move(node);
        g_share.byBacking[{st.st_dev, st.st_ino}] = ino;
    }
    g_share.nodes[ino]->lookups++;
    Shown(ino, &st);
    entry->ino = ino;
    entry->attr = st;
    entry->attr_timeout = 0;
    entry->entry_timeout = 0;
    return 0;
}

void Forget(fuse_ino_t ino, uint64_t count) {
    const auto it = g_share.nodes.find(ino);
    if (it == g_share.nodes.end()) return;
    Node& node = *it->second;
    node.lookups = count >= node.lookups ? 0 : node.lookups - count;
    if (node.lookups > 0 || node.opens > 0) return;
    // A node stays while the kernel knows it or a file of it is open; then it is forgotten,
    // and a later look-up gives the file a new number.
    // Renumbered since, the file may have a newer node.
    const auto known = g_share.byBacking.find({node.dev, node.ino});
    if (known != g_share.byBacking.end() && known->second == ino) g_share.byBacking.erase(known);
    ::close(node.fd);
    if (node.hiddenFolder >= 0) ::close(node.hiddenFolder);
    g_share.nodes.erase(it);
}

// Without an owner account the share gives what a caller makes to the caller (the group of a
// setgid folder kept).
void GiveToCaller(fuse_req_t req, int folder, const char* name) {
    if (g_share.ownerSet) return;
    const fuse_ctx* caller = fuse_req_ctx(req);
    struct stat parent {};
    gid_t gid = caller->gid;
    if (::fstatat(folder, "", &parent, AT_EMPTY_PATH) == 0 && (parent.st_mode & S_ISGID)) gid = static_cast<gid_t>(-1);
    ::fchownat(folder, name, caller->uid, gid, AT_SYMLINK_NOFOLLOW);
}

void ReplyEntry(fuse_req_t req, fuse_ino_t parent, const char* name) {
    fuse_entry_param entry;
    const int error = LookUp(parent, name, &entry);
    if (error) ReplyError(req, error);
    else fuse_reply_entry(req, &entry);
}

void Init(void*, fuse_conn_info* connection) {
    connection->want &= ~(FUSE_CAP_POSIX_LOCKS | FUSE_CAP_FLOCK_LOCKS | FUSE_CAP_DONT_MASK | FUSE_CAP_WRITEBACK_CACHE);
    // A read looks at the file's attributes first (they are never kept) and drops the pages
    // it kept when the file changed: what the other mount wrote is read, and a file can still
    // be mapped.
    if (connection->capable & FUSE_CAP_AUTO_INVAL_DATA) connection->want |= FUSE_CAP_AUTO_INVAL_DATA;
    if (g_share.ownerSet) {
        // The loop runs on this thread alone, so the file-system ids set here hold for every call.
        ::setgroups(0, nullptr);
        ::setfsgid(g_share.ownerGid);
        ::setfsuid(g_share.ownerUid);
    }
}

void OnLookUp(fuse_req_t req, fuse_ino_t parent, const char* name) { ReplyEntry(req, parent, name); }

void OnForget(fuse_req_t req, fuse_ino_t ino, uint64_t count) {
    Forget(ino, count);
    fuse_reply_none(req);
}

void OnForgetMany(fuse_req_t req, size_t count, fuse_forget_data* forgets) {
    for (size_t i = 0; i < count; ++i) Forget(forgets[i].ino, forgets[i].nlookup);
    fuse_reply_none(req);
}

void OnGetAttr(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    Node* node = Find(ino);
    if (!node) return ReplyError(req, ESTALE);
    struct stat st {};
    const int r = fi ? ::fstat(static_cast<int>(fi->fh), &st) : ::fstatat(node->fd, "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW);
    if (r != 0) return ReplyError(req, errno);
    Shown(ino, &st);
    fuse_reply_attr(req, &st, 0);
}

void OnSetAttr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int set, fuse_file_info* fi) {
    Node* node = Find(ino);
    if (!node) return ReplyError(req, ESTALE);
    const int fh = fi ? static_cast<int>(fi->fh) : -1;
    const std::string path = Proc(*node);
    int r = 0;
    if (r == 0 && (set & FUSE_SET_ATTR_MODE)) r = fh >= 0 ? ::fchmod(fh, attr->st_mode) : ::chmod(path.c_str(), attr->st_mode);
    if (r == 0 && (set & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID))) {
        const uid_t uid = (set & FUSE_SET_ATTR_UID) ? attr->st_uid : static_cast<uid_t>(-1);
        const gid_t gid = (set & FUSE_SET_ATTR_GID) ? attr->st_gid : static_cast<gid_t>(-1);
        r = ::fchownat(node->fd, "", uid, gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW);
    }
    if (r == 0 && (set & FUSE_SET_ATTR_SIZE)) r = fh >= 0 ? ::ftruncate(fh, attr->st_size) : ::truncate(path.c_str(), attr->st_size);
    if (r == 0 && (set & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME))) {
        struct timespec times[2];
        times[0] = (set & FUSE_SET_ATTR_ATIME_NOW) ? timespec{0, UTIME_NOW}
                   : (set & FUSE_SET_ATTR_ATIME)   ? attr->st_atim
                                                   : timespec{0, UTIME_OMIT};
        times[1] = (set & FUSE_SET_ATTR_MTIME_NOW) ? timespec{0, UTIME_NOW}
                   : (set & FUSE_SET_ATTR_MTIME)   ? attr->st_mtim
                                                   : timespec{0, UTIME_OMIT};
        r = fh >= 0 ? ::futimens(fh, times) : ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    if (r != 0) return ReplyError(req, errno);
    OnGetAttr(req, ino, fi);
}

void OnReadLink(fuse_req_t req, fuse_ino_t) { fuse_reply_err(req, EPERM); }

void OnMakeNode(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, dev_t device) {
    Node* folder = Find(parent);
    if (!folder) return ReplyError(req, ESTALE);
    if (::mknodat(folder->fd, name, mode, device) != 0) return ReplyError(req, errno);
    GiveToCaller(req, folder->fd, name);
    ReplyEntry(req, parent, name);
}

void OnMakeFolder(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode) {
    Node* folder = Find(parent);
    if (!folder) return ReplyError(req, ESTALE);
    if (::mkdirat(folder->fd, name, mode) != 0) return ReplyError(req, errno);
    GiveToCaller(req, folder->fd, name);
    ReplyEntry(req, parent, name);
}

void OnSymLink(fuse_req_t req, const char* target, fuse_ino_t parent, const char* name) {
    Node* folder = Find(parent);
    if (!folder) return ReplyError(req, ESTALE);
    if (::symlinkat(target, folder->fd, name) != 0) return ReplyError(req, errno);
    GiveToCaller(req, folder->fd, name);
    ReplyEntry(req, parent, name);
}

// The node of a name in a folder that has a file open, if any.
Node* OpenNodeAt(int folder, const char* name) {
    struct stat st {};
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return nullptr;
    const auto known = g_share.byBacking.find({st.st_dev, st.st_ino});
    if (known == g_share.byBacking.end()) return nullptr;
    Node* node = g_share.nodes[known->second].get();
    return node->opens > 0 && node->hiddenFolder < 0 ? node : nullptr;
}

// Moves an open file out of the way as the share does: it stays in its folder under a hidden
// name until its last close.
int Hide(Node* node, int folder, const char* name) {
    const std::string hidden = ".fuse_hidden" + std::to_string(++g_share.hidden);
    if (::renameat(folder, name, folder, hidden.c_str()) != 0) return errno;
    node->hiddenFolder = ::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    node->hiddenName = hidden;
    return 0;
}

void OnUnlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
    Node* folder = Find(parent);
    if (!folder) return ReplyError(req, ESTALE);
    if (Node* open = OpenNodeAt(folder->fd, name)) return Answer(req, Hide(open, folder->fd, name));
    fuse_reply_err(req, ::unlinkat(folder->fd, name, 0) == 0 ? 0 : errno);
}

void OnRemoveFolder(fuse_req_t req, fuse_ino_t parent, const char* name) {
    Node* folder = Find(parent);
    if (!folder) return ReplyError(req, ESTALE);
    fuse_reply_err(req, ::unlinkat(folder->fd, name, AT_REMOVEDIR) == 0 ? 0 : errno);
}

void OnRename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newParent, const char* newName, unsigned int flags) {
    if (flags != 0) return Answer(req, EINVAL);
    Node* from = Find(parent);
    Node* to = Find(newParent);
    if (!from || !to) return ReplyError(req, ESTALE);
    if (Node* open = OpenNodeAt(to->fd, newName)) {
        struct stat a {}, b {};
        const bool same = ::fstatat(from->fd, name, &a, AT_SYMLINK_NOFOLLOW) == 0 &&
                          ::fstatat(to->fd, newName, &b, AT_SYMLINK_NOFOLLOW) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
        if (!same) {
            if (const int error = Hide(open, to->fd, newName)) return Answer(req, error);
        }
    }
    fuse_reply_err(req, ::renameat(from->fd, name, to->fd, newName) == 0 ? 0 : errno);
}

void OnLink(fuse_req_t req, fuse_ino_t ino, fuse_ino_t newParent, const char* newName) {
    Node* node = Find(ino);
    Node* folder = Find(newParent);
    if (!node || !folder) return ReplyError(req, ESTALE);
    if (::linkat(AT_FDCWD, Proc(*node).c_str(), folder->fd, newName, AT_SYMLINK_FOLLOW) != 0) return ReplyError(req, errno);
    ReplyEntry(req, newParent, newName);
}

void Opened(fuse_req_t req, Node* node, int fd, fuse_file_info* fi) {
    node->opens++;
    fi->fh = static_cast<uint64_t>(fd);
    fi->keep_cache = 0;
    (void)req;
}

void OnOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    Node* node = Find(ino);
    if (!node) return ReplyError(req, ESTALE);
    const int fd = ::open(Proc(*node).c_str(), (fi->flags | O_CLOEXEC) & ~(O_CREAT | O_EXCL | O_NOFOLLOW));
    if (fd < 0) return ReplyError(req, errno);
    Opened(req, node, fd, fi);
    if (fuse_reply_open(req, fi) != 0) {
        node->opens--;
        ::close(fd);
    }
}

void OnCreate(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, fuse_file_info* fi) {
    Node* folder = Find(parent);
    if (!folder) return ReplyError(req, ESTALE);
    const int fd = ::openat(folder->fd, name, (fi->flags | O_CREAT | O_CLOEXEC) & ~O_NOFOLLOW, mode);
    if (fd < 0) return ReplyError(req, errno);
    GiveToCaller(req, folder->fd, name);
    fuse_entry_param entry;
    if (const int error = LookUp(parent, name, &entry)) {
        ::close(fd);
        return ReplyError(req, error);
    }
    Opened(req, g_share.nodes[entry.ino].get(), fd, fi);
    fuse_reply_create(req, &entry, fi);
}

void OnRead(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi) {
    std::vector<char> buffer(size);
    const ssize_t n = ::pread(static_cast<int>(fi->fh), buffer.data(), size, offset);
    if (n < 0) return ReplyError(req, errno);
    fuse_reply_buf(req, buffer.data(), static_cast<size_t>(n));
}

void OnWrite(fuse_req_t req, fuse_ino_t, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    const ssize_t n = ::pwrite(static_cast<int>(fi->fh), buffer, size, offset);
    if (n < 0) return ReplyError(req, errno);
    fuse_reply_write(req, static_cast<size_t>(n));
}

void OnFlush(fuse_req_t req, fuse_ino_t, fuse_file_info*) { fuse_reply_err(req, 0); }

void OnRelease(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    ::close(static_cast<int>(fi->fh));
    if (Node* node = Find(ino); node && node != &g_share.root) {
        if (--node->opens == 0 && node->hiddenFolder >= 0) {
            ::unlinkat(node->hiddenFolder, node->hiddenName.c_str(), 0);
            ::close(node->hiddenFolder);
            node->hiddenFolder = -1;
            node->hiddenName.clear();
        }
        if (node->opens == 0 && node->lookups == 0) Forget(ino, 0);
    }
    fuse_reply_err(req, 0);
}

void OnSync(fuse_req_t req, fuse_ino_t, int dataOnly, fuse_file_info* fi) {
    const int fd = static_cast<int>(fi->fh);
    fuse_reply_err(req, (dataOnly ? ::fdatasync(fd) : ::fsync(fd)) == 0 ? 0 : errno);
}

void OnAllocate(fuse_req_t req, fuse_ino_t, int mode, off_t offset, off_t length, fuse_file_info* fi) {
    fuse_reply_err(req, ::fallocate(static_cast<int>(fi->fh), mode, offset, length) == 0 ? 0 : errno);
}

void OnAccess(fuse_req_t req, fuse_ino_t ino, int mask) {
    Node* node = Find(ino);
    if (!node) return ReplyError(req, ESTALE);
    fuse_reply_err(req, ::faccessat(AT_FDCWD, Proc(*node).c_str(), mask, AT_EACCESS) == 0 ? 0 : errno);
}

void OnStatFs(fuse_req_t req, fuse_ino_t ino) {
    Node* node = Find(ino);
    if (!node) return ReplyError(req, ESTALE);
    struct statvfs st {};
    if (::fstatvfs(node->fd, &st) != 0) return ReplyError(req, errno);
    fuse_reply_statfs(req, &st);
}

void OnOpenFolder(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    Node* node = Find(ino);
    if (!node) return ReplyError(req, ESTALE);
    const int fd = ::openat(node->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ReplyError(req, errno);
    DIR* folder = ::fdopendir(fd);
    if (!folder) {
        const int error = errno;
        ::close(fd);
        return ReplyError(req, error);
    }
    fi->fh = reinterpret_cast<uint64_t>(folder);
    if (fuse_reply_open(req, fi) != 0) ::closedir(folder);
}

void OnReadFolder(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi) {
    DIR* folder = reinterpret_cast<DIR*>(fi->fh);
    std::vector<char> buffer(size);
    size_t used = 0;
    ::seekdir(folder, offset);
    for (;;) {
        const long before = ::telldir(folder);
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (!entry) {
            if (errno && used == 0) return ReplyError(req, errno);
            break;
        }
        struct stat st {};
        // As a share that keeps no numbers for what it lists.
        st.st_ino = 0xffffffffu;
        st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        const size_t wanted = fuse_add_direntry(req, buffer.data() + used, size - used, entry->d_name, &st, ::telldir(folder));
        if (wanted > size - used) {
            ::seekdir(folder, before);
            break;
        }
        used += wanted;
    }
    fuse_reply_buf(req, buffer.data(), used);
}

void OnReleaseFolder(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    ::closedir(reinterpret_cast<DIR*>(fi->fh));
    fuse_reply_err(req, 0);
}

void OnSyncFolder(fuse_req_t req, fuse_ino_t, int, fuse_file_info* fi) {
    fuse_reply_err(req, ::fsync(::dirfd(reinterpret_cast<DIR*>(fi->fh))) == 0 ? 0 : errno);
}

int Usage() {
    std::fprintf(stderr, "usage: share_fs [--owner UID:GID] [--umask OCTAL] [--whole-seconds] <backing folder> <mount point>\n");
    return 2;
}

// The first number this mount gives: drawn, so that two mounts, or one mount and the next,
// give one file different numbers.
fuse_ino_t FirstNumber() {
    uint32_t drawn = 0;
    if (::getrandom(&drawn, sizeof drawn, 0) != sizeof drawn) drawn = static_cast<uint32_t>(::getpid()) * 2654435761u;
    return 2 + (static_cast<fuse_ino_t>(drawn % 30000u) << 16);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> places;
    mode_t shareUmask = 022;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--owner" && i + 1 < argc) {
            unsigned long uid = 0, gid = 0;
            char tail = 0;
            if (std::sscanf(argv[++i], "%lu:%lu%c", &uid, &gid, &tail) != 2 || uid > INT_MAX || gid > INT_MAX) return Usage();
            g_share.ownerSet = true;
            g_share.ownerUid = static_cast<uid_t>(uid);
            g_share.ownerGid = static_cast<gid_t>(gid);
        } else if (arg == "--umask" && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long value = std::strtoul(argv[++i], &end, 8);
            if (!end || *end || value > 0777) return Usage();
            shareUmask = static_cast<mode_t>(value);
        } else if (arg == "--whole-seconds") {
            g_share.wholeSeconds = true;
        } else if (!arg.empty() && arg[0] != '-') {
            places.push_back(arg);
        } else {
            return Usage();
        }
    }
    if (places.size() != 2) return Usage();
    // What the share makes gets the share's umask over what the caller asked.
    ::umask(shareUmask);
    g_share.root.fd = ::open(places[0].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (g_share.root.fd < 0) {
        std::fprintf(stderr, "share_fs: %s: %s\n", places[0].c_str(), std::strerror(errno));
        return 1;
    }
    g_share.next = FirstNumber();

    fuse_lowlevel_ops ops{};
    ops.init = Init;
    ops.lookup = OnLookUp;
    ops.forget = OnForget;
    ops.forget_multi = OnForgetMany;
    ops.getattr = OnGetAttr;
    ops.setattr = OnSetAttr;
    ops.readlink = OnReadLink;
    ops.mknod = OnMakeNode;
    ops.mkdir = OnMakeFolder;
    ops.unlink = OnUnlink;
    ops.rmdir = OnRemoveFolder;
    ops.symlink = OnSymLink;
    ops.rename = OnRename;
    ops.link = OnLink;
    ops.open = OnOpen;
    ops.create = OnCreate;
    ops.read = OnRead;
    ops.write = OnWrite;
    ops.flush = OnFlush;
    ops.release = OnRelease;
    ops.fsync = OnSync;
    ops.fallocate = OnAllocate;
    ops.access = OnAccess;
    ops.statfs = OnStatFs;
    ops.opendir = OnOpenFolder;
    ops.readdir = OnReadFolder;
    ops.releasedir = OnReleaseFolder;
    ops.fsyncdir = OnSyncFolder;

    // Every user of the machine may use the mount; without an owner account the kernel checks
    // rights by what the share shows.
    std::string mountOptions = "fsname=share_fs,subtype=share";
    if (::geteuid() == 0) mountOptions += ",allow_other";
    if (!g_share.ownerSet) mountOptions += ",default_permissions";
    std::vector<char*> fuseArgv = {argv[0], const_cast<char*>("-o"), mountOptions.data()};
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(fuseArgv.size()), fuseArgv.data());
    fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, nullptr);
    if (!session) return 1;
    int result = 1;
    if (fuse_set_signal_handlers(session) == 0) {
        if (fuse_session_mount(session, places[1].c_str()) == 0) {
            // An end asked for by a signal is a clean end (the loop answers with the signal's number).
            const int loop = fuse_session_loop(session);
            result = loop == 0 || loop == SIGTERM || loop == SIGINT || loop == SIGHUP ? 0 : 1;
            fuse_session_unmount(session);
        }
        fuse_remove_signal_handlers(session);
    }
    fuse_session_destroy(session);
    return result;
}
