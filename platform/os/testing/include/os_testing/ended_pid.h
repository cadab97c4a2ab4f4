// The id of a process that has ended and been reaped: the writer of a temporary file that
// an interrupted save left.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

namespace os_testing {

inline pid_t EndedPid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

}  // namespace os_testing
