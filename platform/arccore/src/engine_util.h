// Helpers of the engine library: text and time conversions, libarchive stream glue.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <locale.h>

#include <string>

#include "arccore/arc_api.h"

namespace arccore::engine {

enum class Format { SevenZip, Zip, Rar, Tar };

// Names cross libarchive as UTF-8 whatever locale the process runs in: the thread uses a
// UTF-8 character type while an engine call runs.
class ScopedUtf8Locale {
 public:
  ScopedUtf8Locale();
  ~ScopedUtf8Locale();
  ScopedUtf8Locale(const ScopedUtf8Locale&) = delete;
  ScopedUtf8Locale& operator=(const ScopedUtf8Locale&) = delete;

 private:
  locale_t utf8_ = nullptr;
  locale_t previous_ = nullptr;
};

// Item paths are given and reported with "\" between their parts; archives store "/".
std::string ToArchivePath(const std::u16string& path);
std::u16string FromArchivePath(const char* path);

// Seconds since 1970 <-> 100-ns ticks since 1601.
FileTime ToFileTime(int64_t seconds, long nanoseconds);
void FromFileTime(FileTime time, int64_t* seconds, long* nanoseconds);

// Writes all bytes to a sequential stream.
HResult WriteAll(ISequentialOutStream* out, const void* data, size_t size);

// libarchive reading over an IInStream: the context must outlive the archive handle.
struct ReadContext {
  IInStream* stream = nullptr;
  uint64_t size = 0;
  HResult error = kSOk;
  unsigned char buffer[65536];
};
// Makes a reader for the format over the stream (rewound to its start), opened.
// Gives nullptr with *result set when the reader cannot be opened.
archive* OpenReader(Format format, ReadContext* context, HResult* result);

}  // namespace arccore::engine
