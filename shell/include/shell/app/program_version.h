// The program's version as the about box and the crash report show it.
#pragma once

#include <string>

namespace shell::app {

inline constexpr char16_t kProgramVersion[] = u"1.4.1.4";

// The build number: string 56 of the current language.
std::u16string ProgramBuildText();

}  // namespace shell::app
