// Folders opened once and their entries reached from there by plain names, so that a folder
// renamed or replaced by a link meanwhile cannot lead a walk somewhere else, and what is
// mounted inside a folder is told from the folder's own file system.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace os {

// The folder as it is configured (a link in its own path is the user's choice), opened for
// listing and for reaching its entries; -1 with errno otherwise.
int OpenFolder(const std::filesystem::path& folder);

// The entry `name` of the open folder `dir` as a folder of its own, never through a link:
// -1 with errno when it is a link (ELOOP), no folder (ENOTDIR) or cannot be opened.
int OpenSubfolder(int dir, const std::string& name);

// The mount a file or folder lies on. Two bind mounts of one file system are two mounts: the
// kernel's mount id tells them apart; where the kernel gives none, the file system's device
// stands for it (and a bind mount then passes for the file system it shows).
struct Mount {
    dev_t device = 0;
    uint64_t id = 0;  // 0: the kernel did not say
    bool operator==(const Mount&) const = default;
};

// The mount of what `fd` holds (a descriptor opened with O_PATH included); false when it
// cannot be read.
bool MountOf(int fd, Mount& out);

// Whether what `fd` holds lies on `mount`: the one test every walk that changes or removes
// what it finds makes before it acts on an entry or goes into a folder, so that nothing
// mounted inside (a bind mount of a folder of the same file system included) is touched.
bool OnMount(int fd, const Mount& mount);

// OpenSubfolder, and only a folder on the mount of `dir` itself: -1 with errno EXDEV for a
// folder mounted there (it is another folder's).
int OpenSubfolderOnItsMount(int dir, const std::string& name);

// Whether the file system type `type` (statfs's f_type) is a network share's.
bool IsNetworkFileSystem(long type);

// Whether the file system what `fd` holds lies on keeps a file's inode number for as long as the
// file exists. A network share's client or a file system in user space may number a file anew
// once the kernel drops it from its caches, which can happen at any moment; a local disk keeps
// them. False when it cannot be told.
bool KeepsInodeNumbers(int fd);

}  // namespace os
