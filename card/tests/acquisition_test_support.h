// What the acquisition tests share: a private folder removed with everything in it, a source
// of sectors held in memory (memory_sector_source.h), a watcher that records what the reading
// told it, and the card in the injected drive made ready and read as the recorder left it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "card/acquisition_engine.h"
#include "card/card_file_source.h"
#include "card/card_preparation.h"
#include "card/card_session.h"
#include "cardlib/log_file_format.h"
#include "core/file.h"
#include "memory_sector_source.h"
#include "os/bytes.h"

namespace acqtest {

class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (std::filesystem::path(::testing::TempDir()) / "acq_XXXXXX").string();
        if (::mkdtemp(tmpl.data())) path = tmpl;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // The folder with a trailing separator, as record folders are given.
    std::u16string Prefix() const { return FromPath(path) + u"/"; }
    std::filesystem::path path;
};

struct RecordingReport : card::IAcquisitionReport {
    void OnProgress(float p) override {
        std::lock_guard lock(m);
        progress.push_back(p);
    }
    void OnReadingFinished() override { ++finished; }
    bool AskKeepAfterReadError() override {
        ++asked;
        return keep;
    }
    void OnEnd(int code) override {
        std::lock_guard lock(m);
        ends.push_back(code);
    }
    std::mutex m;
    std::vector<float> progress;
    std::vector<int> ends;
    std::atomic<int> finished{0}, asked{0};
    bool keep = false;
};

// A reading run on this thread from the stopped state, as the page starts one; it must
// leave the state stopped.
template <class Job>
card::AcquisitionOutcome Read(const Job& job, card::ISectorSource& source, RecordingReport& report) {
    card::ReadStateWord word;
    word.SetStopped();
    ::CardReadingContext context;
    card::AcquisitionOutcome out;
    if constexpr (std::is_same_v<Job, card::FileAcquisitionJob>)
        card::RunFileAcquisition(job, source, report, word, context, out);
    else
        card::RunAreaAcquisition(job, source, report, word, context, out);
    EXPECT_EQ(word.Get(), card::kReadStopped);
    return out;
}

inline std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The card in the injected drive initialised as the recorder's start expects it.
inline void PrepareCard() {
    card::CardSession s;
    ASSERT_TRUE(s.DetectCard());
    ASSERT_TRUE(card::PrepareCardInit(s, 2));
}

// The reading of the file card in the injected drive as cardgen recorded it with `seed`:
// the format its log record gives (the record is kept in `log`, which the job points at),
// its pace marks, its motion and event files from `files`, `channels` kept channels. `in` is
// left with the plan's input for all its recorded sectors, for the caller to plan.
inline void RecordedCardJob(uint16_t seed, int channels, ICardFileSource& files, card::CardRecord& log,
                            card::FileAcquisitionJob& job, card::ReadingPlanInput& in) {
    card::CardSession session;
    ASSERT_TRUE(session.DetectCard());
    ASSERT_TRUE(session.ReadLogRecord(log.data()));
    job.recordChannels = channels;
    job.formatCode = static_cast<int>(os::LoadU32(log.data() + plexmod::logfile::kFormatCode));
    job.checkSeed = seed;
    job.paceMarks = true;
    job.logRecord = log.data();
    job.cardFiles = &files;
    ASSERT_TRUE(card::FileCardPlanInput(channels, job.formatCode, in));
    in.recordedSectors = session.GetRecordedLength();
}

}  // namespace acqtest
