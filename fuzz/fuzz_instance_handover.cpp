// What the program reads to find the running instance and the launcher's hand-over: the
// instance record, the /proc stat line it checks the recorded process against, the maps
// lines the launcher's reserved range is looked for in, and the hand-over file. The input
// is the four texts in that order, separated by "\n--\n"; in the record and the hand-over,
// "@PID@" and "@UID@" stand for this process's pid and creation id.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "os/instance_record.h"
#include "os/loader_reservation.h"

namespace {

std::vector<std::string> Split(std::string text) {
    std::vector<std::string> parts;
    for (size_t at; parts.size() < 3 && (at = text.find("\n--\n")) != std::string::npos;) {
        parts.push_back(text.substr(0, at));
        text.erase(0, at + 4);
    }
    parts.push_back(text);
    parts.resize(4);
    return parts;
}

void Substitute(std::string& text, const std::string& uid) {
    const std::string pid = std::to_string(getpid());
    for (size_t at; (at = text.find("@PID@")) != std::string::npos;) text.replace(at, 5, pid);
    for (size_t at; (at = text.find("@UID@")) != std::string::npos;) text.replace(at, 5, uid);
}

// The file holding exactly `text`, whatever the last input left.
bool Replace(const std::filesystem::path& file, const std::string& text) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return fuzz::WriteNewFile(file, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192 || fuzz::Scratch().empty()) return 0;
    static const std::string uid = [] {
        std::string id;
        os::FormatProcessCreationId(getpid(), id);
        return id;
    }();
    auto parts = Split(std::string(reinterpret_cast<const char*>(data), size));
    Substitute(parts[0], uid);
    Substitute(parts[3], uid);

    const auto record = fuzz::Scratch() / "instance.rec";
    if (!Replace(record, parts[0])) return 0;
    if (const auto live = os::ReadLiveInstanceRecord(record)) {
        // Only a process that runs now, named with its own creation id, is taken.
        std::string id;
        if (live->pid <= 0 || !os::FormatProcessCreationId(live->pid, id) || id != live->creationId) std::abort();
    }

    char state = 0;
    unsigned long long start = 0;
    os::ParseProcessStat(parts[1], state, start);

    std::istringstream maps(parts[2]);
    os::MapsShowReservation(maps, os::kLoaderReservationPreferredBase, os::kLoaderReservationSize);

    const auto handover = fuzz::Scratch() / os::kHandoverFileName;
    if (!Replace(handover, parts[3])) return 0;
    const os::SharedHandover h = os::ReadSharedHandover(true, handover);
    // Without this process's id in the file nothing is taken from it.
    if ((h.address != 0 || h.pid != 0) && parts[3].find(uid) == std::string::npos) std::abort();
    if (os::ReadSharedHandover(false, handover).address != 0) std::abort();
    return 0;
}
