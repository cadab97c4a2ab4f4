// Builds compiled-resource module files (see res_layout.h). Used by the resource compiler
// and by tests that need modules of their own.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "kit/res_layout.h"

namespace kit {

class ResWriter {
public:
    ResWriter();
    void Add(const ResName& type, const ResName& name, uint16_t language, std::span<const uint8_t> data,
             uint16_t memoryFlags = kMemFlagsDefault);
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// String-table blocks for a set of strings: block name -> 16 counted strings.
std::map<uint16_t, std::vector<uint8_t>> BuildStringBlocks(const std::map<uint32_t, std::u16string>& strings);
// Adds the string-table blocks of `strings` in `language`.
void AddStringTable(ResWriter& writer, uint16_t language, const std::map<uint32_t, std::u16string>& strings);

}  // namespace kit
