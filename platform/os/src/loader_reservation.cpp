/*
 * Passes the address of a reserved memory range between processes through an ini file, and unmaps
 * the range in the process it is meant for. The file holds that process's creation id, its pid and
 * the address; a reader accepts them only if the id is its own. Before unmapping, the memory map
 * must show an inaccessible mapping with exactly the expected start and size.
 */
#include "os/loader_reservation.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "os/ini.h"
#include "os/instance_record.h"

namespace os {
namespace {

std::u16string Ascii16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string Ascii8(const std::u16string& s) {
    std::string out;
    // Each character outside ASCII becomes one '?', which can't match a hex digit of a creation
    // id.
    for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// "%u" and "%llu" as the reader parses them: the leading digits after optional blanks, 0 when
// there are none.
template <typename T>
T ParseUnsigned(const std::string& text) {
    unsigned long long v = 0;
    if (std::sscanf(text.c_str(), "%llu", &v) != 1) return 0;
    return static_cast<T>(v);
}

}  // namespace

bool WriteReservationHandover(const std::filesystem::path& file, pid_t pid, uint64_t address) {
    std::string uid;
    FormatProcessCreationId(pid, uid);
    const std::u16string section = u"Shared";
    const std::u16string uid16 = Ascii16(uid);
    const std::u16string pid16 = Ascii16(std::to_string(static_cast<uint32_t>(pid)));
    const std::u16string add16 = Ascii16(std::to_string(address));
    return WriteProfileString(section, std::u16string_view(u"UID"), std::u16string_view(uid16), file) &&
           WriteProfileString(section, std::u16string_view(u"PID"), std::u16string_view(pid16), file) &&
           WriteProfileString(section, std::u16string_view(u"ADD"), std::u16string_view(add16), file);
}

SharedHandover ReadSharedHandover(bool launchedByLauncher, const std::filesystem::path& file) {
    SharedHandover out;
    if (!launchedByLauncher) return out;
    std::string own;
    if (!FormatProcessCreationId(getpid(), own)) return out;
    // Values left for another process, even one that had the same pid, fail this comparison and
    // the result stays at its defaults.
    if (Ascii8(GetProfileString(u"Shared", u"UID", u"", 64, file)) != own) return out;
    const std::string pid = Ascii8(GetProfileString(u"Shared", u"PID", u"", 64, file));
    const std::string add = Ascii8(GetProfileString(u"Shared", u"ADD", u"", 64, file));
    if (pid.empty() || add.empty()) return out;
    out.pid = ParseUnsigned<uint32_t>(pid);
    // Text without leading digits gives 0, and a zero address makes ReleaseLoaderReservation do
    // nothing.
    out.address = ParseUnsigned<uint64_t>(add);
    return out;
}

bool MapsShowReservation(pid_t pid, uint64_t address, uint64_t size) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    return MapsShowReservation(in, address, size);
}

bool MapsShowReservation(std::istream& in, uint64_t address, uint64_t size) {
    std::string line;
    while (std::getline(in, line)) {
        unsigned long long start = 0, end = 0, offset = 0, inode = 0;
        char perms[8] = {};
        char dev[16] = {};
        // The six fields come before the optional path, which is ignored; a line that lacks one of
        // them is skipped.
        if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %15s %llu", &start, &end, perms, &offset, dev,
                        &inode) != 6)
            continue;
        if (start != address) continue;
        // Mappings don't overlap, so the first line with this start decides. For a size of
        // 0x10000, "7f0000000000-7f0000010000 ---p 00000000 00:00 0" matches: no access rights,
        // and inode 0 for no file behind it.
        return end - start == size && perms[0] == '-' && perms[1] == '-' && perms[2] == '-' && inode == 0;
    }
    return false;
}

ReservationRelease ReleaseLoaderReservation(const SharedHandover& handover) {
    if (handover.address == 0 || handover.pid != static_cast<uint32_t>(getpid())) return ReservationRelease::Nothing;
    if (!MapsShowReservation(getpid(), handover.address, kLoaderReservationSize)) return ReservationRelease::Nothing;
    // munmap would remove whatever is mapped in the range without complaint, so the pid and map
    // checks have to come first.
    if (munmap(reinterpret_cast<void*>(static_cast<uintptr_t>(handover.address)), kLoaderReservationSize) != 0)
        return ReservationRelease::Failed;
    return ReservationRelease::Freed;
}

}  // namespace os
