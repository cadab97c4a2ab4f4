#include "kit/wx_text.h"

#include "os/text.h"

namespace kit {

// The toolkit's wide strings are taken as one code point per unit, which holds where wchar_t
// is 32 bits wide.
static_assert(sizeof(wchar_t) == 4);

wxString ToWx(std::u16string_view text) { return wxString(os::ToWide(text)); }

std::u16string FromWx(const wxString& text) { return os::FromWide(text.ToStdWstring()); }

}  // namespace kit
