/*
 * Writes a complete 7z archive in one pass over the items' data. WriteSevenZip groups the items
 * into solid blocks and feeds their streams through Packer, which stores or compresses them, into
 * PackOutput, which sends the bytes to the output or to a temporary file. Sizes and CRCs gathered
 * on the way go into BuildHeader. The order is fixed: PackOutput::Begin, then BeginBlock, Write
 * and EndBlock for each block, and End last, since the start header needs the length and CRC of
 * the finished header.
 */
#include "sevenzip_writer.h"

#include <lzma.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "arccore/arc_ids.h"
#include "arccore/com_object.h"
#include "arccore/sevenzip_format.h"
#include "engine_util.h"
#include "lzma2_block_encoder.h"

namespace arccore::engine {

namespace sz = sevenzip;

namespace {

// Memory the LZMA2 threads may hold between them.
constexpr uint64_t kThreadMemoryBudget = 1ull << 30;
constexpr size_t kReadChunk = 1 << 20;

// For failures only: LZMA_OK would come out as kEFail.
HResult FromLzma(lzma_ret r) {
  return r == LZMA_MEM_ERROR ? kEOutOfMemory : r == LZMA_OPTIONS_ERROR ? kEInvalidArg : kEFail;
}

// Where the packed streams go: straight to the output when it can seek back to put the
// start header in its place, otherwise into a temporary file that follows the start header.
class PackOutput {
 public:
  explicit PackOutput(ISequentialOutStream* out) : out_(out) {}
  ~PackOutput() {
    if (spool_) std::fclose(spool_);
  }
  PackOutput(const PackOutput&) = delete;
  PackOutput& operator=(const PackOutput&) = delete;

  HResult Begin() {
    seekable_ = QueryAs<IOutStream>(out_, kIidOutStream);
    uint64_t pos = 0;
    // The first seek learns where the archive starts, which need not be 0; the second proves that
    // the stream can really go to a position. If either fails, the temporary file is used.
    if (seekable_ && seekable_->Seek(0, kSeekCur, &start_) == kSOk &&
        seekable_->Seek(static_cast<int64_t>(start_), kSeekSet, &pos) == kSOk) {
      // Holds the place of the start header, so the packed data already stand where they belong
      // when End fills it in.
      const std::string placeholder(sz::kStartHeaderSize, '\0');
      return WriteAll(out_, placeholder.data(), placeholder.size());
    }
    // Write and End choose their path by spool_ and seekable_, so exactly one of them may be set.
    seekable_.reset();
    spool_ = std::tmpfile();
    return spool_ ? kSOk : HResultFromErrno(errno);
  }

  HResult Write(const void* data, size_t size) {
    if (spool_) {
      if (size > 0 && std::fwrite(data, 1, size, spool_) != size) return HResultFromErrno(errno);
    } else if (HResult hr = WriteAll(out_, data, size); hr != kSOk) {
      return hr;
    }
    // Counts packed bytes without the start header, which is how 7z measures the position of the
    // header.
    written_ += size;
    return kSOk;
  }

  uint64_t Written() const { return written_; }

  // Writes the header after the packed streams and the start header before them.
  HResult End(const std::string& header) {
    // Position, size and CRC of the header take 8 + 8 + 4 = 20 bytes. They get a CRC of their own,
    // which stands before them, so they are built first.
    std::string tail;
    sz::PutLe(tail, written_, 8);
    sz::PutLe(tail, header.size(), 8);
    sz::PutLe(tail, lzma_crc32(reinterpret_cast<const uint8_t*>(header.data()), header.size(), 0), 4);
    std::string start(reinterpret_cast<const char*>(sz::kSignature), sizeof sz::kSignature);
    start.push_back(static_cast<char>(sz::kVersionMajor));
    start.push_back(static_cast<char>(sz::kVersionMinor));
    sz::PutLe(start, lzma_crc32(reinterpret_cast<const uint8_t*>(tail.data()), tail.size(), 0), 4);
    start += tail;
    if (seekable_) {
      uint64_t end = 0;
      // The header goes right behind the packed data, then the start header over the placeholder.
      // Until that last step the archive has no signature, so a job that breaks off leaves nothing
      // that looks complete.
      if (HResult hr = WriteAll(out_, header.data(), header.size()); hr != kSOk) return hr;
      if (HResult hr = seekable_->Seek(0, kSeekCur, &end); hr != kSOk) return hr < 0 ? hr : kEFail;
      uint64_t pos = 0;
      if (HResult hr = seekable_->Seek(static_cast<int64_t>(start_), kSeekSet, &pos); hr != kSOk) return hr < 0 ? hr : kEFail;
      if (HResult hr = WriteAll(out_, start.data(), start.size()); hr != kSOk) return hr;
      // Back to the end, so that whatever the caller writes next follows the archive instead of
      // overwriting it.
      return seekable_->Seek(static_cast<int64_t>(end), kSeekSet, &pos) == kSOk ? kSOk : kEFail;
    }
    if (HResult hr = WriteAll(out_, start.data(), start.size()); hr != kSOk) return hr;
    // C streams need a flush or a seek between writing and reading, and a failed flush shows data
    // that never reached the file.
    if (std::fflush(spool_) != 0 || std::fseek(spool_, 0, SEEK_SET) != 0) return HResultFromErrno(errno);
    std::vector<char> buffer(1 << 16);
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), spool_)) > 0;)
      if (HResult hr = WriteAll(out_, buffer.data(), n); hr != kSOk) return hr;
    // fread returns 0 both at the end and on an error; this tells them apart.
    if (std::ferror(spool_)) return HResultFromErrno(errno);
    return WriteAll(out_, header.data(), header.size());
  }

 private:
  ISequentialOutStream* out_;
  ComPtr<IOutStream> seekable_;
  uint64_t start_ = 0;
  std::FILE* spool_ = nullptr;
  uint64_t written_ = 0;
};

