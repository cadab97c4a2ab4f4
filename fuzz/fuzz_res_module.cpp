// Resource modules come from language libraries anyone can drop into the program folder.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/res_module.h"
#include "kit/res_templates.h"

// Parses the input as a module, looks up a few string ids, then hands each entry's payload to the
// dialog, menu, dialog-init and bitmap readers whatever its type, so they also meet bytes meant
// for another.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto module = kit::ResModule::Parse(std::vector<uint8_t>(data, data + size));
    if (!module) return 0;
    module->StringIds();
    std::u16string s;
    for (uint32_t id : {0u, 100u, 119u, 120u, 65535u}) module->LoadString(id, s);
    for (const auto& e : module->Entries()) {
        const auto payload = module->Data(e);
        kit::DialogTemplate dialog;
        kit::MenuTemplate menu;
        std::vector<kit::DlgInitEntry> init;
        kit::ParseDialogTemplate(payload, dialog);
        kit::ParseMenuTemplate(payload, menu);
        kit::ParseDlgInit(payload, init);
        kit::BitmapFileFromResource(payload);
        // A group icon resource is only a directory of images stored as separate resources, so
        // this needs the whole module.
        if (e.type == kit::ResName(kit::kRtGroupIcon)) kit::IcoFileFromModule(*module, e.name);
    }
    return 0;
}
