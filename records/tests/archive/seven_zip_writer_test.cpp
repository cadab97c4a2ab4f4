// The engine's 7z archives as the standard 7z tool and the engine's own reader see them:
// the coder and its properties, solid blocks, and the same bytes on any output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "arc_test_support.h"
#include "core/xml/memory_stream.h"
#include "records/archive/arc_compressor.h"
#include "records/archive/arc_extractor.h"
#include "records/archive/record_export.h"

namespace records {
namespace {

using namespace ZPKArc;
using testing::ReadFile;
using testing::ReadTree;
using testing::U16;
using testing::WriteFile;
using Tree = std::map<std::string, std::string>;

bool HaveSevenZipTool() { return std::system("command -v 7z >/dev/null 2>&1") == 0; }

// What `7z l -slt` says of the archive, and whether `7z t` finds it sound.
struct ToolView {
  std::string listing;
  bool tested = false;
};

ToolView AskTool(const std::filesystem::path& archive) {
  ToolView view;
  const std::string command = "7z l -slt '" + archive.string() + "' 2>&1";
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p)) view.listing += line;
    ::pclose(p);
  }
  view.tested = std::system(("7z t '" + archive.string() + "' >/dev/null 2>&1").c_str()) == 0;
  return view;
}

// Samples drifting like a signal, with noise no coder removes: they pack to about half.
std::string Samples(size_t bytes, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> step(0.0, 12.0);
  std::string out;
  out.reserve(bytes);
  double level = 0;
  while (out.size() < bytes) {
    level = level * 0.999 + step(random);
    const auto s = static_cast<int16_t>(level);
    out.push_back(static_cast<char>(s & 0xFF));
    out.push_back(static_cast<char>((s >> 8) & 0xFF));
  }
  out.resize(bytes);
  return out;
}

class SevenZipWriterTest : public testing::ArcTest {
 protected:
  // The items come back as they went in, through the engine and through the 7z tool.
  void ExpectReadBack(const std::filesystem::path& archive, const Tree& expected) {
    ZPKArcExtractor e(library);
    ASSERT_TRUE(e.OpenFileAs(U16(archive), kFormat7z));
    std::filesystem::remove_all(dir / "back");
    e.ExtractAll(U16(dir / "back"));
    const Tree back = ReadTree(dir / "back");
    EXPECT_EQ(back.size(), expected.size());
    for (const auto& [name, data] : expected) {
      const auto found = back.find(name);
      ASSERT_NE(found, back.end()) << name << " missing";
      EXPECT_TRUE(found->second == data) << name << " differs";  // no megabytes printed
    }
  }
};

TEST_F(SevenZipWriterTest, EachCompressionModeCarriesItsCoderProperties) {
  if (!HaveSevenZipTool()) GTEST_SKIP() << "7z tool not installed";
  const Tree files = {{"H1/H1.dat", Samples(300000, 1)}, {"H1/H1.rif", "record"}, {"H1/empty.evt", ""}};
  for (const auto& [name, data] : files) WriteFile(dir / "src" / name, data);
  struct ModeCase {
    int32_t mode;
    const char* method;  // the method line of the data item
  };
  const ModeCase cases[] = {{0, "Copy"}, {1, "Copy"}, {2, "LZMA2:14"}, {3, "LZMA2:19"}, {4, "LZMA2:21"}};
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.mode);
    ZPKArcCompressor compressor(library);
    SetCompressionParameters(compressor, c.mode);
    compressor.AddDirectory(U16(dir / "src" / "H1"), true);
    const auto archive = dir / ("mode" + std::to_string(c.mode) + ".7z");
    compressor.CompressToFile(U16(archive));
    const ToolView view = AskTool(archive);
    EXPECT_TRUE(view.tested) << view.listing;
    EXPECT_NE(view.listing.find(std::string("Method = ") + c.method + "\n"), std::string::npos) << view.listing;
    ExpectReadBack(archive, files);
  }
  // The first method on request: its stream carries no end mark the header makes needless.
  ZPKArcCompressor compressor(library);
  SetCompressionParameters(compressor, 2);
  compressor.methodFlag = 1;
  compressor.AddDirectory(U16(dir / "src" / "H1"), true);
  compressor.CompressToFile(U16(dir / "lzma.7z"));
  const ToolView view = AskTool(dir / "lzma.7z");
  EXPECT_TRUE(view.tested) << view.listing;
  EXPECT_NE(view.listing.find("Method = LZMA:14\n"), std::string::npos) << view.listing;
  ExpectReadBack(dir / "lzma.7z", files);
}

