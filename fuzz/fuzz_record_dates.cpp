// Dates and ages typed by a user or taken from a request: "%d-%d-%d" dates, and the birth
// date an age gives in each unit, before a reference the input also gives. The input is
// the date text, a NUL, the age text; byte 0 picks the unit and whether the date is the
// reference. The birth date found is turned back into an age.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "os/text.h"
#include "records/ole_date.h"
#include "records/record_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 512) return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t nul = rest.find('\0');
    const std::u16string dateText = os::FromUtf8(rest.substr(0, nul));
    const std::u16string ageText = nul == std::string::npos ? std::u16string() : os::FromUtf8(rest.substr(nul + 1));

    OleDate date = OleDate::Invalid();
    const bool parsed = ParseDateText(dateText, date);
    if (parsed != date.IsValid()) std::abort();
    const OleDate* reference = (data[0] & 0x10) && parsed ? &date : nullptr;
    const int unit = data[0] % 5;
    OleDate birth = OleDate::Invalid();
    AgeToBirthDate(ageText, reference, birth, unit);
    std::u16string again;
    int againUnit = 0;
    BirthDateToAge(reference, birth, again, againUnit);
    if (parsed) BirthDateToAge(nullptr, date, again, againUnit);
    return 0;
}
