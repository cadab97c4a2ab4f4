// The engine's file layer for a database that workstations share over a network share, which
// need not carry the engine's byte-range locks from one workstation to another: each
// connection takes, before any lock of the engine's own, the database's lease ("<file>-lease",
// os/share_lease.h), one holder at a time, whether it reads or writes, so that no
// workstation reads a page another writes or takes another's live journal for a crashed one's.
// The connections of one process share the lease (their own locks, which hold within a
// machine, keep them apart), and it goes when the last of them lets go.
#pragma once

#include <string>

namespace sqlite_detail {

// The engine set up for the program's use, once, before its first connection of any kind.
void StartEngine();

// The name of the file layer, registered on first use.
const char* LeaseVfsName();

// The holder named by the lease of the database `path` when a connection last found it taken
// ("<pid>-<host>"); empty when none did.
std::string LeaseHolderOf(const std::string& path);

}  // namespace sqlite_detail
