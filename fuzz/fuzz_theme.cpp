// The theme file reader on arbitrary document content (the file is hand-editable).
#include <cstddef>
#include <cstdint>

#include "core/xml/xml_lite_doc.h"
#include "ui/theme.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    XmlLiteDoc doc;
    if (doc.LoadFromMemory(data, static_cast<int32_t>(size)) != 0) return 0;
    ui::ReadThemeSetting(doc);
    for (int i = 0; i < ui::kThemeColorCount; ++i) ui::GetThemeColor(i);
    return 0;
}
