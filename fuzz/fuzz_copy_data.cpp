// What another process sends the running program over its channel, read as the main window
// reads it: the input is the byte stream a peer writes to the channel's socket before it
// closes. An open-files frame (kind 1) is read as its packet; a GDT path (kinds 2 and 3) as
// the copy-data path, handed to the data-interface manager as the main window hands it.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_gdt_support.h"
#include "fuzz_scratch.h"
#include "os/ipc_channel.h"
#include "os/open_files_packet.h"
#include "shell/ui/copy_data.h"

namespace {

bool Handle(fuzz::GdtManager& m, const os::ipc::Frame& frame) {
    if (frame.kind == 1) return os::ParseOpenFilesPacket(frame.bytes).has_value();
    if (frame.kind != 2 && frame.kind != 3) return false;
    const auto path = shell::PathFromCopyData(frame.bytes);
    if (!path) return false;
    if (path->size() > frame.bytes.size() / 2 || path->find(u'\0') != std::u16string::npos) std::abort();
    return m.manager.OnHandedOverPath(frame.kind, *path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536 || fuzz::Scratch().empty()) return 0;
    static os::ipc::Listener* listener = [] {
        auto* l = new os::ipc::Listener;
        if (!l->Open(fuzz::Scratch() / "channel")) return static_cast<os::ipc::Listener*>(nullptr);
        return l;
    }();
    if (!listener) return 0;
    static fuzz::GdtManager m(false);
    m.view.fate = card::GdtRequestFate::Dropped;
    m.settings.flags = DataInterfaceSettings::kGdtEnabled;
    m.settings.gdt.flag = card::CTQDataInterfaceManager::kModeCommandLine;

    os::UniqueFd peer(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (fuzz::Scratch() / "channel").string();
    if (!peer.ok() || path.size() >= sizeof addr.sun_path) return 0;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (connect(peer.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 0;
    size_t sent = 0;
    while (sent < size) {
        const ssize_t r = send(peer.get(), data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (r <= 0) break;
        sent += static_cast<size_t>(r);
    }
    shutdown(peer.get(), SHUT_WR);
    listener->ServeOne([](const os::ipc::Frame& frame) { return Handle(m, frame); }, 100);
    return 0;
}
