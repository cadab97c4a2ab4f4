// What the acquisition tests share: a private folder removed with everything in it, a source
// of sectors held in memory (memory_sector_source.h), and a watcher that records what the reading told it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "card/acquisition_engine.h"
#include "core/file.h"
#include "memory_sector_source.h"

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

}  // namespace acqtest
