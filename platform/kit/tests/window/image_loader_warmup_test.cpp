#include "kit/image_loader_warmup.h"

#include <gtest/gtest.h>
#include <link.h>

#include <cstdlib>
#include <cstring>

namespace {

bool VectorReaderLoaded() {
    bool found = false;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "rsvg")) *static_cast<bool*>(data) = true;
            return 0;
        },
        &found);
    return found;
}

// In a process of its own, where nothing drew a theme's picture before: the warmup leaves the
// vector picture reader loaded.
TEST(ImageLoaderWarmupDeathTest, LeavesTheVectorPictureReaderLoaded) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (VectorReaderLoaded()) std::_Exit(2);
            kit::ImageLoaderWarmup warmup;
            warmup.Start();
            warmup.Wait();
            std::_Exit(VectorReaderLoaded() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
