// Operation-log rows about a record, written for the logged-in account.
#pragma once

#include <cstdint>
#include <string>

#include "records/accounts/rq_ext_db_manager.h"

struct RecordInfo;

// With a record, DATA1 is the report patient name, "," and the record name; without one, the
// text. Nothing is written with neither, or while nobody is logged in. True when a row was
// written.
bool LogRecordEvent(CRQExtDBManager& db, const RecordInfo* record, const std::u16string* text, int32_t eventId);
