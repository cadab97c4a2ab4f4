// A 24-hour, 3-channel record at 200 Hz with about 100,000 beats (sinus rhythm between 50
// and 90 per minute, ectopic beats and a few pauses), opened through the record context
// over the main record list, with a host that does nothing.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "settings/program_settings.h"
#include "ecg/beat_codes.h"
#include "ecg/ebt_format.h"
#include "ecg/record_context.h"
#include "os/bytes.h"
#include "os/text.h"
#include "records/accounts/rq_ext_db_manager.h"
#include "records/db/holter_record_manager.h"

namespace {

// Answers that there is neither a main window nor a current record tab and ignores every request,
// so the timings hold no user interface work.
struct QuietHost : IRecordContextHost {
    void SaveCurrentRecordData(int) override {}
    void EnableRecordCommands(bool, bool) override {}
    void SetMainWindowTitle(const std::u16string&, const std::u16string&) override {}
    void SetDocumentTitle(const std::u16string&) override {}
    void ShowFileErrorBox(uint32_t) override {}
    void ShowInformationBox(uint32_t) override {}
    bool IsRecordTabCurrent() const override { return false; }
    void HideRecordTab() override {}
    void ShowRecordOptionsSheet() override {}
    bool MainWindowExists() const override { return false; }
    void SetCompositionOff(bool) override {}
    void RefreshFrameTheme() override {}
};

constexpr float kRate = 200.0f;
constexpr uint32_t kSamples = 24u * 3600u * 200u;

// Builds the bytes of a beat file in memory. The fixed seed gives the same day on each run, so
// results can be compared.
std::vector<uint8_t> DayOfBeats() {
    std::mt19937 random(7);
    std::vector<BeatInfoRecord> beats;
    double t = 0.5;  // seconds
    while (t < 86399.0) {
        // The rate swings once over the day: 90 per minute at 6 h, 50 at 18 h and 70 on average.
        // That makes about 70 * 1,440 = 100,800 beats.
        const double bpm = 70.0 + 20.0 * std::sin(t / 86400.0 * 2.0 * M_PI);
        double rr = 60.0 / bpm;
        BeatInfoRecord r;
        r.code = beatcode::kN;
        // Rolls 0 to 7 give a kV beat (0.8 %), 8 to 13 a kS beat (0.6 %), and 500 alone a pause of
        // 2.4 s (0.1 %). The other rolls leave a kN beat at the current rate.
        const uint32_t roll = random() % 1000;
        if (roll < 8) {
            r.code = beatcode::kV;
            rr *= 0.7;
        } else if (roll < 14) {
            r.code = beatcode::kS;
            rr *= 0.8;
        } else if (roll == 500) {
            rr = 2.4;
        }
        // Time moves on before the beat is placed, so the interval chosen above is the one leading
        // up to this beat. A kN beat at the start lands at 0.5 + 0.857 s, which is sample 271.
        t += rr;
        r.position = static_cast<uint32_t>(t * kRate);
        r.labelMarker = 127;
        r.templateNo = r.code == beatcode::kN ? 1 : 2;
        r.st[0] = r.st[1] = r.st[2] = 0xFFFF;
        beats.push_back(r);
    }
    std::vector<uint8_t> out(ebt::kHeaderSize + beats.size() * ebt::kRecordSize);
    os::StoreU32(out.data(), ebt::kMagic);
    os::StoreU32(out.data() + 4, ebt::kVersion);
    os::StoreU32(out.data() + 8, ebt::kRecordSize);
    for (size_t i = 0; i < beats.size(); ++i)
        EncodeBeatRecord(beats[i], out.data() + ebt::kHeaderSize + i * ebt::kRecordSize);
    return out;
}

// Owns the temporary folder and points the main record list at it. That list is shared by the
// whole program, so only one DayRecord should exist at a time.
class DayRecord {
public:
    DayRecord() {
        std::string pattern = (std::filesystem::temp_directory_path() / "record_open_XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        folder_ = os::FromUtf8(dir_.string()) + u"/";
        const auto ebt = DayOfBeats();
        std::ofstream(dir_ / "H1.ebt", std::ios::binary).write(reinterpret_cast<const char*>(ebt.data()),
                                                              static_cast<std::streamsize>(ebt.size()));
        std::ofstream(dir_ / "H1.dat").close();
        // Extends the empty file to 17,280,000 * 3 * 2 = 103,680,000 bytes that read as zeros,
        // without writing them.
        std::filesystem::resize_file(dir_ / "H1.dat", uint64_t{kSamples} * 3 * 2);
        GetMainRecordManager().SetFolder(folder_);
    }
    ~DayRecord() {
        // The reader is closed and the list cleared before the folder they refer to is removed.
        GetECGDataReader().Close();
        GetMainRecordManager().Clear();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // A record of the status, without events; the list reloaded.
    void Prepare(uint8_t status) {
        RecordInfo r;
        r.Reset(nullptr, 3, 0);
        r.dataFileName = u"H1.dat";
        r.signal.sampleCount = kSamples;
        r.status = status;
        r.SaveAs(folder_ + u"H1.rif");
        // Events saved by an earlier open would otherwise still be there for the next one.
        // Removing a file that does not exist is not an error.
        std::filesystem::remove(dir_ / "H1.evt");
        // The list holds what it read before, so it has to be loaded again to take in the new
        // status.
        GetMainRecordManager().Reload();
    }

private:
    std::filesystem::path dir_;
    std::u16string folder_;
};

// Both benchmarks run through here. A first open resets the record to status 1 with no event file
// before every pass. A later open uses status 2 and the events left by one untimed open.
void Open(benchmark::State& state, bool firstOpen) {
    // Declared first and so destroyed last, after the context that uses its files.
    DayRecord day;
    ProgramSettings settings;
    QuietHost host;
    CRQExtDBManager accounts;
    RecordContext context(settings, host, GetMainRecordManager(), accounts);
    day.Prepare(firstOpen ? 1 : 2);
    if (!firstOpen && !context.OpenRecord(0, -1)) state.SkipWithError("open failed");  // writes the events
    for (auto _ : state) {
        state.PauseTiming();
        // The record is released before Prepare replaces its files, and neither step is timed.
        context.ReleaseRecord();
        if (firstOpen) day.Prepare(1);
        state.ResumeTiming();
        if (!context.OpenRecord(0, -1)) state.SkipWithError("open failed");
    }
    // The context still holds the record from the last pass, so the counters show how large the
    // opened day was.
    state.counters["beats"] = context.Beats().GetBeatCount();
    state.counters["events"] = static_cast<double>(context.Events().GetEventCount());
}

void BM_FirstOpenOfADay(benchmark::State& state) { Open(state, true); }
void BM_LaterOpenOfADay(benchmark::State& state) { Open(state, false); }

BENCHMARK(BM_FirstOpenOfADay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaterOpenOfADay)->Unit(benchmark::kMillisecond);

}  // namespace
