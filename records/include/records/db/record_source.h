// Where a listed record is read whole from, as its list reads it: the database's row while the
// list reads from its database, else the record's ".rif". Taken of the list on the window's
// thread (CHolterRecordManager::SourceOf) and read on any thread: the read touches nothing of
// the list, and the database's connection is used under its own lock.
#pragma once

#include <cstdint>
#include <string>

#include "records/record_info.h"

class CRQRecordDBManager;

struct RecordSource {
    std::u16string name;
    std::u16string rifPath;
    // The list's database (it lives as long as the list) when the record is read from its row;
    // a row that cannot be read falls back to the file.
    CRQRecordDBManager* db = nullptr;
};

// ReadWholeRecord's answer for bytes that are no record.
inline constexpr int kRecordNotRecognized = -1;

// 0 with `record` read and `digest` the digest of what it was read from (records::RecordDigest,
// as the list's reading takes it); else the errno value of the file's read, or
// kRecordNotRecognized.
int ReadWholeRecord(const RecordSource& source, RecordInfo& record, uint64_t& digest);

// Tests see every whole read (on the thread that does it); null takes the seam away.
void SetWholeReadSeam(void (*seam)(const RecordSource&));
