// The configuration, parameter and message files, on a card folder whose "HMHLTR01.CFG",
// "HRSPF.DFT" and "MSG.TXT" come from the input (three parts, see card_fuzz_drive.h).
#include <cstdint>
#include <string>

#include "card_fuzz_drive.h"
#include "cardlib/plexmod_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using fuzzcard::kDrive;
    if (fuzzcard::FolderCard({"HMHLTR01.CFG", "HRSPF.DFT", "MSG.TXT"}, fuzzcard::Parts(data, size, 3)).empty()) return 0;

    int32_t kind, pacemaker, speed, leads, hours, field;
    CardReadConfigFile(kDrive, &kind, &pacemaker, &speed, &leads, &hours);
    uint16_t type;
    CardGetRecorderType(kDrive, &type);
    CardGetParameterFlags(kDrive);
    CardGetParameterField48(kDrive, &field);
    CardGetParameterFileByte(kDrive);
    CardGetSampleFileName(kDrive);
    CardHasAllFiles(kDrive);
    std::string text;
    CardReadMessageText(kDrive, &text);
    return 0;
}
