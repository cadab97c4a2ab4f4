/*
 * Loads the archive engine's shared library at run time and creates its format handlers through
 * the one factory found in the library's export table. A handler is made on first request and kept
 * in a slot for its format and direction, so later callers share the same object. Loading must
 * come before creating. Handlers held elsewhere have to be released before unloading, since their
 * code may go with the library.
 */
#include "records/archive/arc_library.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/appfolder.h"
#include "os/format.h"
#include "os/text.h"

namespace ZPKArc {

using namespace arccore;

const char16_t* FormatExtension(int32_t format) {
  switch (format) {
    case kFormat7z: return u".7z";
    case kFormatZip: return u".zip";
    case kFormatRar: return u".rar";
    case kFormatTar: return u".tar";
    default: return u"";
  }
}

// An unknown format falls back to 7z, just as the slot choice in both create methods does, so that
// class and slot agree.
const Guid& FormatClassId(int32_t format) {
  switch (format) {
    case kFormatZip: return kClsidFormatZip;
    case kFormatRar: return kClsidFormatRar;
    case kFormatTar: return kClsidFormatTar;
    default: return kClsidFormat7z;
  }
}

ZPKArcLibrary::~ZPKArcLibrary() { UnloadArchiveCore(); }

namespace {

// Like the library search the program was written for, a bare file name is first looked
// for in the program's own folder, then along the normal search path.
void* OpenModule(const char* fileName) {
  if (!std::strchr(fileName, '/')) {
    // Nothing is put between the two, so the folder must end in a slash.
    const std::string beside = os::ToUtf8(GetAppFolder()) + fileName;
    std::error_code ec;
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a later call.
    if (std::filesystem::is_regular_file(beside, ec)) return dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

// The old library goes first, so a load that fails leaves none loaded.
void ZPKArcLibrary::LoadArchiveCore(const char* fileName) {
  UnloadArchiveCore();
  // Cleared so that an error left by some earlier call is not reported; if nothing sets it, ENOENT
  // is used.
  errno = 0;
  void* module = fileName ? OpenModule(fileName) : nullptr;
  if (!module) {
    const int code = errno != 0 ? errno : ENOENT;
    const char* why = dlerror();
    throw ZPKArcException(os::Format(u"%s: GetLastError = %lu, %s", u"LoadLibrary", static_cast<uint32_t>(code),
                                     os::FromUtf8(why ? why : "")));
  }
  const auto* table = static_cast<const ExportTable*>(dlsym(module, kExportTableSymbol));
  CreateObjectFunc factory = nullptr;
  if (table && table->count > kExportCreateObject)
    factory = reinterpret_cast<CreateObjectFunc>(table->entries[kExportCreateObject]);
  if (!factory) {
    // The members are not set yet, so the module must be closed here or its handle would be lost.
    dlclose(module);
    throw ZPKArcException(u"Loaded library is missing required CreateObject function");
  }
  module_ = module;
  createObject_ = factory;
}

void ZPKArcLibrary::UnloadArchiveCore() {
  if (!module_) return;
  // The handlers' code lives in the library: release them before it goes.
  outZip_.reset(); out7z_.reset(); outTar_.reset();
  inZip_.reset(); in7z_.reset(); inRar_.reset(); inTar_.reset();
  dlclose(module_);
  module_ = nullptr;
  createObject_ = nullptr;
}

// Only negative results throw. Other codes may leave out null, which is why the create methods
// test the handler they return.
void ZPKArcLibrary::CreateArchiveObject(const Guid& classId, const Guid& interfaceId, void** out) {
  if (!createObject_) throw ZPKArcException(u"Library is not loaded");
  const HResult hr = createObject_(&classId, &interfaceId, out);
  if (hr < 0) throw ZPKArcException(FormatHResultMessage(u"CreateObject", hr));
}

HResult ZPKArcLibrary::CreateOutArchive(int32_t format, ComPtr<IOutArchive>& handler) {
  ComPtr<IOutArchive>* slot = nullptr;
  switch (format) {
    // The handler stays as the caller passed it, so kSOk alone does not promise one.
    case kFormatRar: return kSOk;  // read only: no writing handler
    case kFormatZip: slot = &outZip_; break;
    case kFormatTar: slot = &outTar_; break;
    default: slot = &out7z_; break;
  }
  if (!*slot) {
    // Made in a local first: if creation throws, the slot stays empty and the next call tries
    // again.
    ComPtr<IOutArchive> made;
    CreateArchiveObject(FormatClassId(format), kIidOutArchive, made.put_void());
    *slot = made;
  }
  handler = *slot;
  return handler ? kSOk : kEFail;
}

HResult ZPKArcLibrary::CreateInArchive(int32_t format, ComPtr<IInArchive>& handler) {
  ComPtr<IInArchive>* slot = nullptr;
  switch (format) {
    case kFormatZip: slot = &inZip_; break;
    case kFormatRar: slot = &inRar_; break;
    case kFormatTar: slot = &inTar_; break;
    default: slot = &in7z_; break;
  }
  if (!*slot) {
    ComPtr<IInArchive> made;
    CreateArchiveObject(FormatClassId(format), kIidInArchive, made.put_void());
    *slot = made;
  }
  handler = *slot;
  return handler ? kSOk : kEFail;
}

}  // namespace ZPKArc