// Packs the data of one solid block after the other into the pack output.
class Packer {
 public:
  Packer(const SevenZipSettings& settings, PackOutput& pack, uint64_t dataSize) : method_(settings.method), pack_(pack) {
    // The preset fills the whole structure, so the caller's dictionary and fast bytes must come
    // after it. Where they are 0, the preset's values stay.
    lzma_lzma_preset(&options_, std::min<uint32_t>(settings.level, 9));
    if (settings.dictionary) options_.dict_size = settings.dictionary;
    if (settings.fastBytes) options_.nice_len = settings.fastBytes;
    // Without data there are no blocks, so Write and EndBlock are not reached and the encoder with
    // its threads is not needed.
    if (method_ == SevenZipSettings::Method::Lzma2 && dataSize > 0)
      lzma2_ = std::make_unique<Lzma2BlockEncoder>(
          options_, Lzma2BlockEncoder::BlockSizeFor(options_.dict_size),
          Lzma2BlockEncoder::ThreadsFor(options_, dataSize, kThreadMemoryBudget));
  }
  ~Packer() { lzma_end(&lzma_); }
  Packer(const Packer&) = delete;
  Packer& operator=(const Packer&) = delete;

  // The coder id and properties every block carries.
  HResult Coder(std::string* id, std::string* properties) const {
    // The array is taken by reference, so sizeof gives its length and not that of a pointer.
    const auto bytes = [](const auto& a) { return std::string(reinterpret_cast<const char*>(a), sizeof a); };
    properties->clear();
    if (method_ == SevenZipSettings::Method::Copy) {
      *id = bytes(sz::kCoderCopy);
      return kSOk;
    }
    const bool lzma2 = method_ == SevenZipSettings::Method::Lzma2;
    *id = lzma2 ? bytes(sz::kCoderLzma2) : bytes(sz::kCoderLzma);
    lzma_options_lzma copy = options_;
    const lzma_filter filter = {lzma2 ? LZMA_FILTER_LZMA2 : LZMA_FILTER_LZMA1, &copy};
    uint32_t size = 0;
    // liblzma writes the properties without being told the buffer's length, so the string must
    // first have exactly the size it reports.
    if (lzma_ret r = lzma_properties_size(&size, &filter); r != LZMA_OK) return FromLzma(r);
    properties->resize(size);
    if (lzma_ret r = lzma_properties_encode(&filter, reinterpret_cast<uint8_t*>(properties->data())); r != LZMA_OK)
      return FromLzma(r);
    return kSOk;
  }

  HResult BeginBlock(uint64_t unpackSize) {
    // Each LZMA block is a stream of its own and needs a fresh encoder. Copy has no state, and
    // Lzma2BlockEncoder starts a new stream by itself after Finish.
    if (method_ != SevenZipSettings::Method::Lzma) return kSOk;
    // The block's size is in the header, so the stream carries no end mark.
    lzma_options_lzma options = options_;
    lzma_set_ext_size(options, unpackSize);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    const lzma_ret r = lzma_raw_encoder(&lzma_, filters);
    return r == LZMA_OK ? kSOk : FromLzma(r);
  }

