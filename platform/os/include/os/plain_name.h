// Names that become one component of a path: a record's name, an entry of a listed folder, a
// name read back from a note of ours. Such a name never leads out of the folder it is joined
// to, whichever separator the path it came from was written with.
#pragma once

#include <string_view>

namespace os {

// Not empty, not "." or "..", and no '/', '\' or NUL.
bool IsPlainName(std::u16string_view name);
// The same for a name spelled in UTF-8 (as the file system gives it).
bool IsPlainName(std::string_view name);

}  // namespace os
