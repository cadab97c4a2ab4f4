// Dialog templates in the classic form come from a plug-in's resource module.
#include <cstddef>
#include <cstdint>

#include "classic_dialog_template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kit::DialogTemplate t;
    if (shell::plugin::ParseClassicDialogTemplate({data, size}, t)) {
        // A parsed template can be written in the extended form the builder takes.
        kit::DialogTemplate again;
        if (!kit::ParseDialogTemplate(kit::WriteDialogTemplate(t), again)) __builtin_trap();
    }
    return 0;
}
