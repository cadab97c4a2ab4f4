// Leases: files a process makes in a folder, perhaps one on a network share, to tell every
// workstation that it holds something (a record it has open, the record database it writes).
// A share need not carry byte-range or whole-file locks from one workstation to another, so a
// lease says who holds it in what it holds, and its holder proves that it still runs by
// renewing it: a thread of the process writes it again every little while, which gives it a
// new modification time on the share's clock. A lease is
//   - made with O_EXCL, so of two takers only one makes it, and given the mode the umask gives
//     a new file;
//   - held with a whole-file lock beside it, which says "live" at once where locks reach;
//   - live while its holder holds its lock or the share shows it renewed within the stale time
//     (compared with the share's own clock, read from a file the judge writes there, never with
//     this machine's); stale at once when its holder was a process of this machine that ended;
//   - taken over when stale: one taker claims that very lease (a claim file named after its
//     nonce, made with O_EXCL), reads it again, removes it only while it still holds the nonce
//     that was judged stale, and then takes the lease as anyone would.
// Its text (docs/formats/share-lease.md): "hw-lease 1", "holder <pid>-<host>", "machine <name>",
// "nonce <32 hex>", "renewed <16 hex>", each on a line of its own.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace os {

inline constexpr std::string_view kLeaseFirstLine = "hw-lease 1";
inline constexpr std::string_view kLeaseHolderKey = "holder ";
inline constexpr std::string_view kLeaseMachineKey = "machine ";
// The machine's name as a lease gives it, for people: at most this many bytes of it.
inline constexpr size_t kLeaseMachineMax = 64;
inline constexpr std::string_view kLeaseNonceKey = "nonce ";
inline constexpr std::string_view kLeaseRenewedKey = "renewed ";
inline constexpr size_t kLeaseNonceDigits = 32;
inline constexpr size_t kLeaseRenewedDigits = 16;
// A lease file is never longer than this; a longer one is no lease.
inline constexpr size_t kLeaseMaxBytes = 256;
// "<lease>.claim-<nonce>": a taker's claim on a stale lease.
inline constexpr std::string_view kLeaseClaimInfix = ".claim-";
// "<lease>.probe~<pid>-<host>": a judge's reading of the share's clock, removed at once.
inline constexpr std::string_view kLeaseProbeInfix = ".probe~";

// How often a held lease is renewed, and how long a lease of another workstation may go
// unrenewed before it is stale. The stale time leaves room for a share that shows a change
// through another mount only some seconds later.
struct LeaseTimes {
    std::chrono::milliseconds renewEvery{5000};
    std::chrono::milliseconds staleAfter{60000};
};
LeaseTimes GetLeaseTimes();
// Tests shorten them.
void SetLeaseTimes(const LeaseTimes& times);

// What a look at a lease found.
struct LeaseLook {
    enum class State {
        kNone,         // no lease of that name
        kThisProcess,  // held by this very process (by a HeldLease of it)
        kLive,         // held by a process that runs, here or on a workstation that renews it
        kStale,        // its holder ended, or it was not renewed within the stale time
        kUnknown,      // cannot be told (not readable): taken as live
    };
    State state = State::kNone;
    std::string holder;   // "<pid>-<host>" as the lease names it; empty when it names none
    std::string machine;  // the holder's machine name, for people
    std::string nonce;
    std::string why;     // for kUnknown, and for kStale: why it is stale
};
// Looks at the lease `name` of the open folder `dir`.
LeaseLook LookAtLease(int dir, const std::string& name);

// A lease this process holds, renewed by a thread of the process while it is held.
class HeldLease {
public:
    enum class Take { kTaken, kBusy, kFailed };
    HeldLease() = default;
    ~HeldLease() { Release(); }
    HeldLease(const HeldLease&) = delete;
    HeldLease& operator=(const HeldLease&) = delete;

    // Tries once to take the lease `name` in `folder`: made, or, where a stale one stands,
    // taken over. kBusy when another holds it (its holder goes to `holder`); kFailed when
    // it cannot be made (`why` says why, with the system's words). The holder is told as
    // "<machine name> (<pid>-<host>)".
    Take TryTake(const std::filesystem::path& folder, const std::string& name, std::string* holder = nullptr,
                 std::string* why = nullptr);
    // The same in the open folder `dir` (`folder` names it in words), which the lease keeps
    // open as its own: it follows the folder wherever the folder is renamed.
    Take TryTakeIn(int dir, const std::filesystem::path& folder, const std::string& name, std::string* holder = nullptr,
                   std::string* why = nullptr);
    // Removes the lease while it is still this one (closed first: a share keeps a removed
    // file that is open under a hidden name).
    void Release();
    bool Held() const { return id_ != 0; }
    // False once the lease was found taken from this holder at a renewal.
    bool StillOurs() const;
    // With `remake`, a lease found gone at a renewal is made again (a record still open).
    void RemakeWhenLost(bool remake);
    const std::filesystem::path& Path() const { return path_; }

private:
    int id_ = 0;  // in the renewal thread's list; 0 when not held
    std::filesystem::path path_;
};

// Called (on the renewal thread) with the path of a lease this process held that was found
// taken from it: its holder was judged gone while it still ran.
void SetLeaseLostListener(std::function<void(const std::filesystem::path& lease)> listener);

}  // namespace os
