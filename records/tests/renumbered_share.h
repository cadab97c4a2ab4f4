// A share mount whose client numbers its files anew between any two steps of a job.
#pragma once

#include <filesystem>

#include <gtest/gtest.h>

#include "os/file_step.h"
#include "os_testing/share_mounts.h"

namespace rectest {

// While it lives, the share mounted at `mount` numbers the files `what` names anew before each
// step a job takes, as a share's client may once the kernel's caches drop them.
class RenumberedAtEachStep {
public:
    explicit RenumberedAtEachStep(const std::filesystem::path& mount,
                                  os_testing::Renumbered what = os_testing::Renumbered::kAll) {
        Mount() = mount;
        What() = what;
        os::SetFileStepHook([] { EXPECT_EQ(os_testing::RenumberShare(Mount(), What()), ""); });
    }
    ~RenumberedAtEachStep() { os::SetFileStepHook(nullptr); }
    RenumberedAtEachStep(const RenumberedAtEachStep&) = delete;
    RenumberedAtEachStep& operator=(const RenumberedAtEachStep&) = delete;

private:
    static std::filesystem::path& Mount() {
        static std::filesystem::path mount;
        return mount;
    }
    static os_testing::Renumbered& What() {
        static os_testing::Renumbered what = os_testing::Renumbered::kAll;
        return what;
    }
};

}  // namespace rectest
