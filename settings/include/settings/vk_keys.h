// Windows virtual-key codes (as the shortcut tables store them) to the window kit's key
// codes. Plain integers so that this header needs no window kit; the window layer compares
// them with its key events. Keys that the kit reports as characters ('0'-'9', 'A'-'Z')
// keep their code.
#pragma once

#include <cstdint>

namespace vk {

struct KeyCodePair {
    uint32_t vk;
    int32_t kit;
};

inline constexpr KeyCodePair kKitKeyCodes[] = {
    {0x08, 8},    // back
    {0x09, 9},    // tab
    {0x0D, 13},   // return
    {0x10, 306},  // shift
    {0x11, 308},  // control
    {0x12, 307},  // alt (menu)
    {0x13, 310},  // pause
    {0x14, 311},  // caps lock
    {0x1B, 27},   // escape
    {0x20, 32},   // space
    {0x21, 366},  // page up
    {0x22, 367},  // page down
    {0x23, 312},  // end
    {0x24, 313},  // home
    {0x25, 314},  // left
    {0x26, 315},  // up
    {0x27, 316},  // right
    {0x28, 317},  // down
    {0x29, 318},  // select
    {0x2A, 319},  // print
    {0x2B, 320},  // execute
    {0x2C, 321},  // print screen
    {0x2D, 322},  // insert
    {0x2E, 127},  // delete
    {0x2F, 323},  // help
    {0x60, 324}, {0x61, 325}, {0x62, 326}, {0x63, 327}, {0x64, 328},  // numpad 0-4
    {0x65, 329}, {0x66, 330}, {0x67, 331}, {0x68, 332}, {0x69, 333},  // numpad 5-9
    {0x6A, 334},  // multiply
    {0x6B, 335},  // add
    {0x6C, 336},  // separator
    {0x6D, 337},  // subtract
    {0x6E, 338},  // decimal
    {0x6F, 339},  // divide
    {0x90, 364},  // num lock
    {0x91, 365},  // scroll lock
};

inline constexpr uint32_t kVkF1 = 0x70;
inline constexpr uint32_t kVkF24 = 0x87;
inline constexpr int32_t kKitF1 = 340;

// The kit's code for a virtual-key code; -1 when there is none.
constexpr int32_t ToKitKeyCode(uint32_t vk) {
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return static_cast<int32_t>(vk);
    if (vk >= kVkF1 && vk <= kVkF24) return kKitF1 + static_cast<int32_t>(vk - kVkF1);
    for (const auto& p : kKitKeyCodes)
        if (p.vk == vk) return p.kit;
    return -1;
}

// The virtual-key code for a kit code; 0 when there is none. Lower-case letters, as the
// kit may report them for character events, map to their key.
constexpr uint32_t FromKitKeyCode(int32_t kit) {
    if ((kit >= '0' && kit <= '9') || (kit >= 'A' && kit <= 'Z')) return static_cast<uint32_t>(kit);
    if (kit >= 'a' && kit <= 'z') return static_cast<uint32_t>(kit - 'a' + 'A');
    if (kit >= kKitF1 && kit <= kKitF1 + static_cast<int32_t>(kVkF24 - kVkF1))
        return kVkF1 + static_cast<uint32_t>(kit - kKitF1);
    for (const auto& p : kKitKeyCodes)
        if (p.kit == kit) return p.vk;
    return 0;
}

}  // namespace vk
