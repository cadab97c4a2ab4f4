// Value helpers shared by the settings XML files: read a child's value with a default and
// a changed flag, and add typed or untyped children. A read helper first stores the default
// (a text helper only when one is given), then looks for the first child of that name; when
// the child is missing or its text does not parse, it sets `changed` and keeps the default.
#pragma once

#include <cstdint>
#include <string>

#include "core/xml/xml_lite_node.h"

bool ReadTextChild(const XmlLiteNode& parent, std::u16string& text, std::u16string_view name,
                   const char16_t* def, bool& changed);
// Only a child of data type Bool counts; "1" on, "0" off, any other text off and changed.
bool ReadBoolChild(const XmlLiteNode& parent, bool& value, std::u16string_view name, bool def,
                   bool& changed);
// Only a child of data type Int, as a decimal 32-bit number.
bool ReadIntChild(const XmlLiteNode& parent, int32_t& value, std::u16string_view name,
                  int32_t def, bool& changed);
// "%u" and "%d" of the child's text, whatever its data type.
bool ReadUIntChild(const XmlLiteNode& parent, uint32_t& value, std::u16string_view name,
                   uint32_t def, bool& changed);
bool ReadSIntChild(const XmlLiteNode& parent, int32_t& value, std::u16string_view name,
                   int32_t def, bool& changed);

// Texts reach the files through these two. A character XML 1.0 cannot carry (a soft line
// break pasted from a word processor, a NUL, a lone surrogate) becomes a space, so that one
// such character never keeps a whole settings file from being saved.
XmlLiteNode* AddTextChild(XmlLiteNode& parent, const char16_t* name, std::u16string_view text);
void SetTextAttribute(XmlLiteNode& node, const char16_t* name, std::u16string_view value);
XmlLiteNode* AddBoolChild(XmlLiteNode& parent, const char16_t* name, bool value);
XmlLiteNode* AddIntChild(XmlLiteNode& parent, const char16_t* name, int32_t value);
XmlLiteNode* AddByteChild(XmlLiteNode& parent, const char16_t* name, uint8_t value);
XmlLiteNode* AddSIntChild(XmlLiteNode& parent, const char16_t* name, int32_t value);
XmlLiteNode* AddUIntChild(XmlLiteNode& parent, const char16_t* name, uint32_t value);

// swscanf-style reading of up to `n` numbers from the start of `text`, separated as in a
// format like "%f %f" (sep ' ': any white space) or "%d;%d" (sep ';': that character).
// Returns how many were read; out[i] is written only for those.
int ScanNumbers(std::u16string_view text, char16_t sep, double* out, int n);
int ScanNumbers(std::u16string_view text, char16_t sep, int32_t* out, int n);

// The text of attribute `name` parsed as one "%u" / "%d" number.
bool ScanAttributeUInt(const XmlLiteNode& node, const char16_t* name, uint32_t& value);
bool ScanAttributeInt(const XmlLiteNode& node, const char16_t* name, int32_t& value);
