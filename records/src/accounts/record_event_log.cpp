/*
 * Logs an event for the current user with data from the record or, without one, from the text;
 * lacking both, or a user, it writes nothing.
 */
#include "records/accounts/record_event_log.h"

#include "records/record_info.h"

bool LogRecordEvent(CRQExtDBManager& db, const RecordInfo* record, const std::u16string* text, int32_t eventId) {
    std::u16string data;
    if (record) data = record->GetReportPatientName() + u"," + record->name;
    else if (text) data = *text;
    else return false;
    if (!db.GetCurrentUser()) return false;
    return db.LogEventForCurrentUser(eventId, data);
}