TEST_F(SevenZipWriterTest, SolidBlocksHoldAtMostTheSolidSize) {
  // Four files of 400 KiB in blocks of at most 1 MiB: two blocks of two. A file of 3.5 MiB
  // is a block of its own, packed in four pieces on as many threads; the random one does
  // not pack at all.
  Tree files;
  for (int i = 0; i < 4; ++i) files["R/part" + std::to_string(i) + ".dat"] = Samples(400 << 10, 10 + i);
  files["R/long.dat"] = Samples((7 << 20) / 2, 20);
  std::string noise(1 << 20, '\0');
  std::mt19937 random(3);
  for (char& c : noise) c = static_cast<char>(random());
  files["R/noise.dat"] = noise;
  for (const auto& [name, data] : files) WriteFile(dir / "src" / name, data);

  ZPKArcCompressor compressor(library);
  SetCompressionParameters(compressor, 2);
  compressor.solidBlockSize = 1 << 20;
  compressor.AddDirectory(U16(dir / "src" / "R"), true);
  compressor.CompressToFile(U16(dir / "solid.7z"));
  ExpectReadBack(dir / "solid.7z", files);
  if (!HaveSevenZipTool()) GTEST_SKIP() << "7z tool not installed";
  const ToolView view = AskTool(dir / "solid.7z");
  EXPECT_TRUE(view.tested) << view.listing;
  // Items go in by name: long, noise, then the parts.
  EXPECT_NE(view.listing.find("Blocks = 4\n"), std::string::npos) << view.listing;
}

TEST_F(SevenZipWriterTest, AnArchiveWithoutItemsIsTheStartHeaderAlone) {
  ZPKArcCompressor compressor(library);
  SetCompressionParameters(compressor, 2);
  compressor.CompressToFile(U16(dir / "empty.7z"));
  EXPECT_EQ(std::filesystem::file_size(dir / "empty.7z"), 32u);
  ZPKArcExtractor e(library);
  ASSERT_TRUE(e.OpenFileAs(U16(dir / "empty.7z"), kFormat7z));
  EXPECT_EQ(e.GetItemCount(), 0u);
  if (HaveSevenZipTool()) EXPECT_TRUE(AskTool(dir / "empty.7z").tested);
}

// A stream that writes but cannot seek, like a pipe.
class ForwardOnly : public xml::IStream {
 public:
  xml::HResult Read(void* buffer, uint32_t count, uint32_t* done) override { return memory.Read(buffer, count, done); }
  xml::HResult Write(const void* bytes, uint32_t count, uint32_t* done) override {
    return memory.Write(bytes, count, done);
  }
  xml::HResult Seek(int64_t, uint32_t, uint64_t*) override { return static_cast<xml::HResult>(0x80004001u); }
  xml::HResult SetSize(uint64_t) override { return static_cast<xml::HResult>(0x80004001u); }
  xml::HResult Stat(uint64_t* size) override { return memory.Stat(size); }
  MemoryStream memory{0, nullptr};
};

std::string Bytes(const MemoryStream& m) { return std::string(reinterpret_cast<const char*>(m.Data()), m.Size()); }

TEST_F(SevenZipWriterTest, AnOutputThatCannotSeekGetsTheSameBytes) {
  WriteFile(dir / "src" / "H1" / "H1.dat", Samples(200000, 4));
  WriteFile(dir / "src" / "H1" / "H1.rif", "record");
  ZPKArcCompressor compressor(library);
  SetCompressionParameters(compressor, 2);
  compressor.AddDirectory(U16(dir / "src" / "H1"), true);
  MemoryStream seekable(0, nullptr);
  compressor.CompressToStream(seekable);
  ForwardOnly forward;
  compressor.CompressToStream(forward);
  EXPECT_GT(seekable.Size(), 32u);
  EXPECT_TRUE(Bytes(forward.memory) == Bytes(seekable));
}

}  // namespace
}  // namespace records
