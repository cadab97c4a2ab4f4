// The program folder, from which every file the program keeps is addressed, and the path of
// the running executable. Folders are returned with a trailing '/'.
#pragma once

#include <string>

// The folder of the running executable with a trailing '/'; computed on the first call and
// kept for the rest of the process (the first call may come from any thread).
const std::u16string& GetAppFolder();
// GetAppFolder() + "Temp/".
std::u16string GetAppTempFolder();
// The full path of the running executable, and its file name.
std::u16string GetExePath();
std::u16string GetExeFileName();
