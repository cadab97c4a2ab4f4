// Writers' marks (os::ProcessTag) of the kinds a file left in a shared folder may carry.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <string>

#include "os/process_tag.h"
#include "os_testing/ended_pid.h"

namespace os_testing {

// The machine mark of another workstation that shares a folder with this one: this machine's
// with its digits turned around (one digit changed if that gives the same).
inline std::string OtherHostTag() {
    std::string other = os::HostTag();
    std::reverse(other.begin(), other.end());
    if (other == os::HostTag()) other[0] = other[0] == 'a' ? 'b' : 'a';
    return other;
}

struct WriterTags {
    pid_t endedPid = EndedPid();
    std::string ended = os::ProcessTag(endedPid);        // a process of this machine that ended
    std::string own = os::ProcessTag();                  // this process
    std::string running = os::ProcessTag(::getppid());  // another process here that runs
    // Another workstation's process, with the id of one that ended here.
    std::string otherMachine = os::ProcessTag(endedPid, OtherHostTag());
};

}  // namespace os_testing
