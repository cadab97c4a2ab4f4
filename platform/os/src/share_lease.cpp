#include "os/share_lease.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "os/file_modes.h"
#include "os/open_folder.h"
#include "os/process_tag.h"
#include "os/regular_file.h"
#include "os/unique_fd.h"

namespace os {

namespace {

namespace fs = std::filesystem;

std::string ErrorText(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string Hex(uint64_t value, size_t digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(digits, '0');
    for (size_t i = 0; i < digits; ++i) text[i] = kHex[(value >> (4 * (digits - 1 - i))) & 0xF];
    return text;
}

bool IsHex(std::string_view s, size_t digits) {
    if (s.size() != digits) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string NewNonce() {
    uint64_t words[2] = {};
    size_t got = 0;
    auto* bytes = reinterpret_cast<uint8_t*>(words);
    while (got < sizeof words) {
        const ssize_t n = ::getrandom(bytes + got, sizeof words - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got < sizeof words) {
        // No random source: what tells this call from every other here and elsewhere.
        words[0] ^= static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
        words[1] ^= std::hash<std::string>{}(ProcessTag()) + reinterpret_cast<uintptr_t>(&got);
    }
    return Hex(words[0], 16) + Hex(words[1], 16);
}

// This machine's name as a lease gives it: printable, without line ends, bounded.
const std::string& MachineName() {
    static const std::string name = [] {
        char raw[256] = {};
        std::string text = ::gethostname(raw, sizeof raw - 1) == 0 ? raw : "";
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        if (text.size() > kLeaseMachineMax) text.resize(kLeaseMachineMax);
        return text;
    }();
    return name;
}

std::string LeaseText(const std::string& holder, const std::string& nonce, uint64_t renewed) {
    return std::string(kLeaseFirstLine) + "\n" + std::string(kLeaseHolderKey) + holder + "\n" +
           std::string(kLeaseMachineKey) + MachineName() + "\n" + std::string(kLeaseNonceKey) + nonce + "\n" +
           std::string(kLeaseRenewedKey) + Hex(renewed, kLeaseRenewedDigits) + "\n";
}

struct Parsed {
    std::string holder, machine, nonce;
};

// The holder and nonce of a lease's text; false when it is no lease text (one cut short by a
// crash while it was written, say).
bool ParseLease(std::string_view text, Parsed& out) {
    std::string_view lines[5];
    for (auto& line : lines) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos) return false;
        line = text.substr(0, end);
        text.remove_prefix(end + 1);
    }
    if (!text.empty() || lines[0] != kLeaseFirstLine || !lines[1].starts_with(kLeaseHolderKey) ||
        !lines[2].starts_with(kLeaseMachineKey) || !lines[3].starts_with(kLeaseNonceKey) ||
        !lines[4].starts_with(kLeaseRenewedKey))
        return false;
    const std::string_view holder = lines[1].substr(kLeaseHolderKey.size());
    const std::string_view machine = lines[2].substr(kLeaseMachineKey.size());
    const std::string_view nonce = lines[3].substr(kLeaseNonceKey.size());
    if (!WriterOf(holder) || machine.size() > kLeaseMachineMax || !IsHex(nonce, kLeaseNonceDigits) ||
        !IsHex(lines[4].substr(kLeaseRenewedKey.size()), kLeaseRenewedDigits))
        return false;
    out.holder = holder;
    out.machine = machine;
    out.nonce = nonce;
    return true;
}

// Reads the lease open as `fd` from its start.
bool ReadLease(int fd, Parsed& out) {
    std::string text;
    if (::lseek(fd, 0, SEEK_SET) != 0 || !ReadSmallRegularFile(fd, kLeaseMaxBytes, text) || text.size() > kLeaseMaxBytes)
        return false;
    return ParseLease(text, out);
}

// Not synced: a lease is about the moment, not about a crash of the machine, and a sync at
// every take of the record database's lease would cost the local disk's journal each time.
// A share's client sends what was written when the file is closed (a renewal writes through a
// descriptor of its own and closes it); until then a lease it shows empty is a fresh one, live.
bool WriteWhole(int fd, const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = ::pwrite(fd, text.data() + at, text.size() - at, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

// Never destroyed: the renewal thread reads them until the process's end stops it.
struct Times {
    std::mutex lock;
    LeaseTimes times;
};
Times& TheTimes() {
    static Times* times = new Times;
    return *times;
}

// ---- the renewal thread and the leases this process holds ----

struct Entry {
    fs::path folder;
    UniqueFd dir;
    std::string name;
    std::string nonce;
    uint64_t renewed = 0;
    UniqueFd fd;  // held open with the lock beside the lease
    bool lost = false;
    bool remake = false;
};

class Registry {
public:
    int Add(std::unique_ptr<Entry> entry) {
        std::lock_guard lock(mutex_);
        const int id = ++last_;
        entries_[id] = std::move(entry);
        if (!thread_.joinable() && !stopped_) {
            thread_ = std::thread([this] { Run(); });
            // Stopped at the process's end before what it reads (the process's tag, made
            // before the first lease) is gone.
            std::atexit(StopAtExit);
        }
        return id;
    }
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    }
    std::unique_ptr<Entry> Remove(int id) {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(id);
        if (it == entries_.end()) return nullptr;
        std::unique_ptr<Entry> entry = std::move(it->second);
        entries_.erase(it);
        return entry;
    }
    bool HasNonce(const std::string& nonce) {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : entries_)
            if (entry->nonce == nonce) return true;
        return false;
    }
    bool Lost(int id) {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(id);
        return it == entries_.end() || it->second->lost;
    }
    void SetRemake(int id, bool remake) {
        std::lock_guard lock(mutex_);
        if (const auto it = entries_.find(id); it != entries_.end()) it->second->remake = remake;
    }
    void SetListener(std::function<void(const fs::path&)> listener) {
        std::lock_guard lock(mutex_);
        listener_ = std::move(listener);
    }

private:
    static void StopAtExit();

    // Runs until the process's end.
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait_for(lock, GetLeaseTimes().renewEvery, [this] { return stopped_; });
            if (stopped_) return;
            std::vector<fs::path> lost;
            for (auto& [id, entry] : entries_)
                if (Renew(*entry)) lost.push_back(entry->folder / entry->name);
            if (!lost.empty() && listener_) {
                auto listener = listener_;
                lock.unlock();
                for (const auto& path : lost) listener(path);
                lock.lock();
            }
        }
    }

