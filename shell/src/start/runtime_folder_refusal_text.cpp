/*
 * Words a runtime-folder refusal as one line, in Chinese or English. The switch picks the reason,
 * and the folder and the variable's name are then put in front where they apply.
 */
#include "shell/start/runtime_folder_refusal_text.h"

#include <cstring>

#include "os/text.h"
#include "ui/error_reason.h"

namespace shell {

std::u16string RuntimeFolderRefusalText(const os::RuntimeFolderRefusal& why, bool chinese) {
    using Cause = os::RuntimeFolderRefusal::Cause;
    std::u16string text;
    switch (why.cause) {
        // Returns before the prefixes, so no refusal gives an empty text even if a folder is set.
        case Cause::kNone: return {};
        case Cause::kSystemError:
            // strerrordesc_np gives null for a number it does not know; English then falls back to
            // "error " and the number.
            if (chinese) text = ui::ErrorReason(why.error);
            else if (const char* english = strerrordesc_np(why.error)) text = os::FromUtf8(english);
            else text = u"error " + os::FromUtf8(std::to_string(why.error));
            break;
        case Cause::kNotAFolder: text = chinese ? u"不是文件夹" : u"not a folder"; break;
        case Cause::kOtherUsersFolder: text = chinese ? u"属于另一个用户" : u"belongs to another user"; break;
        case Cause::kOpenToOthers: text = chinese ? u"其他用户可以访问" : u"other users have access to it"; break;
        case Cause::kNotAbsolute: text = chinese ? u"不是绝对路径" : u"not an absolute path"; break;
        case Cause::kNoHomeFolder: text = chinese ? u"没有用户主文件夹" : u"no home folder"; break;
        case Cause::kCacheNotPrivate:
            text = chinese ? u"不是只有当前用户可以写入的当前用户文件夹"
                           : u"not a folder of this user that only this user may write to";
            break;
        case Cause::kNoFolder: text = chinese ? u"没有可用的会话文件夹" : u"no runtime folder"; break;
        case Cause::kLockUnavailable: text = chinese ? u"无法打开并锁定" : u"cannot be opened and locked"; break;
    }
    // Prefixes are added from the inside out: "not a folder" becomes "/run/x: not a folder", then
    // "XDG_RUNTIME_DIR /run/x: not a folder".
    if (!why.folder.empty()) text = os::FromUtf8(why.folder.string()) + u": " + text;
    if (why.named) text = u"XDG_RUNTIME_DIR " + text;
    return text;
}

}  // namespace shell
