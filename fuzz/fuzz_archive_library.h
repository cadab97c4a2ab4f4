// The archive engine the archive fuzz targets load once, by the file name the build gives.
#pragma once

#include "records/archive/arc_library.h"

namespace fuzz {

inline ZPKArc::ZPKArcLibrary& ArchiveLibrary() {
    static ZPKArc::ZPKArcLibrary* library = [] {
        auto* l = new ZPKArc::ZPKArcLibrary;
        l->LoadArchiveCore(HW_ARCHIVE_ENGINE_PATH);
        return l;
    }();
    return *library;
}

}  // namespace fuzz
