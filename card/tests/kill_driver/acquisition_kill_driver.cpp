// Runs one acquisition of a small synthetic area card into a folder and, when asked, ends
// the process with SIGKILL at the n-th pass of a named step, as a power cut or a crash would.
//   acquisition_kill_driver <folder> [<step> <n>]
//   acquisition_kill_driver <folder> moment <n>  (the n-th of all moments: the steps and every
//                                               file change, os::FileStep; 0 runs through and
//                                               prints how many there were)
//   acquisition_kill_driver <folder> recover   (takes out what a killed reading left, as a
//                                               start of the program does)
// The card's "read" mark is the file "card.marked" in the folder. Exit 0 when the records
// were made and the card marked.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "card/acquisition_engine.h"
#include "../memory_sector_source.h"
#include "card/acquisition_records.h"
#include "card/reading_journal.h"
#include "cardgen/recording.h"
#include "cardlib/card_info_format.h"
#include "core/file.h"
#include "os/bytes.h"
#include "os/file_step.h"
#include "records/db/holter_record_manager.h"
#include "records/record_analysis_config.h"
#include "records/record_info.h"

namespace {

struct Report : card::IAcquisitionReport {
    void OnProgress(float) override {}
    void OnReadingFinished() override {}
    bool AskKeepAfterReadError() override { return false; }
    void OnEnd(int) override {}
};

int g_moments = 0;
int g_killAtMoment = 0;

void PassMoment() {
    if (++g_moments == g_killAtMoment) ::raise(SIGKILL);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3 && argc != 4) return 2;
    const std::string folder = argv[1];
    if (argc == 3) {
        if (std::strcmp(argv[2], "recover") != 0) return 2;
        CHolterRecordManager list;
        card::RecoverInterruptedCompletions(list, FromPath(folder) + u"/");
        card::RecoverInterruptedReadings(FromPath(folder) + u"/");
        return 0;
    }
    const bool byMoment = argc == 4 && std::strcmp(argv[2], "moment") == 0;
    const int killStep = argc == 4 && !byMoment ? std::atoi(argv[2]) : -1;
    const int killAt = argc == 4 ? std::atoi(argv[3]) : 0;
    int passes = 0;
    if (byMoment) {
        g_killAtMoment = killAt;
        os::SetFileStepHook(PassMoment);
    }
    auto hook = [&](card::AcqStep s) {
        if (byMoment) PassMoment();
        else if (static_cast<int>(s) == killStep && ++passes == killAt) ::raise(SIGKILL);
        return true;
    };
    auto ecg = cardgen::RegularRhythm(2500 * 110 * 5, 200, 800, 4, true);
    ecg.eventTimesMs = {100'000, 500'000, 800'000, 1'200'000};  // two in each part
    const auto rec = cardgen::EncodeAreaRecording(ecg, 3);
    uint8_t cardInfo[512] = {};
    cardInfo[plexmod::cardinfo::kRecorderType] = '0';
    os::StoreU16(cardInfo + plexmod::cardinfo::kEventCount, 16);
    const std::u16string prefix = FromPath(folder) + u"/";

    card::AreaAcquisitionJob job;
    card::ReadingPlanInput in;
    in.hoursToRead = -1;
    in.patientPartHours = 0;
    in.defaultPartHours = 0.2f;  // two parts: 12 minutes and the remaining 11
    in.recordedSectors = 2500;
    job.plan = card::PlanReading(in);
    job.paceMarks = true;
    job.cardInfo = cardInfo;
    job.blockSectors = 256;
    job.fault = hook;
    for (uint32_t i = 0; i < job.plan.split.partCount; ++i)
        job.parts.push_back({u"REC_" + std::u16string(1, char16_t(u'1' + i)), prefix, 0});
    // As the import page does: the parts are listed before the reading writes any of them.
    card::ReadingJournal journal;
    if (!journal.Open(prefix, job.parts, u"REC", false)) return 1;
    acqtest::MemorySource source(rec.bytes);
    Report report;
    card::ReadStateWord word;
    CardReadingContext context;
    card::AcquisitionOutcome out;
    card::RunAreaAcquisition(job, source, report, word, context, out);
    if (!out.success) return 1;

    RecordInfo record;
    record.Reset(nullptr, 3, 0);
    record.startTime = 1'700'000'000;
    record.importTime = 1'700'000'100;
    CHolterRecordManager list;
    card::CompletionRequest req;
    req.record = &record;
    req.folder = prefix;
    req.recordName = u"REC";
    req.parts = out.parts;
    req.cardKeys = {{u"SN", u"0x1234"}};
    RecordAnalysisConfig analysis;
    InitRecordAnalysisConfig(analysis);
    req.analysisConfig = &analysis;
    req.fault = hook;
    req.markCardRead = [&] { return static_cast<bool>(std::ofstream(folder + "/card.marked") << "read"); };
    const auto done = card::CompleteAcquisition(list, req);
    if (done.saved) journal.Close();
    if (byMoment && killAt == 0) std::printf("%d\n", g_moments);
    return done.saved && done.cardMarked ? 0 : 1;
}
