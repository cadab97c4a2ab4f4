#include "engine_util.h"

#include <algorithm>

#include "os/text.h"

namespace arccore::engine {

namespace {
constexpr int64_t kEpochDifferenceSeconds = 11644473600LL;  // 1601-01-01 to 1970-01-01
constexpr uint64_t kTicksPerSecond = 10000000ULL;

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
  return static_cast<la_ssize_t>(std::min<uint32_t>(got, sizeof(ctx->buffer)));
}

la_int64_t SeekCallback(archive* a, void* data, la_int64_t offset, int whence) {
  auto* ctx = static_cast<ReadContext*>(data);
  uint32_t origin = whence == SEEK_SET ? kSeekSet : whence == SEEK_CUR ? kSeekCur : kSeekEnd;
  uint64_t pos = 0;
  const HResult hr = ctx->stream->Seek(offset, origin, &pos);
  if (hr != kSOk) {
    ctx->error = hr < 0 ? hr : kEFail;
    archive_set_error(a, EIO, "stream seek failed");
    return ARCHIVE_FATAL;
  }
  return static_cast<la_int64_t>(pos);
}

la_int64_t SkipCallback(archive* a, void* data, la_int64_t request) {
  auto* ctx = static_cast<ReadContext*>(data);
  uint64_t pos = 0;
  if (request <= 0 || ctx->stream->Seek(0, kSeekCur, &pos) != kSOk) return 0;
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

ScopedUtf8Locale::ScopedUtf8Locale() {
  utf8_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (utf8_) previous_ = uselocale(utf8_);
}

ScopedUtf8Locale::~ScopedUtf8Locale() {
  if (!utf8_) return;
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
  std::u16string p = os::FromUtf8(path);
  std::replace(p.begin(), p.end(), u'/', u'\\');
  while (!p.empty() && p.back() == u'\\') p.pop_back();
  return p;
}

FileTime ToFileTime(int64_t seconds, long nanoseconds) {
  if (seconds < -kEpochDifferenceSeconds) return 0;
  return static_cast<uint64_t>(seconds + kEpochDifferenceSeconds) * kTicksPerSecond +
         static_cast<uint64_t>(nanoseconds / 100);
}

void FromFileTime(FileTime time, int64_t* seconds, long* nanoseconds) {
  *seconds = static_cast<int64_t>(time / kTicksPerSecond) - kEpochDifferenceSeconds;
  *nanoseconds = static_cast<long>(time % kTicksPerSecond) * 100;
}

HResult WriteAll(ISequentialOutStream* out, const void* data, size_t size) {
  auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(size, 1u << 30));
    uint32_t done = 0;
    const HResult hr = out->Write(p, chunk, &done);
    if (hr != kSOk) return hr < 0 ? hr : kEFail;
    if (done == 0 || done > chunk) return kEFail;
    p += done;
    size -= done;
  }
  return kSOk;
}

archive* OpenReader(Format format, ReadContext* ctx, HResult* result) {
  uint64_t pos = 0;
  if (ctx->stream->Seek(0, kSeekEnd, &ctx->size) != kSOk || ctx->stream->Seek(0, kSeekSet, &pos) != kSOk) {
    *result = kEFail;
    return nullptr;
  }
  archive* a = archive_read_new();
  if (!a) {
    *result = kEOutOfMemory;
    return nullptr;
  }
  switch (format) {
    case Format::SevenZip: archive_read_support_format_7zip(a); break;
    case Format::Zip: archive_read_support_format_zip_seekable(a); break;
    case Format::Rar:
      archive_read_support_format_rar(a);
      archive_read_support_format_rar5(a);
      break;
    case Format::Tar: archive_read_support_format_tar(a); break;
  }
  archive_read_set_read_callback(a, ReadCallback);
  archive_read_set_seek_callback(a, SeekCallback);
  archive_read_set_skip_callback(a, SkipCallback);
  archive_read_set_callback_data(a, ctx);
  if (archive_read_open1(a) != ARCHIVE_OK) {
    // Not an archive of this format at all is a "no"; anything else a failure.
    *result = ctx->error != kSOk ? ctx->error : archive_errno(a) == EILSEQ ? kSFalse : kEFail;
    archive_read_free(a);
    return nullptr;
  }
  *result = kSOk;
  return a;
}

}  // namespace arccore::engine
