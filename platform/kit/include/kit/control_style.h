// The toolkit's controls sized for dialog templates. The templates place an edit field, a
// combo box or a button in a row of 12 to 14 dialog units, as the window system's controls
// are; the toolkit's theme asks for taller ones, so neighbours would overlap and the toolkit
// would complain of rows below its least sizes. A style sheet for the whole program lets these
// controls take the height a template row gives them.
#pragma once

namespace kit {

// Once, after the toolkit has started (the default screen exists); false without a screen.
bool UseTemplateControlSizes();

}  // namespace kit
