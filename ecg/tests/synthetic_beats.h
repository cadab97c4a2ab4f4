// Synthetic beat tables for the analysis tests: rhythms, ectopic runs, pauses, paced beats
// and long recordings, written as a current-form ".ebt" and loaded into a reader.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "ecg/beat_codes.h"
#include "ecg/beat_info_reader.h"
#include "ecg/ebt_format.h"
#include "os/bytes.h"
#include "os/text.h"

class SyntheticBeats {
public:
    explicit SyntheticBeats(float rate = 200.0f) : rate_(rate) {}

    // A beat `rrMs` after the previous one (after position 0 for the first).
    SyntheticBeats& Beat(uint8_t code, double rrMs) {
        exact_ += rrMs * rate_ / 1000.0;
        return At(code, static_cast<uint32_t>(std::llround(exact_)));
    }
    SyntheticBeats& Rhythm(uint8_t code, int n, double rrMs) {
        for (int i = 0; i < n; ++i) Beat(code, rrMs);
        return *this;
    }
    // Beats of one code at a rate, for a duration.
    SyntheticBeats& For(uint8_t code, double seconds, double bpm) {
        const double rr = 60000.0 / bpm;
        return Rhythm(code, static_cast<int>(std::llround(seconds * 1000.0 / rr)), rr);
    }
    SyntheticBeats& At(uint8_t code, uint32_t position) {
        BeatInfoRecord r;
        r.position = position;
        exact_ = position;
        r.code = code;
        r.labelMarker = 127;
        r.templateNo = TemplateOf(code);
        r.st[0] = r.st[1] = r.st[2] = 0xFFFF;
        beats_.push_back(r);
        return *this;
    }
    // ST word of the last beat in slot 0.
    SyntheticBeats& St(uint16_t word) {
        beats_.back().st[0] = word;
        return *this;
    }
    SyntheticBeats& Template(uint16_t t) {
        beats_.back().templateNo = t;
        return *this;
    }
    std::vector<BeatInfoRecord>& Beats() { return beats_; }
    double PositionMs() const { return exact_ * 1000.0 / rate_; }

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out(ebt::kHeaderSize + beats_.size() * ebt::kRecordSize);
        os::StoreU32(out.data(), ebt::kMagic);
        os::StoreU32(out.data() + 4, ebt::kVersion);
        os::StoreU32(out.data() + 8, ebt::kRecordSize);
        for (size_t i = 0; i < beats_.size(); ++i) EncodeBeatRecord(beats_[i], out.data() + ebt::kHeaderSize + i * ebt::kRecordSize);
        return out;
    }

    // Writes the table into a file of the test's temporary folder and loads it.
    void LoadInto(CECGBeatInfoReader& reader, int channels = 3) const {
        static int serial = 0;
        const auto dir = std::filesystem::path(::testing::TempDir()) / ("syn_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const auto file = dir / ("t" + std::to_string(serial++) + ".ebt");
        const auto bytes = Bytes();
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(reader.LoadBeatTable(os::FromUtf8(file.string()), u"", 2, channels, rate_));
        std::filesystem::remove_all(dir);
    }

private:
    static uint16_t TemplateOf(uint8_t code) {
        switch (BeatClassTable[code]) {
            case beatcode::kClassNormal: return 1;
            case beatcode::kClassVentricular: return 2;
            case beatcode::kClassPaced: return 3;
            default: return 4;
        }
    }
    float rate_;
    double exact_ = 0;
    std::vector<BeatInfoRecord> beats_;
};
