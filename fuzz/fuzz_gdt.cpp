// A GDT request of practice software on arbitrary bytes: the line parser, every field getter
// and the text decoding in each character set a file may declare.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "card/gdt_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > card::kGdtMaxFileSize) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    card::GdtRecord r;
    card::ParseGdtRecord(text, r);
    // Every line end counts as two bytes, so the counted size never falls below the bytes.
    if (r.countedSize < size) std::abort();
    if (r.Completeness() == card::GdtCompleteness::StillWriting && r.declaredLength <= 0) std::abort();
    for (int i = -1; i <= card::kGdtFieldCount; ++i) {
        std::u16string out;
        const bool ok = r.GetText(i, out);
        if (ok != (i >= 0 && i < card::kGdtFieldCount && r.fields[i].valid)) std::abort();
        if (ok && r.fields[i].content.size() > 60) std::abort();
    }
    int sex = 0;
    if (!r.GetSex(sex) && sex != 2) std::abort();
    OleDate d;
    if (r.GetBirthDate(d) != d.IsValid()) std::abort();
    if (r.GetRecordTime(d) != d.IsValid()) std::abort();
    for (uint32_t cp : {card::kCodePageDin66003, card::kCodePageDos, card::kCodePageLatin1, card::kCodePageGbk,
                        card::kCodePageWestern}) {
        if (card::DecodeGdtText(text.substr(0, 256), cp).size() > 256) std::abort();
    }
    return 0;
}
