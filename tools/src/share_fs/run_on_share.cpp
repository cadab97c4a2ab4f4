// run_on_share: runs a test binary with its temporary folders on a share_fs mount, so that the
// record-folder suites run on a folder as a network share shows it (no locks between mounts,
// its own inode numbers, no RENAME_NOREPLACE, readlink refused, the share's umask 022).
//
//   run_on_share <test binary> [arguments...]
//
// GoogleTest's TempDir() (the suites' temporary folders) and os_testing::TempFolder follow
// TEST_TMPDIR, which is set to the mount. Exits with the binary's exit code; with 77 (a skip for
// CTest) where no share can be mounted here, saying why.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "os_testing/share_mounts.h"

namespace {

constexpr int kSkipped = 77;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: run_on_share <test binary> [arguments...]\n");
        return 2;
    }
    // This program lies beside share_fs.
    if (!std::getenv("HW_SHARE_FS")) {
        const std::string beside = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "share_fs").string();
        ::setenv("HW_SHARE_FS", beside.c_str(), 1);
    }
    if (const std::string why = os_testing::WhyNoShareMount(); !why.empty()) {
        std::printf("skipped: %s\n", why.c_str());
        return kSkipped;
    }
    char pattern[] = "/tmp/hwshareXXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const std::filesystem::path root = pattern;
    std::filesystem::create_directory(root / "backing");
    std::filesystem::create_directory(root / "share");
    ::chmod(root.c_str(), 0755);
    ::chmod((root / "backing").c_str(), 0777 | S_ISVTX);
    int code = 1;
    {
        os_testing::ShareMount mount;
        if (const std::string why = mount.Mount(root / "backing", root / "share", {}); !why.empty()) {
            std::printf("skipped: %s\n", why.c_str());
            code = kSkipped;
        } else {
            const std::string tmp = (root / "share").string() + "/";
            ::setenv("TEST_TMPDIR", tmp.c_str(), 1);
            std::printf("temporary folders on %s (share_fs)\n", tmp.c_str());
            std::fflush(stdout);
            const pid_t pid = ::fork();
            if (pid == 0) {
                // Ended with this program (CTest's time limit ends this one), so that the
                // mount it is in can go.
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                ::execv(argv[1], argv + 1);
                std::perror(argv[1]);
                ::_exit(127);
            }
            int status = 0;
            while (pid > 0 && ::waitpid(pid, &status, 0) < 0) {
            }
            code = pid < 0 ? 1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (!mount.Unmount()) {
            std::fprintf(stderr, "run_on_share: share_fs did not end cleanly\n");
            if (code == 0) code = 1;
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return code;
}
