/*
 * Builds constant lookup tables from one list of rows. Four are indexed by beat code, the last by
 * subclass. Each starts with a default in all its entries and then overwrites the known ones, so
 * an unlisted code still gets a defined answer.
 */
#include "ecg/beat_codes.h"

namespace {

struct CodeRow {
    uint8_t code, merge, cls, flags, sub;
};

constexpr CodeRow kRows[] = {
    {5, 5, 5, 0, 127},       {19, 19, 5, 0, 19},      {20, 20, 5, 0, 20},    {32, 32, 5, 0, 32},
    {33, 33, 5, 0, 33},      {41, 41, 41, 0, 127},    {48, 48, 81, 0, 52},   {56, 56, 111, 10, 127},
    {68, 68, 68, 4, 127},    {69, 68, 68, 4, 69},     {70, 68, 68, 4, 70},   {71, 68, 68, 4, 71},
    {148, 148, 89, 7, 99},   {161, 161, 89, 7, 97},   {169, 169, 81, 0, 87}, {172, 172, 81, 0, 85},
    {177, 177, 81, 0, 127},  {179, 179, 89, 6, 127},  {181, 181, 89, 7, 101}, {184, 184, 81, 0, 88},
    {186, 186, 41, 0, 51},   {187, 187, 81, 0, 83},   {192, 192, 41, 0, 48}, {193, 193, 81, 3, 84},
    {204, 204, 111, 14, 127}, {207, 207, 111, 0, 127},
};

enum Column { kMerge, kClass, kFlags, kSub };

// Code 69 merges into 68, with class 68, flags 4 and subclass 69. Unlisted code 7 stays 7, with
// class 111, flags 0 and subclass 127.
constexpr BeatCodeTable Build(Column col) {
    BeatCodeTable t{};
    for (int c = 0; c < 256; ++c) {
        switch (col) {
            case kMerge: t[c] = static_cast<uint8_t>(c); break;
            case kClass: t[c] = 111; break;
            case kFlags: t[c] = 0; break;
            case kSub: t[c] = 127; break;
        }
    }
    for (const auto& r : kRows) {
        switch (col) {
            case kMerge: t[r.code] = r.merge; break;
            case kClass: t[r.code] = r.cls; break;
            case kFlags: t[r.code] = r.flags; break;
            case kSub: t[r.code] = r.sub; break;
        }
    }
    return t;
}

// Not a full inverse of the rows: code 5 has class 5 but subclass 127, and entry 127 here is 111.
// A beat's class must therefore come from BeatClassTable.
constexpr BeatCodeTable BuildSubclassClass() {
    BeatCodeTable t{};
    for (auto& v : t) v = 111;
    for (int c : {5, 19, 20, 32, 33}) t[c] = 5;
    for (int c : {41, 48, 51}) t[c] = 41;
    t[56] = 56;
    for (int c : {68, 69, 70, 71}) t[c] = 68;
    for (int c : {52, 81, 83, 84, 85, 87, 88}) t[c] = 81;
    for (int c : {89, 97, 99, 101}) t[c] = 89;
    t[111] = 111;
    t[126] = 126;
    return t;
}

}  // namespace

const BeatCodeTable BeatCodeMergeTable = Build(kMerge);
const BeatCodeTable BeatClassTable = Build(kClass);
const BeatCodeTable BeatCodeFlags = Build(kFlags);
const BeatCodeTable BeatSubclassTable = Build(kSub);
const BeatCodeTable SubclassClassTable = BuildSubclassClass();
