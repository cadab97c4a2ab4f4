#include "records/db/file_copy.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "os/file_modes.h"
#include "os/file_step.h"
#include "os/regular_file.h"
#include "os/text.h"
#include "os/unique_fd.h"
#include "os/write_all.h"

namespace {

constexpr size_t kChunk = 1 << 20;

using Fd = os::UniqueFd;

bool CopyContent(int in, int out, int64_t size, CopyProgressRoutine routine, void* data) {
    if (routine && routine(size, 0, kCopyStreamSwitch, data) == kCopyCancel) return false;
    // A small file gets a buffer of its own size: records hold many small files beside one large.
    std::vector<char> buffer(static_cast<size_t>(std::clamp<int64_t>(size + 1, 4096, kChunk)));
    int64_t done = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        if (!os::WriteAll(out, buffer.data(), static_cast<size_t>(n))) return false;
        done += n;
        if (routine && routine(size, done, kCopyChunkFinished, data) == kCopyCancel) return false;
    }
}

}  // namespace

bool CopyFileWithProgress(std::u16string_view source, std::u16string_view target, CopyProgressRoutine routine,
                          void* data) {
    const std::string from = os::ToUtf8(source);
    const std::string to = os::ToUtf8(target);
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;

    const std::string temp = to + ".~copy";
    os::FileStep();
    ::unlink(temp.c_str());
    // A copy is a new file: it gets what the umask gives one (a read-only source's copy without
    // the write bits), and one that replaces a file keeps that file's access, as a save does.
    const mode_t mode = (st.st_mode & S_IWUSR) ? 0666 : 0444;
    Fd out(os::OpenRegularFile(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (out.get() < 0) return false;
    if (struct stat old {}; ::stat(to.c_str(), &old) == 0 && S_ISREG(old.st_mode) && !os::TakeAccessOf(to, out.get())) {
        ::unlink(temp.c_str());
        return false;
    }
    // Held until the copy has its name: a clean-up that can take the lock knows the copy's
    // writer is gone.
    ::flock(out.get(), LOCK_EX);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    bool ok = CopyContent(in.get(), out.get(), st.st_size, routine, data) && ::fsync(out.get()) == 0 &&
              ::futimens(out.get(), times) == 0;
    if (ok) {
        os::FileStep();
        ok = ::rename(temp.c_str(), to.c_str()) == 0;
    }
    if (!ok) ::unlink(temp.c_str());
    return out.Close() && ok;
}
