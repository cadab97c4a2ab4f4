// The ".rif" reader on arbitrary bytes. The input is the plain content: it is read as it
// stands (the plain old layout) and once more stored with the check trailer and scrambling,
// so the fuzzer reaches the current layout behind the trailer check. The stored form is also
// read from a file by its name in an open folder, as a folder's scan reads, which must agree
// with the read from memory. Damaged records must fail cleanly and leave the record reset.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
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
    const bool parsed = b.ParseStream(in);
    if (!parsed && (b.loaded || !b.rifPath.empty())) std::abort();

    // One folder for the whole run, removed at its end; the file lives for one input.
    struct Scratch {
        char dir[24] = "/tmp/fuzz_rif_XXXXXX";
        int fd = ::mkdtemp(dir) ? ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ~Scratch() {
            if (fd >= 0) ::close(fd), ::rmdir(dir);
        }
    };
    static Scratch scratch;
    if (scratch.fd < 0) return 0;
    const char* file = "H090101ABCDEF.rif";
    const int fd = ::openat(scratch.fd, file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    const bool written = ::write(fd, stored.data(), stored.size()) == static_cast<ssize_t>(stored.size());
    ::close(fd);
    CMemFileExt scan(4096);
    RecordInfo c;
    const bool scanned = written && c.LoadAt(scratch.fd, file, path, scan);
    ::unlinkat(scratch.fd, file, 0);
    if (!written) return 0;
    if (scanned != parsed || (!scanned && (c.loaded || !c.rifPath.empty()))) std::abort();
    if (scanned && (c.name != b.name || c.texts != b.texts || c.dataFileName != b.dataFileName)) std::abort();
    return 0;
}
