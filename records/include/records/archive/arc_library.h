// Binding of the archive engine library and its cached format handlers.
#pragma once

#include <cstdint>

#include "arccore/arc_ids.h"
#include "arccore/com_object.h"
#include "records/archive/arc_exception.h"

namespace ZPKArc {

// Archive formats; any other number is taken as 7z when a handler is made.
enum ArcFormat : int32_t { kFormat7z = 1, kFormatZip = 2, kFormatRar = 3, kFormatTar = 4 };

// ".7z", ".zip", ".rar", ".tar"; empty for other numbers.
const char16_t* FormatExtension(int32_t format);
const arccore::Guid& FormatClassId(int32_t format);

class ZPKArcLibrary {
 public:
  ZPKArcLibrary() = default;
  ~ZPKArcLibrary();
  ZPKArcLibrary(const ZPKArcLibrary&) = delete;
  ZPKArcLibrary& operator=(const ZPKArcLibrary&) = delete;

  // Unloads any engine loaded before, loads the engine by file name through the normal
  // library search and binds its object factory by number. Throws ZPKArcException.
  void LoadArchiveCore(const char* fileName = arccore::kEngineFileName);
  void UnloadArchiveCore();
  bool IsLoaded() const { return createObject_ != nullptr; }

  // Throws "Library is not loaded" without an engine, and the "CreateObject" text when
  // the factory fails.
  void CreateArchiveObject(const arccore::Guid& classId, const arccore::Guid& interfaceId, void** out);

  // The cached handler of the format, made on first use; 0, or E_FAIL when none results.
  // For rar, CreateOutArchive gives 0 and leaves the handler empty.
  arccore::HResult CreateOutArchive(int32_t format, arccore::ComPtr<arccore::IOutArchive>& handler);
  arccore::HResult CreateInArchive(int32_t format, arccore::ComPtr<arccore::IInArchive>& handler);

 private:
  void* module_ = nullptr;
  arccore::CreateObjectFunc createObject_ = nullptr;
  arccore::ComPtr<arccore::IOutArchive> outZip_, out7z_, outTar_;
  arccore::ComPtr<arccore::IInArchive> inZip_, in7z_, inRar_, inTar_;
};

}  // namespace ZPKArc
