#include "shell/start/runtime_folder_refusal_text.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "os/text.h"

namespace shell {
namespace {

// The start's box speaks the system's language before any is chosen: its reasons too, with
// no English inside a Chinese box.
TEST(RuntimeFolderRefusalText, SaysTheFolderAndWhyInTheBoxsLanguage) {
    using Cause = os::RuntimeFolderRefusal::Cause;
    struct Case {
        os::RuntimeFolderRefusal why;
        bool chinese;
        const char16_t* text;
    } cases[] = {
        {{Cause::kSystemError, "/run/x", ENOENT, true}, true, u"XDG_RUNTIME_DIR /run/x: 找不到该文件或文件夹"},
        {{Cause::kSystemError, "/run/x", ENOENT, true}, false, u"XDG_RUNTIME_DIR /run/x: No such file or directory"},
        {{Cause::kOtherUsersFolder, "/home/a/.cache/r", 0, false}, true, u"/home/a/.cache/r: 属于另一个用户"},
        {{Cause::kLockUnavailable, "/r/lock", 0, false}, false, u"/r/lock: cannot be opened and locked"},
        {{Cause::kNoHomeFolder, {}, 0, false}, true, u"没有用户主文件夹"},
    };
    for (const Case& c : cases) EXPECT_EQ(os::ToUtf8(RuntimeFolderRefusalText(c.why, c.chinese)), os::ToUtf8(c.text));
}

}  // namespace
}  // namespace shell
