// The resource compiler: reads resource scripts (a subset of the usual .rc language, UTF-8)
// and produces compiled-resource module files.
//
// Understood: // and /* */ comments; #define NAME value, #include "file", #pragma (ignored);
// LANGUAGE langid | primary, sub; STRINGTABLE; name DIALOGEX with STYLE, EXSTYLE, CAPTION,
// FONT, MENU, CLASS and the controls CONTROL, LTEXT, RTEXT, CTEXT, PUSHBUTTON,
// DEFPUSHBUTTON, CHECKBOX, AUTOCHECKBOX, RADIOBUTTON, AUTORADIOBUTTON, GROUPBOX, EDITTEXT,
// COMBOBOX, LISTBOX, SCROLLBAR; name MENUEX with MENUITEM and POPUP; name DLGINIT with
// entries "control, message, text"; name BITMAP "file", name ICON "file", and name TYPE
// "file" for any other type, whose payload is the file as it stands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rescomp {

class RcError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RcOutput {
    std::vector<uint8_t> module;
    // Every file read (scripts, includes, bitmaps), for build dependency tracking.
    std::vector<std::filesystem::path> inputs;
};

// Throws RcError with "file:line: message" on any error.
RcOutput CompileRcFile(const std::filesystem::path& script);
// Files named in the text are taken relative to baseDir.
RcOutput CompileRcText(std::string_view text, const std::filesystem::path& baseDir,
                       const std::string& displayName = "<text>");

// A C++ source that defines `std::span<const uint8_t> <qualifiedFunction>()` over the bytes.
std::string BytesToCppSource(std::span<const uint8_t> bytes, std::string_view header,
                             std::string_view nameSpace, std::string_view function);

}  // namespace rescomp
