// Internal entry points of the settings, parameter and message files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "card_files.h"

namespace plexmod {

std::optional<uint16_t> RecorderTypeOf(CardFiles& files);
// The sample-file name of the card's recorder type; null when unknown.
const char16_t* SampleFileNameOf(CardFiles& files);

struct ConfigValues {
    int32_t kind, pacemaker, speedCode, leadCount, hours;
};
// Fills from the text with the defaults for whatever it leaves open.
ConfigValues ParseConfigText(std::string_view text);
// False for a kind outside 0..6 or a pacemaker value other than 0 and 1.
bool FormatConfigText(int32_t kind, int32_t pacemaker, int32_t speedCode, std::string& out);

}  // namespace plexmod
