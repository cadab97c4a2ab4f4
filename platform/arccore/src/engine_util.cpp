/*
 * Connects libarchive to the engine's streams and converts names, times and errors between the
 * two. OpenReader measures the stream, refuses a 7z that is cut short and installs three callbacks
 * that share one ReadContext. ReadCallback and SeekCallback leave the stream's own failure in its
 * error field, and OpenFailure prefers that to anything libarchive says, then asks CutShort, and
 * last CauseOfError. The text, time and write helpers keep no state between calls, while
 * ScopedUtf8Locale changes the calling thread's locale for as long as it lives.
 */
#include "engine_util.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>

#include "os/text.h"

namespace arccore::engine {

namespace {
constexpr int64_t kEpochDifferenceSeconds = 11644473600LL;  // 1601-01-01 to 1970-01-01
constexpr uint64_t kTicksPerSecond = 10000000ULL;

// Fills the context's buffer and lends it to libarchive until the next read. A count of 0 tells
// libarchive that the stream has ended. A failure is kept in ctx->error because libarchive's own
// error cannot carry an HResult.
la_ssize_t ReadCallback(archive* a, void* data, const void** buffer) {
  auto* ctx = static_cast<ReadContext*>(data);
  uint32_t got = 0;
  const HResult hr = ctx->stream->Read(ctx->buffer, sizeof(ctx->buffer), &got);
  if (hr < 0) {
    ctx->error = hr;
    archive_set_error(a, EIO, "stream read failed");
    return -1;
  }
  *buffer = ctx->buffer;
  // The clamp keeps a stream that reports more than it was asked for from sending libarchive past
  // the end of the buffer.
  return static_cast<la_ssize_t>(std::min<uint32_t>(got, sizeof(ctx->buffer)));
}

la_int64_t SeekCallback(archive* a, void* data, la_int64_t offset, int whence) {
  auto* ctx = static_cast<ReadContext*>(data);
  uint32_t origin = whence == SEEK_SET ? kSeekSet : whence == SEEK_CUR ? kSeekCur : kSeekEnd;
  uint64_t pos = 0;
  const HResult hr = ctx->stream->Seek(offset, origin, &pos);
  if (hr != kSOk) {
    // A code that is neither kSOk nor negative becomes kEFail, because ctx->error is later
    // returned as the result of the whole call.
    ctx->error = hr < 0 ? hr : kEFail;
    archive_set_error(a, EIO, "stream seek failed");
    return ARCHIVE_FATAL;
  }
  return static_cast<la_int64_t>(pos);
}

// Returning 0 means nothing was skipped, and libarchive then reads the bytes instead, so a stream
// that cannot tell its position still works.
la_int64_t SkipCallback(archive* a, void* data, la_int64_t request) {
  auto* ctx = static_cast<ReadContext*>(data);
  uint64_t pos = 0;
  if (request <= 0 || ctx->stream->Seek(0, kSeekCur, &pos) != kSOk) return 0;
  // Seeking past the end of a file commonly succeeds, which would hide a cut archive, so the step
  // stops at the end: with size 1000, position 900 and a request of 500 it is 100.
  const uint64_t room = pos < ctx->size ? ctx->size - pos : 0;
  const int64_t step = static_cast<int64_t>(std::min<uint64_t>(room, static_cast<uint64_t>(request)));
  if (step == 0) return 0;
  if (ctx->stream->Seek(step, kSeekCur, &pos) != kSOk) {
    archive_set_error(a, EIO, "stream seek failed");
    return ARCHIVE_FATAL;
  }
  return step;
}
}  // namespace

// uselocale affects only the calling thread, so the object must be destroyed on the thread that
// made it. If the locale cannot be created, utf8_ stays null and the thread keeps the locale it
// had.
ScopedUtf8Locale::ScopedUtf8Locale() {
  utf8_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (utf8_) previous_ = uselocale(utf8_);
}

ScopedUtf8Locale::~ScopedUtf8Locale() {
  if (!utf8_) return;
  // The previous locale goes back first, since a locale must not be freed while a thread still
  // uses it.
  uselocale(previous_);
  freelocale(utf8_);
}

std::string ToArchivePath(const std::u16string& path) {
  std::u16string p = path;
  std::replace(p.begin(), p.end(), u'\\', u'/');
  return os::ToUtf8(p);
}

std::u16string FromArchivePath(const char* path) {
  if (!path) return {};
  return FromArchivePath(os::FromUtf8(path));
}

// Archives mark directories with a trailing slash, so "dir/sub/" becomes "dir\sub". A path made of
// separators alone becomes empty.
std::u16string FromArchivePath(std::u16string p) {
  std::replace(p.begin(), p.end(), u'/', u'\\');
  while (!p.empty() && p.back() == u'\\') p.pop_back();
  return p;
}

// Leaves *out untouched on failure. The GBK bytes D6 D0 come out of iconv as 2D 4E and are joined,
// low byte first, into U+4E2D.
bool DecodeCodePage(const char* bytes, uint32_t codePage, std::u16string* out) {
  if (!bytes || codePage == 0) return false;
  const std::string from = "CP" + std::to_string(codePage);
  iconv_t cd = iconv_open("UTF-16LE", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  const size_t length = std::strlen(bytes);
  std::string input(bytes, length);
  // Four bytes for each input byte leave room for a surrogate pair apiece, so the single iconv
  // call does not run out of space.
  std::string output(length * 4 + 4, '\0');
  char* in = input.data();
  char* outPtr = output.data();
  size_t inLeft = length, outLeft = output.size();
  const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  // Input left over, such as half of a double-byte character, counts as a failure rather than
  // giving a shortened name.
  if (r == static_cast<size_t>(-1) || inLeft != 0) return false;
  const size_t produced = output.size() - outLeft;
  out->clear();
  for (size_t i = 0; i + 1 < produced; i += 2)
    out->push_back(static_cast<char16_t>(static_cast<unsigned char>(output[i]) |
                                         (static_cast<unsigned char>(output[i + 1]) << 8)));
  return true;
}

// Searches the lowercased message for known phrases, as libarchive has no separate error numbers
// for these causes. Encryption is tested first, so a message that names both encryption and an
// unsupported method gives kEEncrypted.
HResult CauseOfError(archive* a, HResult fallback) {
  const char* text = archive_error_string(a);
  if (!text) return fallback;
  std::string why(text);
  std::transform(why.begin(), why.end(), why.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto has = [&](const char* part) { return why.find(part) != std::string::npos; };
  if (has("encrypt") || has("passphrase") || has("crypto")) return kEEncrypted;
  if (has("truncated") || has("premature end")) return kETruncated;
  if (has("unknown codec") || (has("unsupported") && (has("compression") || has("method"))) ||
      has("compression method not supported") || has("compression not supported"))
    return kEUnsupportedMethod;
  return fallback;
}

// Second 0 gives 116444736000000000 ticks, and 250 nanoseconds add 2, the remainder being dropped.
// The range checks come before the arithmetic so that neither the addition nor the multiplication
// can overflow.
FileTime ToFileTime(int64_t seconds, long nanoseconds) {
  // An entry's time is the archive's word: times outside what a file time holds saturate.
  constexpr int64_t kLastSecond =
      static_cast<int64_t>(std::numeric_limits<uint64_t>::max() / kTicksPerSecond) - 1 - kEpochDifferenceSeconds;
  if (seconds < -kEpochDifferenceSeconds) return 0;
  if (seconds > kLastSecond) return std::numeric_limits<FileTime>::max();
  const long ns = std::clamp(nanoseconds, 0L, 999999999L);
  return static_cast<uint64_t>(seconds + kEpochDifferenceSeconds) * kTicksPerSecond + static_cast<uint64_t>(ns / 100);
}

// Inverse of ToFileTime for values that did not saturate, exact to 100 ns. Time 0 gives
// -11644473600 seconds.
void FromFileTime(FileTime time, int64_t* seconds, long* nanoseconds) {
  *seconds = static_cast<int64_t>(time / kTicksPerSecond) - kEpochDifferenceSeconds;
  *nanoseconds = static_cast<long>(time % kTicksPerSecond) * 100;
}

// Repeats until everything is taken, since a stream may accept only part of a chunk. Chunks stop
// at 1 GiB so that the length fits the 32-bit count.
HResult WriteAll(ISequentialOutStream* out, const void* data, size_t size) {
  auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(size, 1u << 30));
    uint32_t done = 0;
    const HResult hr = out->Write(p, chunk, &done);
    if (hr != kSOk) return hr < 0 ? hr : kEFail;
    // A write that succeeds without taking a byte would loop forever, and a count above the chunk
    // would make size wrap.
    if (done == 0 || done > chunk) return kEFail;
    p += done;
    size -= done;
  }
  return kSOk;
}

namespace {
// Tells whether the stream begins like the format but lacks its end; rar and tar always give
// false. It moves the stream, so a caller that reads on must rewind first.
bool CutShort(Format format, IInStream* stream, uint64_t size, bool unrecognised) {
  static constexpr unsigned char kZip[] = {'P', 'K', 3, 4};
  static constexpr unsigned char kSevenZip[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
  unsigned char head[32] = {};
  uint64_t pos = 0;
  uint32_t got = 0;
  if (stream->Seek(0, kSeekSet, &pos) != kSOk || stream->Read(head, sizeof head, &got) < 0) return false;
  // A zip is read from its directory at the end: one that starts like a zip but is not
  // recognised has lost it.
  if (format == Format::Zip)
    return unrecognised && got >= sizeof kZip && std::memcmp(head, kZip, sizeof kZip) == 0;
  if (format != Format::SevenZip || got < sizeof head || std::memcmp(head, kSevenZip, sizeof kSevenZip) != 0)
    return false;
  // The start header tells where the archive's own header ends.
  uint64_t offset = 0, length = 0;
  // Both fields are little-endian, so the loop runs from the highest byte down.
  for (int i = 7; i >= 0; --i) {
    offset = (offset << 8) | head[12 + i];
    length = (length << 8) | head[20 + i];
  }
  // With size 1000, offset 900 and length 100 the header would end at 1032, so the archive is cut.
  // Testing each field against size first keeps huge declared values from wrapping the sum.
  return offset > size || length > size || 32 + offset + length > size;
}
}  // namespace

// Must run before the archive handle is freed, as it reads that handle's error. The cut test comes
// before the kSFalse test, because a zip without its directory also fails with EILSEQ and would
// otherwise pass for a foreign file.
HResult OpenFailure(Format format, const ReadContext& ctx, archive* a, bool mayBeForeign) {
  if (ctx.error != kSOk) return ctx.error;
  if (CutShort(format, ctx.stream, ctx.size, archive_errno(a) == EILSEQ)) return kETruncated;
  // Not an archive of this format at all is a "no"; anything else a failure.
  if (mayBeForeign && archive_errno(a) == EILSEQ) return kSFalse;
  return CauseOfError(a, kEFail);
}

// On success the caller owns the handle and frees it with archive_read_free.
archive* OpenReader(Format format, ReadContext* ctx, uint32_t codePage, HResult* result) {
  uint64_t pos = 0;
  if (ctx->stream->Seek(0, kSeekEnd, &ctx->size) != kSOk || ctx->stream->Seek(0, kSeekSet, &pos) != kSOk) {
    *result = kEFail;
    return nullptr;
  }
  // The 7z reader allocates what the start header declares for the header: one that lies
  // beyond the archive's end is refused before the reader sees it.
  if (format == Format::SevenZip && CutShort(format, ctx->stream, ctx->size, false)) {
    *result = kETruncated;
    return nullptr;
  }
  // CutShort may have read the first 32 bytes, and libarchive has to start at byte 0.
  if (ctx->stream->Seek(0, kSeekSet, &pos) != kSOk) {
    *result = kEFail;
    return nullptr;
  }
  archive* a = archive_read_new();
  if (!a) {
    *result = kEOutOfMemory;
    return nullptr;
  }
  // Only the asked format is enabled, so a file of another kind fails to open instead of being
  // listed under the wrong handler. Rar needs two readers, as libarchive handles version 5
  // separately.
  switch (format) {
    case Format::SevenZip: archive_read_support_format_7zip(a); break;
    case Format::Zip: archive_read_support_format_zip_seekable(a); break;
    case Format::Rar:
      archive_read_support_format_rar(a);
      archive_read_support_format_rar5(a);
      break;
    case Format::Tar: archive_read_support_format_tar(a); break;
  }
  if (codePage != 0 && (format == Format::Zip || format == Format::Rar)) {
    const std::string charset = "CP" + std::to_string(codePage);
    archive_read_set_format_option(a, format == Format::Zip ? "zip" : "rar", "hdrcharset", charset.c_str());
  }
  archive_read_set_read_callback(a, ReadCallback);
  archive_read_set_seek_callback(a, SeekCallback);
  archive_read_set_skip_callback(a, SkipCallback);
  archive_read_set_callback_data(a, ctx);
  if (archive_read_open1(a) != ARCHIVE_OK) {
    *result = OpenFailure(format, *ctx, a, true);
    archive_read_free(a);
    return nullptr;
  }
  *result = kSOk;
  return a;
}

}  // namespace arccore::engine