  HResult Write(const uint8_t* data, size_t size) {
    switch (method_) {
      case SevenZipSettings::Method::Copy: return pack_.Write(data, size);
      case SevenZipSettings::Method::Lzma2: return lzma2_->Write(data, size, Sink());
      case SevenZipSettings::Method::Lzma: return Stream(data, size, LZMA_RUN);
    }
    return kEFail;
  }

  HResult EndBlock() {
    switch (method_) {
      case SevenZipSettings::Method::Copy: return kSOk;
      // Returns once every held block has been written, so Written() is then exact.
      case SevenZipSettings::Method::Lzma2: return lzma2_->Finish(Sink());
      case SevenZipSettings::Method::Lzma: return Stream(nullptr, 0, LZMA_FINISH);
    }
    return kEFail;
  }

 private:
  Lzma2BlockEncoder::Sink Sink() {
    // Runs on the thread that calls Write or Finish, so PackOutput needs no lock.
    return [this](const uint8_t* data, size_t size) { return pack_.Write(data, size); };
  }

  // Sends input through the LZMA encoder in output pieces of up to 64 KiB. With LZMA_RUN it
  // returns once the input is taken, though the encoder may still hold packed bytes; LZMA_FINISH
  // loops until they are all out.
  HResult Stream(const uint8_t* data, size_t size, lzma_action action) {
    uint8_t buffer[1 << 16];
    lzma_.next_in = data;
    lzma_.avail_in = size;
    for (;;) {
      lzma_.next_out = buffer;
      lzma_.avail_out = sizeof buffer;
      const lzma_ret r = lzma_code(&lzma_, action);
      if (r != LZMA_OK && r != LZMA_STREAM_END) return FromLzma(r);
      if (HResult hr = pack_.Write(buffer, sizeof buffer - lzma_.avail_out); hr != kSOk) return hr;
      if (r == LZMA_STREAM_END || (action == LZMA_RUN && lzma_.avail_in == 0)) return kSOk;
    }
  }

  SevenZipSettings::Method method_;
  PackOutput& pack_;
  lzma_options_lzma options_{};
  std::unique_ptr<Lzma2BlockEncoder> lzma2_;
  lzma_stream lzma_ = LZMA_STREAM_INIT;
};

std::string BitVector(const std::vector<bool>& bits) {
  std::string out((bits.size() + 7) / 8, '\0');
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
  return out;
}

void PutProperty(std::string& header, sz::Id id, const std::string& data) {
  header.push_back(static_cast<char>(id));
  sz::PutNumber(header, data.size());
  header += data;
}

// One value per item where any item has one: "all defined" or the bits of those that do.
template <class Value, class Put>
void PutDefinedValues(std::string& header, sz::Id id, const std::vector<UpdateItem>& items, Value value, Put put) {
  // Zero means that an item has no value. For three items where the middle one has none, the data
  // are 0, the bits 0xA0, 0 and two values; if no item has one, the property is left out.
  std::vector<bool> defined(items.size());
  for (size_t i = 0; i < items.size(); ++i) defined[i] = value(items[i]) != 0;
  const size_t count = std::count(defined.begin(), defined.end(), true);
  if (count == 0) return;
  std::string data;
  if (count == items.size()) {
    data.push_back(1);
  } else {
    data.push_back(0);
    data += BitVector(defined);
  }
  data.push_back(0);  // not external
  for (size_t i = 0; i < items.size(); ++i)
    if (defined[i]) put(data, value(items[i]));
  PutProperty(header, id, data);
}

// One solid block, packed as one 7z folder with one pack stream. The item indexes ascend, so front
// and back tell when to begin and end the block. packStart serves to work out packSize and is not
// stored, because the streams lie end to end.
struct Block {
  std::vector<uint32_t> items;
  uint64_t unpackSize = 0;
  uint64_t packStart = 0;
  uint64_t packSize = 0;
};

