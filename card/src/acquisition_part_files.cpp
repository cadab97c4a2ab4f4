#include "acquisition_part_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "card/aux_files.h"
#include "core/file.h"

namespace card::acq {

namespace fs = std::filesystem;

bool DatWriter::Open(const fs::path& path) {
    fd_ = std::make_unique<os::UniqueFd>(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    written_ = 0;
    return fd_->ok();
}

bool DatWriter::Append(const uint16_t* values, uint64_t count) {
    const auto* p = reinterpret_cast<const uint8_t*>(values);
    uint64_t left = count * 2;
    while (left > 0) {
        const ssize_t n = ::write(fd_->get(), p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<uint64_t>(n);
    }
    written_ += count * 2;
    return true;
}

bool DatWriter::Close() { return !fd_ || fd_->Close(); }

PartPaths PathsOf(const AcquisitionPart& part) {
    const std::u16string base = part.folder + part.name;
    return {base + u".dat", base + u".pac", base + u".beq"};
}

void DeletePartFiles(const AcquisitionPart& part) {
    const PartPaths p = PathsOf(part);
    std::error_code ec;
    fs::remove(ToPath(p.dat), ec);
    fs::remove(ToPath(p.pac), ec);
    DeleteAuxFiles(part.name, part.folder);
}

}  // namespace card::acq
