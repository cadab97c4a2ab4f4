// A lease file as another workstation may have left it on a share (os/share_lease.h): judged,
// then taken over when stale, on arbitrary bytes. The judge never takes a lease it cannot read
// for this process's own, and a take leaves a lease this process holds and can give back.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "fuzz_scratch.h"
#include "os/open_folder.h"
#include "os/share_lease.h"
#include "os/unique_fd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::filesystem::path folder = fuzz::Scratch() / "lease";
    if (!fuzz::FreshFolder(folder) || !fuzz::WriteNewFile(folder / "db-lease", {data, size})) return 0;
    const os::UniqueFd dir(os::OpenFolder(folder));
    if (!dir.ok()) return 0;
    const os::LeaseLook look = os::LookAtLease(dir.get(), "db-lease");
    if (look.state == os::LeaseLook::State::kThisProcess || look.state == os::LeaseLook::State::kNone) std::abort();
    if (look.state == os::LeaseLook::State::kUnknown) return 0;  // the share's clock unreadable here
    os::HeldLease lease;
    const os::HeldLease::Take take = lease.TryTake(folder, "db-lease");
    // A live lease (a fresh file of another holder, or of none that can be read) is never
    // taken; a stale one is, and is then this process's until given back.
    if (look.state == os::LeaseLook::State::kLive && take != os::HeldLease::Take::kBusy) std::abort();
    if (look.state == os::LeaseLook::State::kStale && take != os::HeldLease::Take::kTaken) std::abort();
    if (take == os::HeldLease::Take::kTaken) {
        if (os::LookAtLease(dir.get(), "db-lease").state != os::LeaseLook::State::kThisProcess) std::abort();
        lease.Release();
        if (std::filesystem::exists(folder / "db-lease")) std::abort();
    }
    return 0;
}
