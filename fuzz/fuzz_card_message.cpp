// The recorder's "MSG.TXT" on arbitrary bytes, and the information texts of arbitrary 512-byte
// records, as the card session reads them from a card.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "card/card_info_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    card::CardInfoText info;
    card::ParseCardMessageText(info, bytes);
    for (const auto& line : info.messageLines)
        if (line.empty()) std::abort();
    if (size >= 512) {
        card::FormatAreaCardInfo(info, data, bytes.substr(512));
        card::FormatFileCardInfo(info, data, bytes.substr(512));
        card::CardInfoKeys keys;
        card::CardInfoToKeys(info, keys);
    }
    return 0;
}
