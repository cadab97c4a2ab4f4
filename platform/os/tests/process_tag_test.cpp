// The machine part of the writer's mark: what tells the workstations that share a folder
// apart when the machine id cannot (missing in a container, the same on machines made from
// one image), and the PID namespaces of one machine.
#include "os/process_tag.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "os_testing/forked_child.h"
#include "os_testing/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Workstations with no machine id and one host name, each with a program folder of its own:
// each keeps an id of its own there, so their tags differ, and each keeps its tag. Where no
// id can be kept, no two tags are alike.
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
    EXPECT_EQ(tagIn(damaged.path), tagIn(damaged.path)) << "a damaged id is made anew and then kept";
    EXPECT_NE(tagIn(damaged.path), inA);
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

}  // namespace
