// Class ids of the engine's format handlers, interface ids, and the engine library's
// export table through which callers bind its entry points by number.
#pragma once

#include "arccore/arc_api.h"

namespace arccore {

// Format handler class ids: {23170F69-40C1-278A-1000-0001100F0000} with F the format byte.
constexpr Guid HandlerClassId(uint8_t formatByte) {
  return Guid{0x23170F69, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, formatByte, 0x00, 0x00}};
}
inline constexpr Guid kClsidFormatZip = HandlerClassId(0x01);
inline constexpr Guid kClsidFormatRar = HandlerClassId(0x03);
inline constexpr Guid kClsidFormat7z = HandlerClassId(0x07);
inline constexpr Guid kClsidFormatTar = HandlerClassId(0xEE);

// Interface ids of this engine.
constexpr Guid InterfaceId(uint16_t n) {
  return Guid{0x6A3C51E0, 0x2B7D, 0x4E19, {0x9F, 0x04, 0x5D, 0x21, 0xC8, 0x70, static_cast<uint8_t>(n >> 8),
                                           static_cast<uint8_t>(n & 0xFF)}};
}
inline constexpr Guid kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid kIidSequentialInStream = InterfaceId(0x0101);
inline constexpr Guid kIidSequentialOutStream = InterfaceId(0x0102);
inline constexpr Guid kIidInStream = InterfaceId(0x0103);
inline constexpr Guid kIidOutStream = InterfaceId(0x0104);
inline constexpr Guid kIidStreamGetSize = InterfaceId(0x0106);
inline constexpr Guid kIidProgress = InterfaceId(0x0201);
inline constexpr Guid kIidArchiveOpenCallback = InterfaceId(0x0301);
inline constexpr Guid kIidArchiveExtractCallback = InterfaceId(0x0302);
inline constexpr Guid kIidArchiveUpdateCallback = InterfaceId(0x0303);
inline constexpr Guid kIidCryptoGetTextPassword = InterfaceId(0x0401);
inline constexpr Guid kIidCryptoGetTextPassword2 = InterfaceId(0x0402);
inline constexpr Guid kIidCompressProgressInfo = InterfaceId(0x0403);
inline constexpr Guid kIidInArchive = InterfaceId(0x0501);
inline constexpr Guid kIidOutArchive = InterfaceId(0x0502);
inline constexpr Guid kIidSetProperties = InterfaceId(0x0503);
inline constexpr Guid kIidPropertyRecord = InterfaceId(0x0504);

// The engine's object factory: creates the handler of a class id and gives the asked interface.
using CreateObjectFunc = HResult (*)(const Guid* classId, const Guid* interfaceId, void** out);

// ELF has no export ordinals, so the library exports one table of entry points indexed by
// number; entry 1 is the object factory, entry 0 is unused.
using ExportedFunc = void (*)();
struct ExportTable {
  uint32_t count;
  ExportedFunc entries[2];
};
inline constexpr uint32_t kExportCreateObject = 1;
inline constexpr char kExportTableSymbol[] = "ArcCoreExportTable";
// The engine library's file name, looked up through the normal library search.
inline constexpr char kEngineFileName[] = "libZPKArcCore.so";

}  // namespace arccore
