#include "cardgen/record_command.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cardgen/record_card.h"

namespace cardgen {

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: cardgen record files|area <image> [--channels N] [--format N] [--seconds S]\n"
                 "              [--rate R] [--rr MS] [--ventricular-every N] [--paced] [--events MS,...]\n"
                 "              [--motion-rate R] [--bad-check S,...] [--bad-channel S,...] [--stop-after N]\n"
                 "              [--sector-bytes] [--motion-beq] [--truth FILE]\n");
    return 2;
}

bool Number(const char* text, unsigned long& out, unsigned long max) {
    char* end = nullptr;
    out = std::strtoul(text, &end, 0);
    return end && *end == '\0' && end != text && out <= max;
}

bool NumberList(const char* text, std::vector<uint32_t>& out) {
    std::string s(text);
    size_t at = 0;
    while (at <= s.size()) {
        const size_t comma = std::min(s.find(',', at), s.size());
        unsigned long n = 0;
        if (!Number(s.substr(at, comma - at).c_str(), n, 0xFFFFFFFFul)) return false;
        out.push_back(static_cast<uint32_t>(n));
        at = comma + 1;
    }
    return true;
}

}  // namespace

int RunRecordCommand(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string kind = argv[1];
    if (kind != "files" && kind != "area") return Usage();
    const std::filesystem::path image = argv[2];
    unsigned long channels = 3, format = 0, seconds = 60, rate = 200, rr = 800, vEvery = 0;
    unsigned long motionRate = 25, stopAfter = UINT32_MAX;
    bool paced = false;
    std::vector<uint32_t> events;
    FileRecordingOptions fileOptions;
    AreaRecordingOptions areaOptions;
    SectorFaults faults;
    std::filesystem::path truthPath = image.string() + ".truth";
    for (int i = 3; i < argc; ++i) {
        const std::string opt = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        if (opt == "--paced") paced = true;
        else if (opt == "--sector-bytes") fileOptions.sectorBytes = true;
        else if (opt == "--motion-beq") fileOptions.motionBeq = true;
        else if (!value) ok = false;
        else if (opt == "--channels") ok = Number(value, channels, 12), ++i;
        else if (opt == "--format") ok = Number(value, format, 255), ++i;
        else if (opt == "--seconds") ok = Number(value, seconds, 7 * 24 * 3600), ++i;
        else if (opt == "--rate") ok = Number(value, rate, 1000) && rate > 0, ++i;
        else if (opt == "--rr") ok = Number(value, rr, 10000) && rr > 0, ++i;
        else if (opt == "--ventricular-every") ok = Number(value, vEvery, 1000), ++i;
        else if (opt == "--motion-rate") ok = Number(value, motionRate, 1000), ++i;
        else if (opt == "--events") ok = NumberList(value, events), ++i;
        else if (opt == "--bad-check") ok = NumberList(value, faults.badCheck), ++i;
        else if (opt == "--bad-channel") ok = NumberList(value, faults.badChannel), ++i;
        else if (opt == "--stop-after") ok = Number(value, stopAfter, 0xFFFFFFFFul), ++i;
        else if (opt == "--truth") truthPath = value, ++i;
        else ok = false;
        if (!ok) return Usage();
    }
    faults.stopAfter = static_cast<uint32_t>(stopAfter);
    SyntheticEcg ecg = RegularRhythm(static_cast<uint32_t>(seconds * 1000), static_cast<uint32_t>(rate),
                                     static_cast<uint32_t>(rr), static_cast<uint32_t>(vEvery), paced);
    ecg.eventTimesMs = events;
    ecg.motionRate = static_cast<uint16_t>(motionRate);

    GroundTruth truth;
    if (kind == "area") {
        areaOptions.leadValue = static_cast<int>(channels);
        areaOptions.faults = faults;
        areaOptions.motionFlag = motionRate != 0;
        auto rec = RecordAreaCard(image, ecg, areaOptions);
        if (!rec) {
            std::fprintf(stderr, "cardgen: cannot record onto %s\n", image.c_str());
            return 1;
        }
        truth = std::move(*rec);
    } else {
        if (!FileCardHookedUp(image)) {
            std::fprintf(stderr,
                         "cardgen: %s was never hooked up: hook the card up in the program (Hookup) first, "
                         "then record onto it\n",
                         image.c_str());
            return 1;
        }
        fileOptions.channels = static_cast<int>(channels);
        fileOptions.formatCode = static_cast<int>(format);
        fileOptions.faults = faults;
        auto rec = RecordFileCard(image, ecg, fileOptions);
        if (!rec) {
            std::fprintf(stderr, "cardgen: cannot record onto %s\n", image.c_str());
            return 1;
        }
        truth = std::move(rec->samples);
    }
    if (!WriteGroundTruth(truthPath, truth)) {
        std::fprintf(stderr, "cardgen: cannot write %s\n", truthPath.c_str());
        return 1;
    }
    std::printf("%u sectors, %zu pace marks, %zu events; truth in %s\n", truth.sectors, truth.pace.size(),
                truth.eventSectors.size(), truthPath.c_str());
    return 0;
}

}  // namespace cardgen