// Serialises the 7z header. Readers take the fields strictly in sequence, so the order of these
// calls is the format itself.
std::string BuildHeader(const std::vector<UpdateItem>& items, const std::vector<Block>& blocks,
                        const std::vector<uint32_t>& crcs, const std::string& coderId, const std::string& coderProps) {
  std::string h;
  h.push_back(sz::kHeader);
  // An archive of directories and empty files has no packed streams, and this whole section is
  // absent.
  if (!blocks.empty()) {
    h.push_back(sz::kMainStreamsInfo);
    h.push_back(sz::kPackInfo);
    // The first pack stream begins directly after the start header, at position 0.
    sz::PutNumber(h, 0);
    sz::PutNumber(h, blocks.size());
    h.push_back(sz::kSize);
    for (const Block& b : blocks) sz::PutNumber(h, b.packSize);
    h.push_back(sz::kEnd);

    h.push_back(sz::kUnpackInfo);
    h.push_back(sz::kFolder);
    sz::PutNumber(h, blocks.size());
    h.push_back(0);  // not external
    for (size_t i = 0; i < blocks.size(); ++i) {
      sz::PutNumber(h, 1);  // one simple coder
      // The low bits hold the length of the id and a flag says that properties follow: 0x21 for
      // LZMA2 with its one-byte id, 0x23 for LZMA with three bytes.
      h.push_back(static_cast<char>(coderId.size() | (coderProps.empty() ? 0 : sz::kCoderHasProperties)));
      h += coderId;
      if (!coderProps.empty()) {
        sz::PutNumber(h, coderProps.size());
        h += coderProps;
      }
    }
    h.push_back(sz::kCodersUnpackSize);
    for (const Block& b : blocks) sz::PutNumber(h, b.unpackSize);
    h.push_back(sz::kEnd);

    h.push_back(sz::kSubStreamsInfo);
    // Without stream counts a reader assumes one item per block, so they can be left out when that
    // holds for every block.
    const bool several = std::any_of(blocks.begin(), blocks.end(), [](const Block& b) { return b.items.size() != 1; });
    if (several) {
      h.push_back(sz::kNumUnpackStream);
      for (const Block& b : blocks) sz::PutNumber(h, b.items.size());
      // The last size of each block is left out, as readers get it by subtraction: for items of
      // 10, 20 and 30 bytes, 10 and 20 are stored, and 60 - 30 gives the third.
      h.push_back(sz::kSize);
      for (const Block& b : blocks)
        for (size_t k = 0; k + 1 < b.items.size(); ++k) sz::PutNumber(h, items[b.items[k]].size);
    }
    h.push_back(sz::kCrc);
    h.push_back(1);  // all defined
    // Follows the order of the packed items; directories and empty files have no CRC here.
    for (const Block& b : blocks)
      for (uint32_t i : b.items) sz::PutLe(h, crcs[i], 4);
    // The first mark closes the substreams, the second the whole streams section.
    h.push_back(sz::kEnd);
    h.push_back(sz::kEnd);
  }

  h.push_back(sz::kFilesInfo);
  sz::PutNumber(h, items.size());
  // emptyStream has a bit for every item, emptyFile only for those without data. A directory, a
  // 5-byte file and an empty file give the bits 101 and then 01.
  std::vector<bool> emptyStream(items.size()), emptyFile;
  for (size_t i = 0; i < items.size(); ++i) {
    emptyStream[i] = items[i].isDir || items[i].size == 0;
    if (emptyStream[i]) emptyFile.push_back(!items[i].isDir);
  }
  if (!emptyFile.empty()) {
    PutProperty(h, sz::kEmptyStream, BitVector(emptyStream));
    if (std::find(emptyFile.begin(), emptyFile.end(), true) != emptyFile.end())
      PutProperty(h, sz::kEmptyFile, BitVector(emptyFile));
  }
  std::string names(1, '\0');  // not external
  for (const UpdateItem& item : items) {
    // Names are stored as UTF-16 in little-endian order, each closed by a zero unit, with slashes
    // as separators.
    for (char16_t c : item.path) sz::PutLe(names, c == u'\\' ? u'/' : c, 2);
    sz::PutLe(names, 0, 2);
  }
  PutProperty(h, sz::kName, names);
  const auto putTime = [](std::string& d, uint64_t t) { sz::PutLe(d, t, 8); };
  PutDefinedValues(h, sz::kCTime, items, [](const UpdateItem& i) { return i.ctime; }, putTime);
  PutDefinedValues(h, sz::kATime, items, [](const UpdateItem& i) { return i.atime; }, putTime);
  PutDefinedValues(h, sz::kMTime, items, [](const UpdateItem& i) { return i.mtime; }, putTime);
  // Windows attributes, and the Unix mode in the high half for readers on Unix.
  PutDefinedValues(
      h, sz::kWinAttributes, items,
      [](const UpdateItem& i) {
        // Of the caller's attributes only read-only is kept. A read-only file gets mode 0100444
        // octal, 0x8124, in bits 16 to 31. The result is not zero for any item, so attributes are
        // defined throughout.
        const bool readOnly = (i.attrib & kAttribReadOnly) != 0;
        const uint32_t mode = i.isDir ? (S_IFDIR | (readOnly ? 0555 : 0755)) : (S_IFREG | (readOnly ? 0444 : 0644));
        return (i.isDir ? kAttribDirectory : kAttribArchive) | (readOnly ? kAttribReadOnly : 0) |
               sz::kAttribUnixExtension | (mode << 16);
      },
      [](std::string& d, uint32_t a) { sz::PutLe(d, a, 4); });
  // Closes the files section; the next mark closes the header.
  h.push_back(sz::kEnd);
  h.push_back(sz::kEnd);
  return h;
}

}  // namespace

