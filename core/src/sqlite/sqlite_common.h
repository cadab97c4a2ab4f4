// Shared by the wrapper's sources: the engine's last message of a connection as UTF-16.
#pragma once

#include <sqlite3.h>

#include <string>

namespace sqlite_detail {

inline std::u16string EngineMessage(sqlite3* db) {
    const void* text = db ? sqlite3_errmsg16(db) : nullptr;
    return text ? std::u16string(static_cast<const char16_t*>(text)) : std::u16string();
}

}  // namespace sqlite_detail
