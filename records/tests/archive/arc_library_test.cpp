/*
 * Checks how the engine library is loaded, how it makes format handlers, and how format numbers
 * map to extensions and class ids. Handler calls need a successful load first and throw without
 * one. The loaded tests get the engine from the shared fixture, while the others use a fresh
 * library or the plain format functions.
 */
#include "records/archive/arc_library.h"

#include <gtest/gtest.h>

#include "arc_test_support.h"

namespace records {
namespace {

using namespace ZPKArc;
using namespace arccore;

TEST(ArcLibraryTest, LoadFailuresAreReported) {
  ZPKArcLibrary library;
  EXPECT_EQ(ARC_THROWN_TEXT(library.LoadArchiveCore("libNoSuchEngine.so")).rfind("LoadLibrary: GetLastError = ", 0), 0u);
  // A real library without the engine's export table.
  EXPECT_EQ(ARC_THROWN_TEXT(library.LoadArchiveCore("libz.so.1")),
            "Loaded library is missing required CreateObject function");
  // The second library did load, but a library without the needed function does not count as the
  // engine.
  EXPECT_FALSE(library.IsLoaded());
  void* object = nullptr;
  EXPECT_EQ(ARC_THROWN_TEXT(library.CreateArchiveObject(kClsidFormat7z, kIidInArchive, &object)),
            "Library is not loaded");
  ComPtr<IInArchive> in;
  EXPECT_EQ(ARC_THROWN_TEXT(library.CreateInArchive(kFormat7z, in)), "Library is not loaded");
}

using ArcLibraryLoadedTest = testing::ArcTest;

TEST_F(ArcLibraryLoadedTest, HandlersAreMadeOncePerFormatAndDirection) {
  ComPtr<IInArchive> first, second, zip;
  ASSERT_EQ(library.CreateInArchive(kFormat7z, first), kSOk);
  ASSERT_EQ(library.CreateInArchive(99, second), kSOk);  // unknown numbers are 7z
  // Both calls fall to the same 7z slot, so callers share one handler object and whatever state it
  // holds.
  EXPECT_EQ(first.get(), second.get());
  ASSERT_EQ(library.CreateInArchive(kFormatZip, zip), kSOk);
  EXPECT_NE(zip.get(), first.get());

  ComPtr<IOutArchive> rar;
  // Rar can be read but not written. The call still reports success, so a caller must test the
  // pointer and not just the code.
  EXPECT_EQ(library.CreateOutArchive(kFormatRar, rar), kSOk);
  EXPECT_FALSE(rar);
  ComPtr<IInArchive> rarIn;
  EXPECT_EQ(library.CreateInArchive(kFormatRar, rarIn), kSOk);
  EXPECT_TRUE(rarIn);

  void* object = nullptr;
  const std::string text = ARC_THROWN_TEXT(library.CreateArchiveObject(HandlerClassId(0x42), kIidInArchive, &object));
  // An unknown class id throws instead of returning the code. 0x80040111 is the standard
  // class-not-available error.
  EXPECT_EQ(text.rfind("CreateObject: HRESULT = 0x80040111 , ", 0), 0u) << text;
}

TEST(ArcLibraryTest, FormatTable) {
  EXPECT_EQ(std::u16string(FormatExtension(kFormat7z)), u".7z");
  EXPECT_EQ(std::u16string(FormatExtension(kFormatZip)), u".zip");
  EXPECT_EQ(std::u16string(FormatExtension(kFormatRar)), u".rar");
  EXPECT_EQ(std::u16string(FormatExtension(kFormatTar)), u".tar");
  EXPECT_EQ(std::u16string(FormatExtension(7)), u"");
  EXPECT_EQ(FormatClassId(kFormatTar), (Guid{0x23170F69, 0x40C1, 0x278A, {0x10, 0, 0, 1, 0x10, 0xEE, 0, 0}}));
  // Unknown numbers differ between the two functions: the extension is empty, but the class id
  // falls back to 7z.
  EXPECT_EQ(FormatClassId(0), kClsidFormat7z);
}

}  // namespace
}  // namespace records
