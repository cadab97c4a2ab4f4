// The ".rif" reader on arbitrary bytes. The input is the plain content: it is read as it
// stands (the plain old layout) and once more stored with the check trailer and scrambling,
// so the fuzzer reaches the current layout behind the trailer check. Damaged records must
// fail cleanly and leave the record reset.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/memfile.h"
#include "records/record_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > (1u << 20)) return 0;
    const std::u16string name = u"H090101ABCDEF.rif";
    const std::u16string path = u"/nonexistent/" + name;

    CMemFileExt plain;
    plain.Attach(data, static_cast<uint32_t>(size), path, name);
    RecordInfo a;
    if (!a.ParseStream(plain) && (a.loaded || !a.rifPath.empty())) std::abort();

    CMemFileExt body;
    body.Write(data, static_cast<uint32_t>(size));
    std::vector<uint8_t> stored;
    if (body.SaveToString(name, path, true, 4, stored) != 1) return 0;
    CMemFileExt in;
    in.Attach(stored.data(), static_cast<uint32_t>(stored.size()), path, name);
    RecordInfo b;
    if (!b.ParseStream(in) && (b.loaded || !b.rifPath.empty())) std::abort();
    return 0;
}
