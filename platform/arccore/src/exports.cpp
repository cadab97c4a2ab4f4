// The engine library's entry points: the object factory, reachable through the export table.
#include "arccore/arc_ids.h"
#include "in_handler.h"
#include "out_handler.h"

namespace arccore::engine {
namespace {

// Leaves *format unset when it returns false, so the result must be checked before the format is
// used.
bool FormatOf(const Guid& classId, Format* format) {
  if (classId == kClsidFormat7z) *format = Format::SevenZip;
  else if (classId == kClsidFormatZip) *format = Format::Zip;
  else if (classId == kClsidFormatRar) *format = Format::Rar;
  else if (classId == kClsidFormatTar) *format = Format::Tar;
  else return false;
  return true;
}

// No handler of this class is made here.
constexpr HResult kClassNotAvailable = static_cast<HResult>(0x80040111u);

// A new handler starts with one reference. QueryInterface adds the caller's, and the Release after
// it drops the first, so the caller ends up as sole owner; if the query fails, that Release
// destroys the handler.
HResult CreateObject(const Guid* classId, const Guid* interfaceId, void** out) {
  if (!classId || !interfaceId || !out) return kEInvalidArg;
  *out = nullptr;
  Format format;
  if (!FormatOf(*classId, &format)) return kClassNotAvailable;
  IUnknown* object = nullptr;
  if (*interfaceId == kIidInArchive) {
    object = static_cast<IInArchive*>(new InHandler(format));
  } else if (*interfaceId == kIidOutArchive) {
    if (format == Format::Rar) return kClassNotAvailable;  // read only
    object = static_cast<IOutArchive*>(new OutHandler(format));
  } else {
    return kENoInterface;
  }
  const HResult hr = object->QueryInterface(*interfaceId, out);
  object->Release();
  return hr;
}

}  // namespace
}  // namespace arccore::engine

// C linkage keeps the symbol name unmangled for lookup at run time. The factory is stored under a
// generic function type, so callers must cast entry 1 back to CreateObjectFunc before calling it.
extern "C" __attribute__((visibility("default"))) const arccore::ExportTable ArcCoreExportTable = {
    2, {nullptr, reinterpret_cast<arccore::ExportedFunc>(&arccore::engine::CreateObject)}};
