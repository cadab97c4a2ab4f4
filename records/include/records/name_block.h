// Many names kept one after another in one block, with where each ends. A folder of 100,000
// records has as many names; a string each would take some 80 bytes a name (the string and
// its own allocation), the block takes the units and four bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace records {

class NameBlock {
public:
    void Reserve(size_t names, size_t units) {
        ends_.reserve(names);
        units_.reserve(units);
    }
    void Add(std::u16string_view name) {
        units_.append(name);
        ends_.push_back(static_cast<uint32_t>(units_.size()));
    }
    size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::u16string_view operator[](size_t i) const {
        const uint32_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::u16string_view(units_).substr(begin, ends_[i] - begin);
    }
    // Lets go of room reserved beyond the names.
    void ShrinkToFit() {
        units_.shrink_to_fit();
        ends_.shrink_to_fit();
    }
    // Lets go of every name and the room they took.
    void Free() {
        std::u16string().swap(units_);
        std::vector<uint32_t>().swap(ends_);
    }
    // The bytes the block holds on the heap.
    size_t HeapBytes() const { return units_.capacity() * sizeof(char16_t) + ends_.capacity() * sizeof(uint32_t); }

private:
    std::u16string units_;
    std::vector<uint32_t> ends_;
};

}  // namespace records
