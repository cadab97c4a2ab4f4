// Requests another instance sends over the channel: the input is the byte stream a peer
// writes before it closes; frames are read from it until the reader refuses or it ends.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "os/ipc_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
    // What does not fit the socket's buffer is dropped, as from a peer that gave up.
    size_t sent = 0;
    while (sent < size) {
        const ssize_t r = send(pair[1], data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (r <= 0) break;
        sent += static_cast<size_t>(r);
    }
    shutdown(pair[1], SHUT_WR);
    os::ipc::Frame frame;
    size_t consumed = 0;
    while (os::ipc::ReadFrame(pair[0], frame, 100) == os::ipc::ReadStatus::Ok) {
        if (frame.bytes.size() > os::ipc::kMaxFrameBytes) std::abort();
        consumed += os::ipc::kFrameHeaderBytes + frame.bytes.size();
        if (consumed > sent) std::abort();
    }
    close(pair[0]);
    close(pair[1]);
    return 0;
}