    // Writes the lease again while it is still this holder's; true when it was found lost
    // just now (told once).
    static bool Renew(Entry& entry) {
        if (entry.lost && !entry.remake) return false;
        UniqueFd fd(::openat(entry.dir.get(), entry.name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        Parsed now;
        if (fd.ok() && ReadLease(fd.get(), now) && now.nonce == entry.nonce) {
            ++entry.renewed;
            WriteWhole(fd.get(), LeaseText(ProcessTag(), entry.nonce, entry.renewed));
            return false;
        }
        const bool toldBefore = entry.lost;
        entry.lost = true;
        if (entry.remake && !fd.ok() && errno == ENOENT) {
            // A record still open whose lease was taken for a gone holder's: made again.
            const std::string text = LeaseText(ProcessTag(), entry.nonce, 0);
            const mode_t mode = NewFileMode();
            UniqueFd made(::openat(entry.dir.get(), entry.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (made.ok()) {
                entry.renewed = 0;
                if (WriteWhole(made.get(), text)) {
                    ::fchmod(made.get(), mode);
                    ::flock(made.get(), LOCK_SH | LOCK_NB);
                    entry.fd.Reset(made.release());
                    entry.lost = false;
                }
            }
        }
        return !toldBefore;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    bool stopped_ = false;
    int last_ = 0;
    std::map<int, std::unique_ptr<Entry>> entries_;
    std::function<void(const fs::path&)> listener_;
};

// The registry of this process: a child of a fork starts one of its own (the parent's thread
// is not in it, and its lock may have been held at the fork).
Registry& TheRegistry() {
    static Registry* registry = nullptr;
    static pid_t owner = 0;
    static std::mutex made;
    std::lock_guard lock(made);
    if (!registry || owner != ::getpid()) {
        registry = new Registry;
        owner = ::getpid();
    }
    return *registry;
}

void Registry::StopAtExit() {
    // Only this process's own (a forked child that ends with exit() started its own).
    TheRegistry().Stop();
}

// The share's clock now, as the modification time of a file this process writes beside the
// lease `name` (removed at once); false when no such file can be written.
bool ShareNow(int dir, const std::string& name, struct timespec& now) {
    const std::string probe = name + std::string(kLeaseProbeInfix) + ProcessTag();
    UniqueFd fd(::openat(dir, probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.ok()) return false;
    struct stat st {};
    const bool read = ::write(fd.get(), "t", 1) == 1 && ::fsync(fd.get()) == 0 && ::fstat(fd.get(), &st) == 0;
    fd.Close();
    ::unlinkat(dir, probe.c_str(), 0);
    now = st.st_mtim;
    return read;
}

double Seconds(const struct timespec& t) { return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9; }

// Takes over the stale lease `name` whose nonce was `nonce` (empty: its text was no lease's):
// claimed by one taker, removed only while it is still that lease. False when another taker
// has it claimed.
bool TakeOver(int dir, const std::string& name, const std::string& nonce) {
    const std::string claim = name + std::string(kLeaseClaimInfix) + (nonce.empty() ? std::string("none") : nonce);
    const std::string text = LeaseText(ProcessTag(), NewNonce(), 0);
    const mode_t mode = NewFileMode();
    UniqueFd claimed(::openat(dir, claim.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!claimed.ok()) {
        if (errno != EEXIST) return false;
        // A claim left by a taker that ended part-way is itself stale once not renewed.
        const LeaseLook look = LookAtLease(dir, claim);
        if (look.state != LeaseLook::State::kStale) return false;
        ::unlinkat(dir, claim.c_str(), 0);
        claimed.Reset(::openat(dir, claim.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!claimed.ok()) return false;
    }
    WriteWhole(claimed.get(), text);
    ::fchmod(claimed.get(), mode);
    UniqueFd lease(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    Parsed now;
    const bool parsed = lease.ok() && ReadLease(lease.get(), now);
    const bool same = lease.ok() && (nonce.empty() ? !parsed : parsed && now.nonce == nonce);
    lease.Reset();
    if (same) ::unlinkat(dir, name.c_str(), 0);
    claimed.Reset();
    ::unlinkat(dir, claim.c_str(), 0);
    return true;
}

}  // namespace

LeaseTimes GetLeaseTimes() {
    std::lock_guard lock(TheTimes().lock);
    return TheTimes().times;
}

void SetLeaseTimes(const LeaseTimes& times) {
    std::lock_guard lock(TheTimes().lock);
    TheTimes().times = times;
}

LeaseLook LookAtLease(int dir, const std::string& name) {
    using State = LeaseLook::State;
    LeaseLook look;
    UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.ok()) {
        if (errno == ENOENT) return look;
        look.state = State::kUnknown;
        look.why = ErrorText(errno);
        return look;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        look.state = State::kUnknown;
        look.why = "it is no plain file";
        return look;
    }
    Parsed parsed;
    if (ReadLease(fd.get(), parsed)) {
        look.holder = parsed.holder;
        look.machine = parsed.machine;
        look.nonce = parsed.nonce;
        switch (*WriterOf(parsed.holder)) {
            case Writer::kThisProcess:
                if (TheRegistry().HasNonce(parsed.nonce)) {
                    look.state = State::kThisProcess;
                } else {
                    look.state = State::kStale;
                    look.why = "an earlier process of this number made it";
                }
                return look;
            case Writer::kRunning:
                // Its process id may have been given to another process since the holder
                // ended: it is live by its lock or its renewals, as another workstation's.
                break;
            case Writer::kGone:
                look.state = State::kStale;
                look.why = "its holder, a process of this workstation, has ended";
                return look;
            case Writer::kUnknown:
                break;
        }
    }
    // Another workstation's, one of a process here that runs (or a lease cut short while
    // written): a lock refused says it is held; otherwise its last renewal, by the share's clock.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            look.state = State::kLive;
            return look;
        }
    } else {
        ::flock(fd.get(), LOCK_UN);
    }
    struct timespec now {};
    if (::fstat(fd.get(), &st) != 0 || !ShareNow(dir, name, now)) {
        look.state = State::kUnknown;
        look.why = "the share's clock cannot be read here (" + ErrorText(errno) + ")";
        return look;
    }
    const double age = Seconds(now) - Seconds(st.st_mtim);
    const double stale = std::chrono::duration<double>(GetLeaseTimes().staleAfter).count();
    if (age < stale) {
        look.state = State::kLive;
        return look;
    }
    look.state = State::kStale;
    look.why = "not renewed for " + std::to_string(static_cast<long long>(age)) + " s";
    return look;
}

HeldLease::Take HeldLease::TryTake(const fs::path& folder, const std::string& name, std::string* holder, std::string* why) {
    const UniqueFd dir(OpenFolder(folder));
    if (dir.ok()) return TryTakeIn(dir.get(), folder, name, holder, why);
    Release();
    if (why) *why = folder.string() + ": " + ErrorText(errno);
    return Take::kFailed;
}

HeldLease::Take HeldLease::TryTakeIn(int folderFd, const fs::path& folder, const std::string& name, std::string* holder,
                                     std::string* why) {
    Release();
    UniqueFd dir(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    if (!dir.ok()) {
        if (why) *why = folder.string() + ": " + ErrorText(errno);
        return Take::kFailed;
    }
    // Made ready before the lease is: a lease cut short before it holds its text tells no
    // holder, and is judged by its time alone, as another workstation's, for the whole stale time.
    const std::string nonce = NewNonce();
    const std::string text = LeaseText(ProcessTag(), nonce, 0);
    const mode_t mode = NewFileMode();
    for (int round = 0; round < 3; ++round) {
        UniqueFd fd(::openat(dir.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd.ok()) {
            auto entry = std::make_unique<Entry>();
            entry->nonce = nonce;
            // The mode the umask gives a new file, whatever a share's own umask made of it.
            const bool made = WriteWhole(fd.get(), text) && ::fchmod(fd.get(), mode) == 0;
            if (!made) {
                const int error = errno;
                fd.Reset();
                ::unlinkat(dir.get(), name.c_str(), 0);
                if (why) *why = (folder / name).string() + ": " + ErrorText(error);
                errno = error;
                return Take::kFailed;
            }
            // The lock beside the lease: where locks reach, a judge knows at once it is held.
            ::flock(fd.get(), LOCK_SH | LOCK_NB);
            entry->fd.Reset(fd.release());
            entry->dir.Reset(dir.release());
            entry->name = name;
            entry->folder = folder;
            id_ = TheRegistry().Add(std::move(entry));
            path_ = folder / name;
            return Take::kTaken;
        }
        if (errno != EEXIST) {
            if (why) *why = (folder / name).string() + ": " + ErrorText(errno);
            return Take::kFailed;
        }
        const LeaseLook look = LookAtLease(dir.get(), name);
        if (look.state == LeaseLook::State::kNone) continue;
        if (look.state != LeaseLook::State::kStale || !TakeOver(dir.get(), name, look.nonce)) {
            if (holder) *holder = look.holder.empty() ? std::string("?") : look.machine + " (" + look.holder + ")";
            if (why) *why = look.why;
            return Take::kBusy;
        }
    }
    if (holder) *holder = "?";
    return Take::kBusy;
}

void HeldLease::Release() {
    if (!id_) return;
    std::unique_ptr<Entry> entry = TheRegistry().Remove(id_);
    id_ = 0;
    path_.clear();
    if (!entry) return;
    UniqueFd fd(::openat(entry->dir.get(), entry->name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    Parsed now;
    const bool ours = fd.ok() && ReadLease(fd.get(), now) && now.nonce == entry->nonce;
    fd.Reset();
    entry->fd.Reset();
    if (ours) ::unlinkat(entry->dir.get(), entry->name.c_str(), 0);
}

bool HeldLease::StillOurs() const { return id_ != 0 && !TheRegistry().Lost(id_); }

void HeldLease::RemakeWhenLost(bool remake) {
    if (id_) TheRegistry().SetRemake(id_, remake);
}

void SetLeaseLostListener(std::function<void(const fs::path& lease)> listener) {
    TheRegistry().SetListener(std::move(listener));
}

}  // namespace os