HResult WriteSevenZip(ISequentialOutStream* out, const std::vector<UpdateItem>& items, IArchiveUpdateCallback* cb,
                      ICompressProgressInfo* ratio, const SevenZipSettings& settings) {
  // Solid blocks: runs of items with data, each as large as the solid size allows.
  std::vector<Block> blocks;
  // -1 marks items without data, which belong to no block.
  std::vector<int64_t> blockOf(items.size(), -1);
  uint64_t dataSize = 0;
  for (uint32_t i = 0; i < items.size(); ++i) {
    if (items[i].isDir || items[i].size == 0) continue;
    // The first test keeps the subtraction from wrapping. With a solid size of 100, items of 60,
    // 50 and 30 bytes give the blocks 60 and 50 + 30; an item of 150 gets a block to itself.
    if (blocks.empty() || blocks.back().unpackSize >= settings.solidSize ||
        items[i].size > settings.solidSize - blocks.back().unpackSize)
      blocks.emplace_back();
    blocks.back().items.push_back(i);
    blocks.back().unpackSize += items[i].size;
    blockOf[i] = static_cast<int64_t>(blocks.size() - 1);
    dataSize += items[i].size;
  }

  PackOutput pack(out);
  if (HResult hr = pack.Begin(); hr != kSOk) return hr;
  Packer packer(settings, pack, dataSize);
  std::string coderId, coderProps;
  if (HResult hr = packer.Coder(&coderId, &coderProps); hr != kSOk) return hr;

  std::vector<uint32_t> crcs(items.size(), 0);
  std::vector<uint8_t> buffer(kReadChunk);
  uint64_t completed = 0;
  for (uint32_t i = 0; i < items.size(); ++i) {
    const UpdateItem& item = items[i];
    Block* block = blockOf[i] >= 0 ? &blocks[static_cast<size_t>(blockOf[i])] : nullptr;
    // Empty files are asked for their stream too, though they have no block; directories are not.
    if (!item.isDir) {
      ComPtr<ISequentialInStream> in;
      if (HResult hr = cb->GetStream(i, in.put()); hr != kSOk) return hr;
      if (block && block->items.front() == i) {
        block->packStart = pack.Written();
        if (HResult hr = packer.BeginBlock(block->unpackSize); hr != kSOk) return hr;
      }
      uint64_t done = 0;
      uint32_t crc = 0;
      while (in) {
        uint32_t got = 0;
        if (HResult hr = in->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &got); hr < 0) return hr;
        if (got == 0) break;
        // The size was counted before: data that grew meanwhile cannot be stored.
        if (got > buffer.size() || got > item.size - done) return kEFail;
        // Continues from the previous piece, so the CRC covers the item's unpacked data, however
        // many reads it took.
        crc = lzma_crc32(buffer.data(), got, crc);
        if (HResult hr = packer.Write(buffer.data(), got); hr != kSOk) return hr;
        done += got;
        completed += got;
        if (HResult hr = cb->SetCompleted(&completed); hr != kSOk) return hr;
        if (ratio) {
          // May trail behind the input, since encoders hold data back until a block is done.
          const uint64_t packed = pack.Written();
          if (HResult hr = ratio->SetRatioInfo(&completed, &packed); hr != kSOk) return hr;
        }
      }
      if (done != item.size) return kEFail;  // the source shrank
      crcs[i] = crc;
      // A block with a single item begins and ends in the same turn of the loop.
      if (block && block->items.back() == i) {
        if (HResult hr = packer.EndBlock(); hr != kSOk) return hr;
        // Measured after EndBlock, which pushes out what the encoder still held.
        block->packSize = pack.Written() - block->packStart;
      }
    }
    if (HResult hr = cb->SetOperationResult(kOpOk); hr != kSOk) return hr;
  }
  // An archive without items is the start header alone, as the 7z tool writes it.
  return pack.End(items.empty() ? std::string() : BuildHeader(items, blocks, crcs, coderId, coderProps));
}

}  // namespace arccore::engine
