// The card's patient file on arbitrary bytes: read as stored, and once more sealed with the
// check trailer and scrambling so the fuzzer reaches the fields behind the trailer check. A
// failed read must leave the patient as it was.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "card/patient_file.h"
#include "core/memfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::u16string name = card::kPatientFileName;

    card::PatientFile a;
    a.Reset();
    const auto before = a.id;
    if (!card::PatientFileFromBytes(a, std::string(reinterpret_cast<const char*>(data), size), name) &&
        a.id != before)
        std::abort();

    if (size < 5) return 0;
    CMemFileExt body;
    body.Write(data, static_cast<uint32_t>(size));
    std::vector<uint8_t> stored;
    if (body.SaveToString(name, name, true, card::kPatientScrambleOffset, stored) != 1) return 0;
    card::PatientFile b;
    b.Reset();
    b.texts[0] = u"kept";
    const bool ok = card::PatientFileFromBytes(b, std::string(stored.begin(), stored.end()), name);
    if (!ok && b.texts[0] != u"kept") std::abort();
    return 0;
}
