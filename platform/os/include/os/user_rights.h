// Whether the user may work on whole disks: the administrator test of the card library.
#pragma once

#include <string>
#include <vector>

namespace os {

// True for root, or when the user may read and write at least one of `diskDevices` (a member
// of the group that owns the disks, or given access to them).
bool MayUseRawDisks(const std::vector<std::string>& diskDevices);
// The same over the whole disks of this system (/sys/block).
bool MayUseRawDisks();

}  // namespace os
