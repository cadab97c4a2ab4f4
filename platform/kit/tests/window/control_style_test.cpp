#include "kit/control_style.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <locale.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> g_lockWaitLeavesErrno{false};
std::atomic<int> g_localesSpoilt{0};

}  // namespace

// The toolkit's first number makes its C locale under a lock other threads' first uses of a
// type take too; a wait there leaves errno set. Standing in for that wait, as the start's own
// image reader thread caused it: errno set once the locale is made.
extern "C" locale_t newlocale(int mask, const char* name, locale_t base) {
    using Fn = locale_t (*)(int, const char*, locale_t);
    static const Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "newlocale"));
    locale_t made = real(mask, name, base);
    if (g_lockWaitLeavesErrno.load() && mask == LC_ALL_MASK && name && std::strcmp(name, "C") == 0) {
        ++g_localesSpoilt;
        errno = EAGAIN;
    }
    return made;
}

namespace {

// In a process of its own, where the toolkit has read no number yet (exit 2 when it had: the
// test would show nothing).
TEST(ControlStyleDeathTest, AStaleErrnoWhereTheToolkitMakesItsLocaleIsNoBadNumber) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            g_lockWaitLeavesErrno = true;
            const bool applied = kit::UseTemplateControlSizes();
            std::_Exit(g_localesSpoilt == 0 ? 2 : applied ? 0 : 1);
        },
        testing::ExitedWithCode(0), testing::Not(testing::HasSubstr("parsing error")));
}

}  // namespace
