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
std::u16string FromArchivePath(std::u16string path);

// A name given as bytes of a legacy code page ("936" GBK, "437" the DOS code page) in
// UTF-16; false when the code page is unknown or the bytes do not decode in it.
bool DecodeCodePage(const char* bytes, uint32_t codePage, std::u16string* out);

// The cause libarchive's last error names, where it names one a user can act on
// (encryption, a cut archive, a codec the engine lacks); otherwise the fallback.
HResult CauseOfError(archive* a, HResult fallback);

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
// The result of a reader that failed while opening or listing: the stream's own error, a cut
// archive, "not this format" (kSFalse, when mayBeForeign) or the cause libarchive names.
HResult OpenFailure(Format format, const ReadContext& context, archive* a, bool mayBeForeign);

// Makes a reader for the format over the stream (rewound to its start), opened. Zip and rar
// names stored without their UTF-8 mark are read in the named character set (an iconv
// name; nullptr: the locale's). A name that is not text of it comes without a path.
// Gives nullptr with *result set when the reader cannot be opened.
archive* OpenReader(Format format, ReadContext* context, const char* nameCharset, HResult* result);

}  // namespace arccore::engine
