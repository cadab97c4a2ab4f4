/*
 * Runs the record command: it parses the options, builds a regular synthetic rhythm from them,
 * records it onto an area card or a card with files, and saves the ground truth next to the image
 * unless told where. For a card with files it first checks that the card was hooked up and that
 * the recording fits, because the recording step itself tests neither. When it does not fit, the
 * refusal names the length that does and, if one is possible, the size of a card that would hold
 * it. A wrong command line ends with 2, a failure with 1.
 */
#include "cardgen/record_command.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "card/event_record_format.h"
#include "card/motion_sector_format.h"
#include "cardgen/cardgen.h"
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

// Splits at commas: "5,9" gives 5 and 9. The loop also runs when at equals the size, so the empty
// piece after a trailing comma or in an empty text reaches Number and is refused. Values are
// appended, so repeating an option adds to its list.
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

// "1 h 50 min 12 s", leaving out what is 0.
std::string Length(uint32_t seconds) {
    std::string text;
    const uint32_t parts[] = {seconds / 3600, seconds / 60 % 60, seconds % 60};
    const char* units[] = {"h", "min", "s"};
    // Seconds appear when they are not 0 or when nothing else was written: 3600 gives "1 h" and 0
    // gives "0 s".
    for (int i = 0; i < 3; ++i)
        if (parts[i] != 0 || (i == 2 && text.empty()))
            text += (text.empty() ? "" : " ") + std::to_string(parts[i]) + " " + units[i];
    return text;
}

// The `cardgen files --sample-bytes` of a card that holds the whole recording, in whole MiB:
// the sample file holds its samples, and what the volume has beyond the sample file (a tenth
// of it and a MiB, less the tables and the small files) the motion and event files.
uint64_t SampleBytesFor(const SyntheticEcg& ecg, card::smp_sector::SmpLayout layout) {
    constexpr uint64_t kMiB = 1024 * 1024;
    const uint64_t samples = uint64_t{SampleFileSectors(ecg, layout)} * card::smp_sector::kSectorSize;
    const uint64_t beside = (ecg.motionRate ? uint64_t{MotionFileSectors(ecg)} * card::motion_sector::kSectorSize : 0) +
                            ecg.eventTimesMs.size() * card::event_record::kSize;
    // Ten times the other files, because the volume has a tenth of the sample file beside it. With
    // 5 MiB of samples and 1 MiB of motion and events the answer is 10 MiB; one byte over a whole
    // MiB rounds up to the next.
    return (std::max(samples, 10 * beside) + kMiB - 1) / kMiB * kMiB;
}

// Refuses a recording the card with files has no room for, saying what fits and how to make
// a card that holds it; true when it refused.
bool RefusedForRoom(const std::filesystem::path& image, const SyntheticEcg& ecg, const FileRecordingOptions& options) {
    const auto room = FileCardRoomSeconds(image, ecg, options);
    const auto layout = card::smp_sector::ChooseLayout(options.channels, options.formatCode);
    const uint32_t asked = ecg.durationMs / 1000;
    // Unknown room is no refusal: RecordFileCard then runs and reports its own failure.
    if (!room || !layout || *room >= asked) return false;
    std::fprintf(stderr, "cardgen: %s has room for %s (%u s) of %d channels at %u Hz, not %u s;", image.c_str(),
                 Length(*room).c_str(), *room, options.channels, ecg.sampleRate, asked);
    const uint64_t bytes = SampleBytesFor(ecg, *layout);
    // main puts the same limit on --sample-bytes, so the size suggested here is one it accepts.
    if (bytes <= kMaxSampleBytes)
        std::fprintf(stderr, " a card that holds it: cardgen files %s --sample-bytes %llu, then hook it up again\n",
                     image.c_str(), static_cast<unsigned long long>(bytes));
    else
        std::fprintf(stderr, " no card with files holds it whole\n");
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
        // value is null for the last argument, so options without a value are tested before it is
        // used. In the others the comma operator runs ++i after ok is set, which skips the value
        // whether it was good or not.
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
    // Seconds are at most a week, so the product is at most 604800000 and fits 32 bits. The
    // parser's refusal of --rr 0 matters here, since RegularRhythm steps by it.
    SyntheticEcg ecg = RegularRhythm(static_cast<uint32_t>(seconds * 1000), static_cast<uint32_t>(rate),
                                     static_cast<uint32_t>(rr), static_cast<uint32_t>(vEvery), paced);
    ecg.eventTimesMs = events;
    ecg.motionRate = static_cast<uint16_t>(motionRate);

    GroundTruth truth;
    if (kind == "area") {
        // For an area card --channels is the lead value that selects the layout; --format,
        // --sector-bytes and --motion-beq have no effect here.
        areaOptions.leadValue = static_cast<int>(channels);
        areaOptions.faults = faults;
        // Sets a flag in the info block; no motion values are encoded for an area card. The rate
        // defaults to 25, so the flag is set unless --motion-rate 0 is given.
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
        if (RefusedForRoom(image, ecg, fileOptions)) return 1;
        auto rec = RecordFileCard(image, ecg, fileOptions);
        if (!rec) {
            std::fprintf(stderr, "cardgen: cannot record onto %s\n", image.c_str());
            return 1;
        }
        truth = std::move(rec->samples);
    }
    // Comes after the recording, so a failure here leaves a card that is already recorded.
    if (!WriteGroundTruth(truthPath, truth)) {
        std::fprintf(stderr, "cardgen: cannot write %s\n", truthPath.c_str());
        return 1;
    }
    std::printf("%u sectors, %zu pace marks, %zu events; truth in %s\n", truth.sectors, truth.pace.size(),
                truth.eventSectors.size(), truthPath.c_str());
    return 0;
}

}  // namespace cardgen
