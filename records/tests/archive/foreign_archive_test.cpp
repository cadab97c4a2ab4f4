// Archives made by other tools and by hostile senders, handed to the extractor as a user would.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <optional>

#include "arc_test_support.h"
#include "core/xml/memory_stream.h"
#include "foreign_archives.h"
#include "raw_archive.h"
#include "records/archive/arc_extractor.h"

namespace records {
namespace {

using namespace ZPKArc;
using namespace arccore;
using testing::BuildZip;
using testing::DeflatedZeros;
using testing::RawEntry;
using testing::ReadTree;
using testing::SevenZipOfZeros;
using testing::StoredZipItem;
using testing::U16;
using testing::WriteBytes;
using testing::WriteFile;
using testing::ZipItem;
using Tree = std::map<std::string, std::string>;

// The ull suffix is needed because 10 << 30 does not fit a 32-bit int. The zip case shifts this
// down by 20 to get 10240 MiB, while the 7z case takes it in bytes.
constexpr uint64_t kTenGiB = 10ull << 30;

// The command goes to sh inside single quotes, so it must not contain one itself. Any nonzero exit
// status gives false, and a `make` that passes this on gets its case skipped. The UTF-8 locale
// applies to the tools alone, not to the test process.
bool Run(const std::string& command) {
  return std::system(("LC_ALL=C.UTF-8 sh -c '" + command + "' >/dev/null 2>&1").c_str()) == 0;
}

// A file of `size` bytes that is a hole but for `data` at `offset`.
void WriteSparse(const std::filesystem::path& path, uint64_t size, uint64_t offset, const std::string& data) {
  // The file must exist before the next two steps: resize_file does not create it, and a stream
  // opened for both in and out neither creates nor truncates.
  WriteFile(path, "");
  std::filesystem::resize_file(path, size);
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  // Writing inside the resized length leaves that length alone: 3 bytes at 300000 in a file of
  // 1048576 keep it at 1048576.
  f.seekp(static_cast<std::streamoff>(offset));
  f << data;
}

// The table fills this by position, so a new field belongs at the end or every row must change. A
// row with `extracted` set expects success, and its `refused` and `named` are then not looked at.
struct Case {
  const char* name;
  int32_t format;
  // Writes the archive at the path; false when a tool it needs is missing.
  std::function<bool(const std::filesystem::path& dir, const std::filesystem::path& archive)> make;
  std::optional<Tree> extracted;  // what the folder holds afterwards, or
  HResult refused = kSOk;         // the cause of the refusal, the folder left empty
  std::string named;              // the item the refusal names
  uint32_t codePage = 936;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ForeignArchiveTest : public testing::ArcTest, public ::testing::WithParamInterface<Case> {};

// The process's locale while it lives.
class ProcessLocale {
 public:
  // setlocale with a null name only queries. The text it returns may be overwritten by the next
  // call, so it is copied into `previous_` before the body switches the locale.
  explicit ProcessLocale(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) { std::setlocale(LC_ALL, name); }
  ~ProcessLocale() { std::setlocale(LC_ALL, previous_.c_str()); }

