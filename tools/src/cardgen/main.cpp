// cardgen: writes a blank recorder card image and prints its drive-map line, or records a
// synthetic ECG onto a prepared one.
//
//   cardgen files|raw|image <image> [--letter E] [--type N] [--twelve-lead] [--flags N]
//           [--sample-bytes N] [--message TEXTFILE]
//   cardgen record files|area <image> ...   (record_command.h)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cardgen/cardgen.h"
#include "cardgen/record_command.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: cardgen files|raw|image <image> [--letter E] [--type N] [--twelve-lead]\n"
                 "               [--flags N] [--sample-bytes N] [--message TEXTFILE]\n"
                 "       cardgen record files|area <image> [options]\n");
    return 2;
}

// Base 0 lets strtoul take decimal, hex and octal: "0x10" gives 16 and "010" gives 8. The whole
// text must be a number, so "12k" fails at the k, and an empty string fails because end stays at
// text. out is overwritten even when the result is false.
bool Number(const char* text, unsigned long& out) {
    char* end = nullptr;
    out = std::strtoul(text, &end, 0);
    return end && *end == '\0' && end != text;
}

}  // namespace

int main(int argc, char** argv) {
    // Tested before the argument count, so a bare "cardgen record" gets the record command's own
    // usage text. Shifting argv by one leaves "record" as argv[0] and the card kind as argv[1].
    if (argc >= 2 && std::string(argv[1]) == "record") return cardgen::RunRecordCommand(argc - 1, argv + 1);
    if (argc < 3) return Usage();
    const std::string kindText = argv[1];
    cardgen::CardKind kind;
    if (kindText == "files") kind = cardgen::CardKind::Files;
    else if (kindText == "raw") kind = cardgen::CardKind::RawArea;
    else if (kindText == "image") kind = cardgen::CardKind::AreaImage;
    else return Usage();
    // The drive-map line carries this path, so it is made absolute and does not depend on the
    // directory cardgen ran in.
    const std::filesystem::path image = std::filesystem::absolute(argv[2]);

    char letter = 'E';
    cardgen::FileCardSpec files;
    cardgen::AreaCardSpec area;
    // Number(argv[++i], n) moves i only once the option name has matched and a value follows. A
    // value out of range then matches no later branch and ends in Usage(). Options apply in order:
    // --type 5 after --twelve-lead leaves type 5, before it leaves 33.
    for (int i = 3; i < argc; ++i) {
        const std::string opt = argv[i];
        unsigned long n = 0;
        const bool hasValue = i + 1 < argc;
        if (opt == "--twelve-lead") {
            files.twelveLead = true;
            files.recorderType = 33;
        } else if (opt == "--letter" && hasValue && std::isalpha(static_cast<unsigned char>(argv[i + 1][0]))) {
            letter = static_cast<char>(std::toupper(static_cast<unsigned char>(argv[++i][0])));
        } else if (opt == "--type" && hasValue && Number(argv[++i], n) && n <= 0xFFFF) {
            files.recorderType = static_cast<uint16_t>(n);
        } else if (opt == "--flags" && hasValue && Number(argv[++i], n) && n <= 0xFFFFFFFFul) {
            files.optionFlags = area.optionFlags = static_cast<uint32_t>(n);
        } else if (opt == "--sample-bytes" && hasValue && Number(argv[++i], n) && n <= cardgen::kMaxSampleBytes) {
            files.sampleBytes = static_cast<uint32_t>(n);
        } else if (opt == "--message" && hasValue) {
            std::ifstream f(argv[++i], std::ios::binary);
            if (!f) {
                std::fprintf(stderr, "cardgen: cannot read %s\n", argv[i]);
                return 1;
            }
            // assign returns the string itself, so the text goes to both specs; kind picks below
            // which spec is used.
            files.messageText = area.messageText.assign(std::istreambuf_iterator<char>(f), {});
        } else {
            return Usage();
        }
    }

    bool ok = kind == cardgen::CardKind::Files     ? cardgen::MakeFileCard(image, files)
              : kind == cardgen::CardKind::RawArea ? cardgen::MakeRawAreaCard(image, area)
                                                   : cardgen::MakeAreaImageCard(image, area);
    if (!ok) {
        std::fprintf(stderr, "cardgen: cannot write %s\n", image.c_str());
        return 1;
    }
    std::printf("%s\n", cardgen::DriveMapLine(letter, kind, image).c_str());
    return 0;
}
