// The data types a typed XML document names in the "DT" attribute of its elements.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

enum class XmlDataType : int32_t {
    None = 0,  // a name registered after the codes, never written by the layer itself
    Plain = 1,
    Bool = 2,
    String = 3,
    B64 = 4,
    B64C = 5,
    BHex = 6,
    Int = 7,
    UInt = 8,
    Short = 9,
    UShort = 10,
    Char = 11,
    Byte = 12,
    Float = 13,
    Double = 14,
    Time = 15,
    Color = 16,
};

inline constexpr int kXmlDataTypeCount = 17;

// Names by code; codes 0 and 1 both have the empty name.
inline constexpr std::array<std::u16string_view, kXmlDataTypeCount> XmlTypeNameTable = {
    u"",      u"",     u"Bool", u"String", u"B64",   u"B64C",   u"BHex", u"Int",   u"UINT",
    u"Short", u"USHORT", u"Char", u"Byte", u"Float", u"Double", u"Time", u"Color"};

// The code of a type name (exact case); the empty name gives Plain. False for an unknown
// name, leaving `type` unchanged.
bool LookupXmlDataType(std::u16string_view name, XmlDataType& type);
