// The archive settings of the misc settings file ("ArcSetting"): where exports go, how
// archives are named and how hard they are compressed. Kept with the archives that use
// them; the settings layer above stores them.
#pragma once

#include <cstdint>
#include <string>

struct ArcSetting {
    bool useSPath = false;
    std::u16string sPath;
    int32_t naming = 0;
    std::u16string cstSuffix;
    std::u16string cstNaming;
    int32_t compressMode = 2;
};