 private:
  std::string previous_;
};

// The archive is made once and extracted under two locales. Opening and extracting share one try
// block, so a refusal may come from either step and is judged the same way by its message.
TEST_P(ForeignArchiveTest, ExtractsWholeOrRefusesBeforeWriting) {
  const Case& c = GetParam();
  const auto archive = dir / "in.arc";
  if (!c.make(dir.path(), archive)) GTEST_SKIP() << "tool missing";
  // Names come out the same whatever locale the program runs in.
  for (const char* locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    ProcessLocale scoped(locale);
    // The second pass must not find files of the first, which would hide a missing item or spoil
    // the check for an empty folder.
    std::filesystem::remove_all(dir / "out");
    ZPKArcExtractor e(library);
    e.legacyCodePage = c.codePage;
    std::string error;
    try {
      ASSERT_TRUE(e.OpenFileAs(U16(archive), c.format));
      e.ExtractAll(U16(dir / "out"));
    } catch (const ZPKArcException& ex) {
      // An empty `error` stands for "nothing was thrown", which is what the success branch tests.
      error = os::ToUtf8(ex.Message());
    }
    if (c.extracted) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(ReadTree(dir / "out"), *c.extracted);
      continue;
    }
    // "0x", eight digits and the terminating zero take 11 of the 16 bytes.
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(c.refused));
    EXPECT_NE(error.find(code), std::string::npos) << error;
    EXPECT_NE(error.find(os::ToUtf8(SystemMessage(c.refused))), std::string::npos) << error;
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
    // Items that were fine count too: in the row with ok.dat first and an unreadable name second,
    // ok.dat must not be there either.
    EXPECT_EQ(ReadTree(dir / "out"), Tree{});
  }
}

bool WriteZip(const std::filesystem::path& path, const std::vector<ZipItem>& items) {
  WriteBytes(path, BuildZip(items));
  return true;
}

// In these literals a hex escape runs on over every hex digit that follows. The dot ends it, which
// matters because the d of "dat" is a hex digit.
const std::string kGbkZhang = "\xD5\xC5\xC8\xFD.dat";  // 张三.dat
const std::string kGbkLi = "\xC0\xEE\xCB\xC4.dat";     // 李四.dat
// Neither UTF-8 nor GBK.
const std::string kUnreadable = "\xFF\xFD.dat";

// Names as people on Linux give them, in a folder of their own.
const Tree kWorldNames = {{"数据.dat", "zh"},
                          {"心电图记录/只读.dat", "nested"},
                          {"テスト.txt", "ja"},
                          {"한국어.txt", "ko"},
                          {"été/Ärger.txt", "accented"}};

// The same map is the source on disk and the expected tree, so a name added here is tested through
// each row that uses it.
void WriteNames(const std::filesystem::path& src) {
  for (const auto& [name, data] : kWorldNames) WriteFile(src / name, data);
}

// The standard zip command of Linux: UTF-8 names without the UTF-8 mark.
bool ZipCommand(const std::filesystem::path& d, const std::filesystem::path& a) {
  // zip runs inside src so that the stored names are relative, and writes its output beside src so
  // that it does not pack itself. With -r it also stores entries for folders, which must not clash
  // with the files inside them.
  WriteNames(d / "src");
  return Run("cd " + (d / "src").string() + " && zip -qr ../names.zip . && mv ../names.zip " + a.string());
}

// Python's zipfile: UTF-8 names marked as such, with the compression asked for.
bool PythonZip(const std::filesystem::path& d, const std::filesystem::path& a, const std::string& compression) {
  WriteNames(d / "src");
  // The script lies outside src and so stays out of the archive. It takes the compression as the
  // name of a zipfile constant, and an exception in it gives a nonzero exit status.
  WriteFile(d / "mkzip.py",
            "import os, sys, zipfile\n"
            "src, out = sys.argv[1], sys.argv[2]\n"
            "with zipfile.ZipFile(out, 'w', getattr(zipfile, sys.argv[3])) as z:\n"
            "    for root, dirs, files in os.walk(src):\n"
            "        for f in files:\n"
            "            z.write(os.path.join(root, f), os.path.relpath(os.path.join(root, f), src))\n");
  return Run("python3 " + (d / "mkzip.py").string() + " " + (d / "src").string() + " " + a.string() + " " +
             compression);
}

// Flag 1 << 11 is the zip mark for UTF-8 names. In the row with "\xC3(", C3 opens a two-byte UTF-8
// sequence but "(" is 0x28, not a continuation byte, so the mark is false. In code page 437 the
// byte 0x82 is é, which turns "\x82t\x82" into "été".
const Case kCases[] = {
    {"GbkNamesWithoutUtf8Mark", kFormatZip,
     [](auto&, auto& a) { return WriteZip(a, {StoredZipItem(kGbkZhang, "zhang"), StoredZipItem(kGbkLi, "li")}); },
     Tree{{"张三.dat", "zhang"}, {"李四.dat", "li"}}, kSOk, "", 936},
    {"Utf8MarkedNamesStayUtf8", kFormatZip,
     [](auto&, auto& a) { return WriteZip(a, {StoredZipItem("数据.dat", "d", 1 << 11)}); },
     Tree{{"数据.dat", "d"}}, kSOk, "", 936},
    {"Cp437NamesOutsideChinese", kFormatZip,
     [](auto&, auto& a) { return WriteZip(a, {StoredZipItem("\x82t\x82.txt", "ete")}); },
     Tree{{"été.txt", "ete"}}, kSOk, "", 437},
    {"ZipCommandUtf8NamesWithoutMark", kFormatZip, ZipCommand, kWorldNames, kSOk, "", 936},
    {"ZipCommandUtf8NamesOutsideChinese", kFormatZip, ZipCommand, kWorldNames, kSOk, "", 437},
    {"PythonUtf8NamesWithMark", kFormatZip, [](auto& d, auto& a) { return PythonZip(d, a, "ZIP_DEFLATED"); },
     kWorldNames, kSOk, "", 936},
    {"PythonLzmaEntries", kFormatZip, [](auto& d, auto& a) { return PythonZip(d, a, "ZIP_LZMA"); }, kWorldNames,
     kSOk, "", 936},
    {"UnicodePathFieldNamesAnUnreadableName", kFormatZip,
     [](auto&, auto& a) {
       ZipItem item = StoredZipItem(kUnreadable, "ja");
       // The field carries a CRC of the stored name, so it must be built from the same bytes as
       // `item.name`.
       item.extra = testing::UnicodePathField(kUnreadable, "テスト.txt");
       return WriteZip(a, {item});
     },
     Tree{{"テスト.txt", "ja"}}, kSOk, "", 936},
    {"UnreadableNameRefusedWhole", kFormatZip,
     [](auto&, auto& a) { return WriteZip(a, {StoredZipItem("ok.dat", "ok"), StoredZipItem(kUnreadable, "x")}); },
     std::nullopt, kEUnreadableName, "item 2", 936},
    {"MarkedNameThatIsNoUtf8Refused", kFormatZip,
     [](auto&, auto& a) { return WriteZip(a, {StoredZipItem("\xC3(.dat", "x", 1 << 11)}); }, std::nullopt,
     kEUnreadableName, "item 1", 437},
    {"UnreadableNameInTarRefused", kFormatTar,
     [](auto&, auto& a) {
       return testing::WriteRawArchive(a, "gnutar", {{"ok.dat", AE_IFREG, "ok"}, {kUnreadable, AE_IFREG, "x"}});
     },
     std::nullopt, kEUnreadableName, "item 2", 936},
    {"GbkNamesInTar", kFormatTar,
     [](auto&, auto& a) {
       return testing::WriteRawArchive(a, "gnutar", {{kGbkZhang, AE_IFREG, "zhang"}, {kGbkLi, AE_IFREG, "li"}});
     },
     Tree{{"张三.dat", "zhang"}, {"李四.dat", "li"}}, kSOk, "", 936},
    {"DuplicateInZip", kFormatZip,
     [](auto&, auto& a) { return WriteZip(a, {StoredZipItem("H1.dat", "one"), StoredZipItem("H1.dat", "two")}); },
     std::nullopt, kEDuplicateItem, "H1.dat", 936},
    {"DuplicateByCaseInZip", kFormatZip,
     [](auto&, auto& a) { return WriteZip(a, {StoredZipItem("h1.DAT", "one"), StoredZipItem("H1.dat", "two")}); },
     std::nullopt, kEDuplicateItem, "H1.dat", 936},
    {"FileAndFolderOfOneName", kFormatZip,
     [](auto&, auto& a) { return WriteZip(a, {StoredZipItem("H1", "one"), StoredZipItem("H1/H1.dat", "two")}); },
     std::nullopt, kEDuplicateItem, "H1", 936},
    {"DuplicateInTar", kFormatTar,
     [](auto&, auto& a) {
       return testing::WriteRawArchive(a, "tar", {{"a/x.dat", AE_IFREG, "1"}, {"a/x.dat", AE_IFREG, "2"}});
     },
     std::nullopt, kEDuplicateItem, "x.dat", 936},
    {"DuplicateIn7z", kFormat7z,
     [](auto&, auto& a) {
       return testing::WriteRawArchive(a, "7zip", {{"x.dat", AE_IFREG, "1"}, {"x.dat", AE_IFREG, "2"}});
     },
     std::nullopt, kEDuplicateItem, "x.dat", 936},
    {"TenGiBOfZerosInZip", kFormatZip,
     [](auto&, auto& a) { return WriteZip(a, {DeflatedZeros("zeros.dat", kTenGiB >> 20)}); },
     std::nullopt, kERatioLimit, "zeros.dat", 936},
    {"TenGiBOfZerosIn7z", kFormat7z,
     [](auto&, auto& a) {
       // The stream is built from whole chunks, so the item may be somewhat larger than ten GiB,
       // never smaller.
       WriteBytes(a, SevenZipOfZeros(u"zeros.dat", kTenGiB));
       return true;
     },
     std::nullopt, kERatioLimit, "zeros.dat", 936},
    {"SparseTarComesBackWhole", kFormatTar,
     [](auto& d, auto& a) {
       WriteSparse(d / "src" / "hole.dat", 1 << 20, 0, "");
       // The expected content adds up as 300000 zeros, 3 bytes of data and 1048576 - 300003 =
       // 748573 zeros.
       WriteSparse(d / "src" / "part.dat", 1 << 20, 300000, "ecg");
       // With -S tar stores a map of the data regions instead of the zeros, so the extractor has
       // to put the holes back.
       return Run("cd " + (d / "src").string() + " && tar --format=gnu -S -cf " + a.string() + " hole.dat part.dat");
     },
     Tree{{"hole.dat", std::string(1 << 20, '\0')},
          {"part.dat", std::string(300000, '\0') + "ecg" + std::string((1 << 20) - 300003, '\0')}},
     kSOk, "", 936},
    {"SparsePaxTarComesBackWhole", kFormatTar,
     [](auto& d, auto& a) {
       WriteSparse(d / "src" / "hole.dat", 1 << 20, 0, "");
       return Run("cd " + (d / "src").string() + " && tar --format=posix -S -cf " + a.string() + " hole.dat");
     },
     Tree{{"hole.dat", std::string(1 << 20, '\0')}}, kSOk, "", 936},
    {"Deflate64", kFormatZip,
     [](auto&, auto& a) {
       ZipItem item = StoredZipItem("d64.dat", "not really deflate64");
       // The data stay plain text, so the expected cause must come from the method number and not
       // from a failed decode.
       item.method = 9;
       return WriteZip(a, {item});
     },
     std::nullopt, kEUnsupportedMethod, "", 936},
    {"EncryptedZip", kFormatZip,
     [](auto& d, auto& a) {
       WriteFile(d / "src" / "x.dat", "secret data");
       return Run("cd " + (d / "src").string() + " && zip -q -P pw " + a.string() + ".zip x.dat && mv " +
                  a.string() + ".zip " + a.string());
     },
     std::nullopt, kEEncrypted, "", 936},
    {"Encrypted7zData", kFormat7z,
     [](auto& d, auto& a) {
       WriteFile(d / "src" / "x.dat", "secret data");
       // Without -mhe the file list stays readable and only the data are encrypted. The next row
       // encrypts the headers as well and expects the same cause.
       return Run("7z a -t7z -ppw " + a.string() + " " + (d / "src" / "x.dat").string());
     },
     std::nullopt, kEEncrypted, "", 936},
    {"Encrypted7zHeaders", kFormat7z,
     [](auto& d, auto& a) {
       WriteFile(d / "src" / "x.dat", "secret data");
       return Run("7z a -t7z -ppw -mhe=on " + a.string() + " " + (d / "src" / "x.dat").string());
     },
     std::nullopt, kEEncrypted, "", 936},
};

// Case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ForeignArchiveTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class OutrunTest : public testing::ArcTest {};

// Counts what reaches it.
struct CountingCallback : ZPKCallbackInterface {
  std::shared_ptr<MemoryStream> stream = std::make_shared<MemoryStream>(0, nullptr);
  // Every item gets the same stream, so its size is a fair count only for an archive of one item.
  std::shared_ptr<xml::IStream> GetOutStream(const std::u16string&, uint32_t) override { return stream; }
};

TEST_F(OutrunTest, DataBeyondTheDeclaredSizeAreNeverWritten) {
  ZipItem item = DeflatedZeros("big.dat", 3);
  // BuildZip copies this size into both the local and the central header, so the two agree with
  // each other and only the data contradict them.
  item.size = 1 << 20;  // the header lies: three times as much follow
  WriteZip(dir / "outrun.zip", {item});
  ZPKArcExtractor e(library);
  ASSERT_TRUE(e.OpenFile(U16(dir / "outrun.zip")));
  CountingCallback counting;
  e.callback = &counting;
  EXPECT_NE(ARC_THROWN_TEXT(e.ExtractAll(U16(dir / "out"))), "");
  // Up to the declared 1 MiB may arrive before the error, but not a byte of the other 2 MiB.
  EXPECT_LE(counting.stream->Size(), 1u << 20);
  // The second run goes to the folder instead, and what was partly written must be gone
  // afterwards. `counting` is also destroyed before `e`, which by then no longer points to it.
  e.callback = nullptr;
  EXPECT_NE(ARC_THROWN_TEXT(e.ExtractAll(U16(dir / "out"))), "");
  EXPECT_EQ(ReadTree(dir / "out"), Tree{});
}

// The two ids that give 936 share the low byte 04 and differ in the high byte. 0x0404 and 0x0409
// share the high byte and differ in the result, so the low part has to decide.
TEST(LegacyCodePage, ChineseProgramsReadGbkOthersTheDosCodePage) {
  EXPECT_EQ(LegacyCodePageFor(0x0804), 936u);
  EXPECT_EQ(LegacyCodePageFor(0x0404), 936u);
  EXPECT_EQ(LegacyCodePageFor(0x0409), 437u);
  EXPECT_EQ(LegacyCodePageFor(0x040C), 437u);
}

}  // namespace
}  // namespace records
