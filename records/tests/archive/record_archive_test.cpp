/*
 * Checks the record archive container: a 7z archive followed by a summary block and a fixed-size
 * trailer. Handmade trailers go straight to CheckArchiveTrailer or, as files, to IsRecordArchive,
 * and the block from BuildArchiveSummary is read back field by field. The fixture tests go the
 * whole way: a compressor collects files, WriteRecordArchive writes them, and the result is
 * recognised, opened as 7z and extracted. Recognition rests on the trailer and the file's length,
 * not on the packed data.
 */
#include "records/archive/record_archive.h"

#include <gtest/gtest.h>

#include <fstream>

#include "arc_test_support.h"
#include "os/bytes.h"
#include "records/archive/arc_extractor.h"
#include "records/archive/record_archive_format.h"

namespace records {
namespace {

using namespace ZPKArc;
using testing::ReadFile;
using testing::ReadTree;
using testing::U16;
using testing::WriteFile;

// Puts the total length at offset 0, the check value at 8, its keyed form at 12 and the key at 44,
// and leaves the rest zero. Values are stored as given, so a case can build a trailer that
// contradicts itself.
std::vector<uint8_t> Trailer(uint64_t total, uint32_t r, uint32_t keyed, uint32_t key) {
  std::vector<uint8_t> t(rqz::kTrailerSize, 0);
  os::StoreU64(t.data(), total);
  os::StoreU32(t.data() + 8, r);
  os::StoreU32(t.data() + 12, keyed);
  os::StoreU32(t.data() + 44, key);
  return t;
}

TEST(RecordArchiveTrailerTest, KeyIsPinned) {
  // Archives written with another key are not recognised: this value must never change.
  EXPECT_EQ(rqz::kTrailerConstant, 0x7C3E91A5u);
}

TEST(RecordArchiveTrailerTest, CheckAcceptsOnlyAMatchingTrailer) {
  constexpr uint32_t K = 0x7C3E91A5u;
  struct Case {
    const char* name;
    std::vector<uint8_t> trailer;
    uint64_t length;
    bool valid;
  };
  // A valid trailer has keyed == r ^ K, the key K itself and a total equal to the file's length.
  // "other key" is consistent in itself, so comparing the pair against the stored key alone would
  // accept it. "high length bits" differs from 1000 by exactly 2^32, which a 32-bit comparison
  // would miss.
  const Case cases[] = {
      {"valid", Trailer(1000, 0x12345678, 0x12345678 ^ K, K), 1000, true},
      {"check value 0", Trailer(48, 0, K, K), 48, true},
      {"other key", Trailer(1000, 0x12345678, 0x12345678 ^ 0x11111111, 0x11111111), 1000, false},
      {"broken pair", Trailer(1000, 0x12345678, 0x12345679 ^ K, K), 1000, false},
      {"file grew", Trailer(1000, 1, 1 ^ K, K), 1001, false},
      {"file shrank", Trailer(1000, 1, 1 ^ K, K), 999, false},
      {"high length bits", Trailer(1000 + (1ull << 32), 1, 1 ^ K, K), 1000, false},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckArchiveTrailer(c.trailer.data(), c.length), c.valid) << c.name;
}

TEST(RecordArchiveTrailerTest, RecognisesByTheLastBytesAlone) {
  testing::TempDir dir;
  constexpr uint32_t K = 0x7C3E91A5u;
  const auto t = Trailer(48, 7, 7 ^ K, K);
  WriteFile(dir / "exact.rqz", std::string(t.begin(), t.end()));
  // Drops the first byte, leaving a file one byte too small to hold a trailer.
  WriteFile(dir / "short.rqz", std::string(t.begin() + 1, t.end()));

  // The name is reported for a file that exists even when the answer is false; a missing file
  // leaves the caller's string alone.
  std::u16string name = u"untouched";
  EXPECT_FALSE(IsRecordArchive(U16(dir / "missing.rqz"), &name));
  EXPECT_EQ(name, u"untouched");
  EXPECT_FALSE(IsRecordArchive(U16(dir / "short.rqz"), &name));
  EXPECT_EQ(name, u"short.rqz");
  EXPECT_TRUE(IsRecordArchive(U16(dir / "exact.rqz"), &name));
  EXPECT_EQ(name, u"exact.rqz");
}

TEST(RecordArchiveSummaryTest, LayoutIsFixed) {
  EXPECT_EQ(BuildArchiveSummary({}).size(), rqz::kSummaryFixedSize);

  ArchiveSummaryFields info;
  info.recordName = u"H2401015";
  info.familyName = u"王";
  info.text4 = u"";
  info.sex = 1;
  info.startTime = 0x0102030405060708;
  info.importTime = -2;
  info.option = 0xAB;
  info.channelCount = 3;
  info.durationSeconds = 86400;
  info.analysisStatus = 4;
  info.flags = 0xCAFE;
  const std::vector<uint8_t> block = BuildArchiveSummary(info);
  // 61 fixed bytes, then 16 for the eight UTF-16 units of the record name and 2 for the single
  // unit of the family name; the empty text4 adds nothing beyond its length field.
  ASSERT_EQ(block.size(), 61u + 16 + 2);
  // The reads run in layout order from one cursor, so a field of the wrong width upsets those
  // after it. String lengths count bytes (16) while U16String takes units (8).
  os::ByteReader r(block);
  uint32_t u = 0;
  int64_t i = 0;
  uint8_t b = 0;
  std::u16string text;
  EXPECT_TRUE(r.U32(u) && u == 0x1BBEDDD2u);
  EXPECT_TRUE(r.U32(u) && u == 1u);
  EXPECT_TRUE(r.U32(u) && u == 16u && r.U16String(8, text) && text == u"H2401015");
  EXPECT_TRUE(r.U32(u) && u == 2u && r.U16String(1, text) && text == u"王");
  EXPECT_TRUE(r.U32(u) && u == 0u);
  EXPECT_TRUE(r.U32(u) && u == 1u);
  EXPECT_TRUE(r.I64(i) && i == 0x0102030405060708);
  EXPECT_TRUE(r.I64(i) && i == -2);
  EXPECT_TRUE(r.U8(b) && b == 0xAB);
  EXPECT_TRUE(r.U32(u) && u == 3u);
  EXPECT_TRUE(r.I64(i) && i == 86400);
  EXPECT_TRUE(r.U32(u) && u == 4u);
  EXPECT_TRUE(r.U32(u) && u == 0xCAFEu);
  EXPECT_TRUE(r.AtEnd());
}

using RecordArchiveTest = testing::ArcTest;

TEST_F(RecordArchiveTest, WrittenArchiveIsRecognisedAndExtractsBack) {
  WriteFile(dir / "rec" / "H1.rif", "info");
  WriteFile(dir / "rec" / "H1" / "H1.dat", std::string(20000, 's'));
  ZPKArcCompressor compressor(library);
  compressor.AddFile(U16(dir / "rec" / "H1.rif"));
  compressor.AddDirectory(U16(dir / "rec" / "H1"), true);
  ArchiveSummaryFields info;
  info.recordName = u"H1";
  const auto path = dir / "H1.rqz";
  WriteRecordArchive(info, U16(path), compressor);

  std::u16string name;
  ASSERT_TRUE(IsRecordArchive(U16(path), &name));
  EXPECT_EQ(name, u"H1.rqz");
  const std::string bytes = ReadFile(path);
  const auto* tail = reinterpret_cast<const uint8_t*>(bytes.data() + bytes.size() - rqz::kTrailerSize);
  const std::vector<uint8_t> summary = BuildArchiveSummary(info);
  EXPECT_EQ(os::LoadU64(tail), bytes.size());
  EXPECT_EQ(os::LoadU32(tail + 16), rqz::kFlagHasSummary);
  EXPECT_EQ(os::LoadU32(tail + 20), summary.size());
  // The summary ends exactly where the trailer starts, so it can be found from the trailer's size
  // field alone.
  EXPECT_EQ(bytes.substr(bytes.size() - rqz::kTrailerSize - summary.size(), summary.size()),
            std::string(summary.begin(), summary.end()));

  ZPKArcExtractor extractor(library);
  // The appended summary and trailer must not keep the 7z reader from opening the file.
  ASSERT_TRUE(extractor.OpenFileAs(U16(path), kFormat7z));
  extractor.ExtractAll(U16(dir / "back"));
  EXPECT_EQ(ReadTree(dir / "back"), ReadTree(dir / "rec"));

  // Two archives of the same record differ in their check value.
  WriteRecordArchive(info, U16(dir / "again.rqz"), compressor);
  // 40 bytes before the end is offset 8 of the 48-byte trailer: the check value and its keyed
  // form.
  EXPECT_NE(ReadFile(dir / "again.rqz").substr(bytes.size() - 40, 8), bytes.substr(bytes.size() - 40, 8));
}

TEST_F(RecordArchiveTest, LengthChangesAreNoticedButDamagedDataAreNot) {
  WriteFile(dir / "rec" / "a.dat", std::string(3000, 'a'));
  ZPKArcCompressor compressor(library);
  compressor.AddDirectory(U16(dir / "rec"), true);
  const auto path = dir / "x.rqz";
  WriteRecordArchive({}, U16(path), compressor);
  const std::string bytes = ReadFile(path);

  auto rewrite = [&](const std::string& content) {
    // The temporary stream closes at the end of this statement, so the content is on file before
    // it is read back.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return IsRecordArchive(U16(path), nullptr);
  };
  EXPECT_FALSE(rewrite(bytes + "x"));
  // Here the trailer is intact and only the length disagrees, by one byte.
  EXPECT_FALSE(rewrite(bytes.substr(1)));
  std::string damaged = bytes;
  // Byte 40 lies behind the 32-byte 7z start header, well ahead of the trailer.
  damaged[40] ^= 0x55;
  EXPECT_TRUE(rewrite(damaged));
}

// The missing parent folder is not created, and the failure does not surface as an exception,
// which would fail the test.
TEST_F(RecordArchiveTest, UncreatableTargetWritesNothing) {
  WriteFile(dir / "rec" / "a.dat", "a");
  ZPKArcCompressor compressor(library);
  compressor.AddDirectory(U16(dir / "rec"), true);
  WriteRecordArchive({}, U16(dir / "no" / "x.rqz"), compressor);
  EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

}  // namespace
}  // namespace records
