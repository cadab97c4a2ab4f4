// The window toolkit's translations of its own stock texts (buttons, standard dialogs),
// chosen by the LANGID of the current language. This stands where the framework's satellite
// resource library stood; the program sets it as the language layer's stock-text loader
// (LanguageEnvironment::stockTextLoader).
#pragma once

#include <cstdint>

namespace ui {

// Switches the toolkit's translations to langId; false when the toolkit has no catalog for
// that language (the previous translations then stay). English needs no catalog: the stock
// texts are English as they stand.
bool LoadToolkitStockTexts(uint16_t langId);

}  // namespace ui
