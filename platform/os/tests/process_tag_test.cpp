// The machine part of the writer's mark: what tells the workstations that share a folder
// apart when the machine id cannot (missing in a container, the same on machines made from
// one image), and the PID namespaces of one machine.
#include "os/process_tag.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "os_testing/forked_child.h"
#include "os_testing/odd_entries.h"
#include "os_testing/sanitized.h"
#include "os_testing/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Workstations with no machine id and one host name, each with a program folder of its own:
// each keeps an id of its own there, so their tags differ, and each keeps its tag. Where no
// id can be kept, or the id file holds none, no two tags are alike.
TEST(HostTag, WorkstationsWithoutAMachineIdAreToldApartByTheIdEachKeeps) {
    os_testing::TempFolder a, b, damaged;
    std::ofstream(damaged.path / os::kWorkstationIdFileName) << "";
    os::HostFacts facts = os::ThisHostsFacts();
    facts.machineId.clear();
    facts.hostName = "workstation";
    const auto tagIn = [&](const fs::path& folder) {
        facts.idFolder = folder;
        return os::MakeHostTag(facts);
    };
    const std::string inA = tagIn(a.path);
    EXPECT_EQ(inA.size(), 12u);
    EXPECT_EQ(tagIn(a.path), inA) << "the id is kept";
    EXPECT_NE(tagIn(b.path), inA);
    EXPECT_NE(tagIn(damaged.path), tagIn(damaged.path)) << "a damaged id is no id";
    EXPECT_NE(tagIn(damaged.path), inA);
    EXPECT_EQ(os_testing::ReadWholeFile(damaged.path / os::kWorkstationIdFileName), "") << "and it is left as it was";
    const fs::path none = a.path / "missing";
    EXPECT_NE(tagIn(none), tagIn(none)) << "an id that cannot be kept";
    EXPECT_NE(tagIn(none), inA);
    facts.pidNamespace.clear();
    EXPECT_NE(tagIn(a.path), inA) << "process ids of an unknown namespace";
    EXPECT_NE(tagIn(a.path), tagIn(a.path));
}

// Process ids mean nothing outside their PID namespace: a process of another one on this
// machine, with this program folder, has another tag.
TEST(HostTag, AnotherPidNamespaceHasATagOfItsOwn) {
    const std::string here = os::HostTag();
    os_testing::ForkedChild child([] {
        if (::unshare(CLONE_NEWPID) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) {
            os_testing::ForkedChild::Report("skip");
            return 0;
        }
        // The first process made now is the new namespace's first.
        os_testing::ForkedChild inside([] {
            os_testing::ForkedChild::Report(os::MakeHostTag(os::ThisHostsFacts()));
            return 0;
        });
        const bool ended = os_testing::EndedWith(inside.Wait(std::chrono::seconds(30)), 0);
        os_testing::ForkedChild::Report(ended ? inside.Report() : "");
        return ended ? 0 : 1;
    });
    ASSERT_TRUE(os_testing::EndedWith(child.Wait(std::chrono::seconds(60)), 0));
    const std::string there = child.Report();
    if (there == "skip") GTEST_SKIP() << "no PID namespace may be made here";
    EXPECT_EQ(there.size(), 12u);
    EXPECT_NE(there, here);
    EXPECT_EQ(os::MakeHostTag(os::ThisHostsFacts()), here) << "and this one's is the same each time";
}

