// A GDT request taken into a card dialog: the hookup dialog and the acquisition patient page
// share the ids of the fields a request fills.
#pragma once

#include <wx/window.h>

#include <functional>
#include <string>

namespace card::ui {

class BirthDateSync;

// Takes the request at `path` (the configured file when empty): only a request of type 6301
// or 6302 is taken, and its file deleted; `path` is then cleared. Names, sex, patient number,
// record time and (with `birth`) the birth date go into the controls `item` gives. False
// when there was no request to take or the GDT interface is off.
bool TakeGdtIntoFields(std::u16string& path, bool twoBoxNames, const std::function<wxWindow*(int)>& item,
                       BirthDateSync* birth);

}  // namespace card::ui
