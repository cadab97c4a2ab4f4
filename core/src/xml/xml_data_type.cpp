#include "core/xml/xml_data_type.h"

#include <string>
#include <unordered_map>

namespace {

// Filled in code order, so the empty name, registered for 0 and then 1, ends up as Plain.
const std::unordered_map<std::u16string_view, XmlDataType>& XmlTypeNameMap() {
    static const std::unordered_map<std::u16string_view, XmlDataType> map = [] {
        std::unordered_map<std::u16string_view, XmlDataType> m;
        for (int code = 0; code < kXmlDataTypeCount; ++code) m[XmlTypeNameTable[code]] = static_cast<XmlDataType>(code);
        return m;
    }();
    return map;
}

}  // namespace

bool LookupXmlDataType(std::u16string_view name, XmlDataType& type) {
    const auto& map = XmlTypeNameMap();
    const auto it = map.find(name);
    if (it == map.end()) return false;
    type = it->second;
    return true;
}
