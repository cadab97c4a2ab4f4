/*
 * Reads a record in full, from its database row when that works and otherwise from its file, and
 * digests the bytes it parsed.
 */
#include "records/db/record_source.h"

#include <atomic>
#include <cerrno>
#include <vector>

#include "core/file.h"
#include "core/memfile.h"
#include "record_list_reading.h"
#include "records/db/record_db_manager.h"

namespace {

std::atomic<void (*)(const RecordSource&)> g_seam{nullptr};

}  // namespace

void SetWholeReadSeam(void (*seam)(const RecordSource&)) { g_seam.store(seam); }

int ReadWholeRecord(const RecordSource& source, RecordInfo& record, uint64_t& digest) {
    // Loaded once, so the null test and the call see the same pointer even if another thread swaps
    // it.
    if (auto* seam = g_seam.load()) seam(source);
    CMemFileExt mem(4096);
    // A failed row lookup, attach or parse is not reported; the file is tried instead.
    if (source.db) {
        std::vector<uint8_t> bytes;
        if (source.db->RowBytes(source.name, bytes) &&
            mem.Attach(bytes.data(), static_cast<uint32_t>(bytes.size()), source.rifPath, {}) &&
            record.ParseStream(mem)) {
            digest = records::RecordDigest(bytes.data(), bytes.size());
            return 0;
        }
    }
    // The file's read and its parse apart, so that the user hears which failed.
    errno = 0;
    // A load that fails with errno still 0 counts as not recognized, since returning 0 would mean
    // success.
    if (!mem.LoadFile(source.rifPath)) return errno != 0 ? errno : kRecordNotRecognized;
    mem.Seek(0, CFile::begin);
    if (!record.Parse(source.rifPath, mem)) return kRecordNotRecognized;
    digest = records::RecordDigest(mem.GetBufferPtr(), static_cast<size_t>(mem.GetLength()));
    return 0;
}
