// A GDT request taken into a card dialog: the hookup dialog and the acquisition patient page
// share the ids of the fields a request fills.
#pragma once

#include <wx/window.h>

#include <functional>
#include <string>

#include "card/gdt_record.h"

namespace card::ui {

class BirthDateSync;

enum class GdtTake {
    Taken,
    None,      // no request to take, or the GDT interface is off
    NotWhole,  // the request handed over is no longer the one the polling read whole
};

// Takes the request at `path` (the configured file when empty): only a request of type 6301
// or 6302 is taken, and its file deleted; `path` is then cleared. Names, sex, patient number,
// record time and (with `birth`) the birth date go into the controls `item` gives. With
// `handed` (a request the polling handed over, as it read it) the request is taken only when
// it is read whole and is still that very file; otherwise nothing is filled and nothing
// removed.
GdtTake TakeGdtIntoFields(std::u16string& path, const GdtFileIdentity* handed, bool twoBoxNames,
                          const std::function<wxWindow*(int)>& item, BirthDateSync* birth);

}  // namespace card::ui
