// The scheme file reader on arbitrary bytes after the magic, then a repair and a write.
#include <cstddef>
#include <cstdint>

#include "core/memfile.h"
#include "settings/config_scheme.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    CMemFileExt file;
    if (size) file.Write(data, static_cast<uint32_t>(size));
    file.Seek(0, CFile::begin);
    ConfigSchemeSet set;
    set.Read(file);
    set.Repair();
    CMemFileExt out;
    set.Write(out);
    ActiveSchemes active;
    GetActiveSchemes(set, active);
    return 0;
}
