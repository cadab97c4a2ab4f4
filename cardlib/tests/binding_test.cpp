#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "card_image.h"
#include "cardlib/plexmod.h"

using namespace plexmod;

TEST(Binding, AllSeventyOrdinalsBindAndNothingElseIsExported) {
    const PlexmodOrdinalTable* t = PlexmodGetOrdinalTable();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->highestOrdinal, 280u);
    EXPECT_EQ(t->exportCount, 70u);
    const std::set<uint32_t> listed = {1,   3,   5,   7,   9,   11,  12,  15,  17,  19,  21,  23,  25,  26,
                                       27,  29,  31,  33,  35,  37,  39,  40,  41,  43,  45,  46,  47,  48,
                                       49,  51,  53,  55,  57,  59,  61,  63,  65,  80,  83,  86,  89,  92,
                                       95,  99,  105, 109, 115, 135, 149, 150, 151, 152, 160, 161, 162, 163,
                                       164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175, 176, 280};
    ASSERT_EQ(listed.size(), 70u);
    for (uint32_t i = 0; i <= t->highestOrdinal; ++i)
        EXPECT_EQ(t->entries[i] != nullptr, listed.count(i) == 1) << "ordinal " << i;

    // Calls through the numbers reach the right functions.
    const char* check = "123456789";
    EXPECT_EQ(Bind<ord::CardCrc8>()(check, 9), 0xA1);
    EXPECT_EQ(Bind<ord::CardCrc8>()(check, 0), 0);
    EXPECT_EQ(Bind<ord::CardCrc16>()(check, 9, 0xFFFF), 0x29B1);
    // Every length and initial value against the polynomial worked bit by bit.
    // Long runs are folded sixteen bytes at a time and short ones taken by the tables: lengths
    // on both sides and off a block's end, from an odd address too.
    uint8_t buffer[520];
    for (int i = 0; i < 520; ++i) buffer[i] = static_cast<uint8_t>(i * 131 + 7);
    for (const uint8_t* sector : {buffer, buffer + 1})
        for (uint32_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 65u, 79u, 80u, 95u, 510u, 512u})
            for (uint16_t initial : {uint16_t(0xFFFF), uint16_t(0), uint16_t(0x1234)}) {
                uint16_t want = initial;
                for (uint32_t i = 0; i < length; ++i) {
                    want ^= static_cast<uint16_t>(sector[i] << 8);
                    for (int b = 0; b < 8; ++b)
                        want = static_cast<uint16_t>(want & 0x8000 ? (want << 1) ^ 0x1021 : want << 1);
                }
                EXPECT_EQ(Bind<ord::CardCrc16>()(sector, length, initial), want) << length << " " << initial;
            }
    EXPECT_EQ(Bind<ord::CardIsTwelveLeadTag>()(0xA1C9F6D0), 1u);
    EXPECT_EQ(Bind<ord::CardGetRecordedLength>()(0xFFFF0000u), 0u);  // no letter in the low 16 bits

    void* lib = dlopen(HW_PLEXMOD_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (!lib) lib = dlopen(HW_PLEXMOD_PATH, RTLD_NOW);
    ASSERT_NE(lib, nullptr) << dlerror();
    EXPECT_NE(dlsym(lib, "PlexmodGetOrdinalTable"), nullptr);
    EXPECT_EQ(dlsym(lib, "CardCrc8"), nullptr);
    EXPECT_EQ(dlsym(lib, "CardPrepare"), nullptr);
    dlclose(lib);
}

namespace {
int g_first = 0, g_second = 0;
void First(int32_t code, void*, void*) { g_first += code == kEventUnsupportedFs; }
void Second(int32_t code, void* data, void* count) {
    g_second += code == kEventUnsupportedFs && !data && !count;
}
}  // namespace

TEST(Binding, EventsGoOnlyToTheCallbackInstalledNow) {
    if (!cardtest::FatToolsAvailable()) GTEST_SKIP() << "mkfs.fat/mtools missing";
    cardtest::CardImage fat12('E', 1024, 12);
    ASSERT_TRUE(fat12.ok());
    auto setCallback = Bind<ord::CardSetLogCallback>();
    auto open = Bind<ord::CardOpenVolume>();
    CardVolume v;

    EXPECT_EQ(setCallback(&First), &First);
    EXPECT_EQ(setCallback(&Second), &Second);
    // The letter in the low 16 bits addresses drive E whatever the bits above.
    EXPECT_EQ(open(0x7A5A0000u | 'E', &v), 0);
    EXPECT_EQ(g_first, 0);
    EXPECT_EQ(g_second, 1);
    EXPECT_EQ(v.handle, -1);

    EXPECT_EQ(setCallback(nullptr), nullptr);
    EXPECT_EQ(open('E', &v), 0);
    EXPECT_EQ(g_second, 1);
}
