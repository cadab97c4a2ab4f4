// GDT request files as senders write them, for the tests of the reader and of the polling.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/format.h"

namespace gdttest {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The fields as lines ending in `eol`, an 8100 after the 8000 stating the record's length
// with `endWidth` bytes counted a line end. Each line states its own length the same way,
// or, without `linesStateLengths`, a length that tells nothing ("000").
inline std::string Record(const Fields& fields, std::string_view eol = "\r\n", size_t endWidth = 2,
                          bool linesStateLengths = true) {
    const auto line = [&](std::string_view id, std::string_view content) {
        const unsigned length = linesStateLengths ? static_cast<unsigned>(7 + content.size() + endWidth) : 0;
        return os::FormatA("%03u", length) + std::string(id) + std::string(content);
    };
    std::vector<std::string> lines;
    for (const auto& [id, content] : fields) {
        lines.push_back(line(id, content));
        if (id == "8000") lines.push_back(line("8100", "xxxxx"));
    }
    size_t total = 0;
    for (const auto& l : lines) total += l.size() + endWidth;
    std::string out;
    for (auto& l : lines) {
        if (l.compare(3, 4, "8100") == 0) l = line("8100", os::FormatA("%05u", static_cast<unsigned>(total)));
        out += l + std::string(eol);
    }
    return out;
}

}  // namespace gdttest
