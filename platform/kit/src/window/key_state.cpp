#include "kit/key_state.h"

#include <wx/utils.h>

namespace kit {
namespace {

std::function<bool()>& Source() {
    static std::function<bool()> source;
    return source;
}

}  // namespace

bool KitIsCtrlKeyDown() {
    if (Source()) return Source()();
    return wxGetKeyState(WXK_CONTROL);
}

void SetCtrlKeySource(std::function<bool()> source) { Source() = std::move(source); }

}  // namespace kit
