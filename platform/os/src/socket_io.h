// Byte-exact sends and receives on stream sockets, shared by the socket users of this target.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

namespace os::socket_io {

// send may take only part of the buffer, so the loop carries on from b. A false result can mean
// that some bytes are already out. MSG_NOSIGNAL turns a closed peer into an error instead of a
// SIGPIPE.
inline bool FullWrite(int fd, const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    while (n) {
        ssize_t r = send(fd, b, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        b += r, n -= static_cast<size_t>(r);
    }
    return true;
}

inline bool FullRead(int fd, void* p, size_t n) {
    auto* b = static_cast<uint8_t*>(p);
    while (n) {
        ssize_t r = recv(fd, b, n, 0);
        if (r < 0 && errno == EINTR) continue;
        // Zero is the peer's orderly close, a failure here because bytes are still owed. An
        // expired timeout ends here too.
        if (r <= 0) return false;
        b += r, n -= static_cast<size_t>(r);
    }
    return true;
}

inline void SetTimeouts(int fd, int ms) {
    // 1500 ms becomes 1 s and 500000 us; a timeout of 0 means no limit.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

inline bool SocketAddress(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string s = path.string();
    // The length must leave room for the terminating NUL, which is copied along.
    if (s.empty() || s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

}  // namespace os::socket_io