// Starts of one program folder at once, as many as come: every one keeps the id linked
// first, so each has the tag the others have, and the id file holds that id.
TEST(HostTag, StartsAtOnceKeepOneId) {
    constexpr int kRounds = 20, kStarts = 4;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        os_testing::TempFolder folder;
        os::HostFacts facts = os::ThisHostsFacts();
        facts.idFolder = folder.path;
        int go[2];
        ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
        std::vector<std::unique_ptr<os_testing::ForkedChild>> starts;
        for (int i = 0; i < kStarts; ++i)
            starts.push_back(std::make_unique<os_testing::ForkedChild>([&] {
                ::close(go[1]);
                char c;
                (void)::read(go[0], &c, 1);  // all at once, when the parent closes its end
                os_testing::ForkedChild::Report(os::MakeHostTag(facts));
                return 0;
            }));
        ::close(go[0]);
        ::close(go[1]);
        std::set<std::string> tags;
        for (auto& start : starts) {
            ASSERT_TRUE(os_testing::EndedWith(start->Wait(std::chrono::seconds(30)), 0));
            tags.insert(start->Report());
        }
        EXPECT_EQ(tags.size(), 1u);
        EXPECT_EQ(os::MakeHostTag(facts), *tags.begin()) << "the id kept is the one they took";
    }
}

// Bytes this process has read so far (its reads of files, pipes and devices).
uint64_t BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// An id file someone put in place that is no id: the tag is made without waiting and without
// reading more than an id's line, a tag of its own each time, the file is left as it was, and
// the problem is told for the log.
TEST(HostTag, AnIdFileThatHoldsNoIdIsNeitherWaitedOnNorReadBeyondALine) {
    const std::string tooLong(1 << 20, 'a');
    const struct {
        const char* what;
        std::function<bool(const fs::path&)> make;
        const char* told;
    } cases[] = {
        {"a fifo", [](const fs::path& p) { return os_testing::MakeOddEntry(p, "fifo"); }, "no plain file"},
        {"a link to /dev/zero", [](const fs::path& p) { return ::symlink("/dev/zero", p.c_str()) == 0; }, "a link"},
        {"a dangling link", [](const fs::path& p) { return os_testing::MakeOddEntry(p, "dangling link"); }, "a link"},
        {"a folder", [](const fs::path& p) { return fs::create_directory(p); }, "no plain file"},
        {"an empty file", [](const fs::path& p) { return !!(std::ofstream(p) << ""); }, "empty"},
        {"a damaged id", [](const fs::path& p) { return !!(std::ofstream(p) << "0123456789abcdef\n"); }, "no id"},
        {"a file longer than an id", [&](const fs::path& p) { return !!(std::ofstream(p) << tooLong); }, "too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        os_testing::TempFolder folder;
        const fs::path file = folder.path / os::kWorkstationIdFileName;
        ASSERT_TRUE(c.make(file));
        const auto kind = fs::symlink_status(file).type();
        os::HostFacts facts = os::ThisHostsFacts();
        facts.idFolder = folder.path;
        os_testing::ForkedChild child([&] {
            // A read of /dev/zero without a bound ends here rather than on the machine (the
            // sanitizer's shadow memory alone is larger than any such limit).
            if (!os_testing::kSanitized) {
                const rlimit memory{512 << 20, 512 << 20};
                ::setrlimit(RLIMIT_AS, &memory);
            }
            std::string problem;
            const uint64_t before = BytesRead();
            const std::string tag = os::MakeHostTag(facts, &problem);
            const uint64_t read = BytesRead() - before;
            os_testing::ForkedChild::Report(tag + "\n" + std::to_string(read) + "\n" + problem);
            return 0;
        });
        const bool ended = os_testing::EndedWith(child.Wait(std::chrono::seconds(5)), 0);
        EXPECT_TRUE(ended) << "a start that waits on the id file, or reads it without a bound";
        if (!ended) continue;
        std::istringstream report(child.Report());
        std::string tag, read, problem;
        std::getline(report, tag);
        std::getline(report, read);
        std::getline(report, problem);
        EXPECT_EQ(tag.size(), 12u);
        EXPECT_LT(std::stoull(read), 4096u) << "bytes read";
        EXPECT_NE(problem.find(file.string()), std::string::npos) << problem;
        EXPECT_NE(problem.find(c.told), std::string::npos) << problem;
        EXPECT_NE(os::MakeHostTag(facts), os::MakeHostTag(facts)) << "no id is kept";
        EXPECT_EQ(fs::symlink_status(file).type(), kind) << "the file is left as it was";
    }
}

}  // namespace
