// What every load of the record list must give, whatever its folder held: each record's
// ".rif" lies in the list's own folder, one plain name below it.
#pragma once

#include <cstdlib>
#include <string>

#include "records/db/holter_record_manager.h"
#include "records/record_info.h"

namespace fuzz {

// `prefix`: the folder with its trailing separator.
inline void CheckRecordsInFolder(CHolterRecordManager& list, const std::u16string& prefix) {
    for (size_t i = 0; i < list.GetCount(); ++i) {
        const std::u16string path = list.GetEntry(static_cast<int>(i))->RifPath(prefix);
        if (path.compare(0, prefix.size(), prefix) != 0 || path.find_first_of(u"/\\", prefix.size()) != std::u16string::npos)
            std::abort();
    }
}

}  // namespace fuzz
