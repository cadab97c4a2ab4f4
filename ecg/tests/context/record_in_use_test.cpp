// A record open on one workstation is in use for every other that shares its folder over a
// share that carries no lock between them: the check before a delete finds it there; once
// that workstation is gone (killed, its mark no longer renewed) the record is free again and
// the mark goes. Workstation 2 is a forked child with another workstation's tag that opens the
// record through the share's other mount with the program's own record context.
#include <chrono>
#include <string>
#include <thread>

#include "context_fixture.h"
#include "os/process_tag.h"
#include "os/share_lease.h"
#include "os/text.h"
#include "os_testing/forked_child.h"
#include "os_testing/share_mounts.h"
#include "os_testing/writer_tags.h"
#include "records/record_in_use.h"

namespace ctxtest {
namespace {

namespace fs = std::filesystem;
using os_testing::ForkedChild;

TEST(RecordInUse, ARecordOpenOnAnotherWorkstationIsInUseUntilThatWorkstationIsGone) {
    os_testing::TwoWorkstationShare share;
    if (!share.Unavailable().empty()) GTEST_SKIP() << share.Unavailable();
    const os::LeaseTimes saved = os::GetLeaseTimes();
    os::SetLeaseTimes({std::chrono::milliseconds(100), std::chrono::milliseconds(1500)});
    const std::u16string first = os::FromUtf8(share.First().string()) + u"/";
    const std::u16string second = os::FromUtf8(share.Second().string()) + u"/";
    for (const char16_t* name : {u"H1", u"H2"}) {
        RecordInfo r;
        r.Reset(nullptr, 3, 0);
        r.dataFileName = std::u16string(name) + u".dat";
        r.signal.sampleCount = 2000;
        ASSERT_TRUE(r.SaveAs(first + name + u".rif"));
        std::ofstream(share.First() / (os::ToUtf8(name) + ".dat")).close();
        fs::resize_file(share.First() / (os::ToUtf8(name) + ".dat"), 2000 * 3 * 2);
        WriteBytes(share.First() / (os::ToUtf8(name) + ".ebt"), SyntheticBeats().For(beatcode::kN, 20, 60.0).Bytes());
    }

    ForkedChild workstation2([&] {
        os::SetHostTagForTesting(os_testing::OtherHostTag());
        CHolterRecordManager& list = GetMainRecordManager();
        list.SetFolder(second);
        list.Reload();
        ProgramSettings settings;
        CRQExtDBManager accounts;
        FakeHost host;
        RecordContext context(settings, host, list, accounts);
        for (int i = 0; i < static_cast<int>(list.GetCount()); ++i)
            if (list.GetRecord(i)->name == u"H1" && context.OpenRecord(i, -1)) ForkedChild::Report("open");
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        return 0;
    });
    ASSERT_TRUE(workstation2.WaitForReport(4, std::chrono::seconds(60))) << workstation2.Report();

    RecordInfo h1, h2;
    ASSERT_TRUE(h1.Load(first + u"H1.rif"));
    ASSERT_TRUE(h2.Load(first + u"H2.rif"));
    // Open there past the stale time (renewed all along); the other record is free.
    const auto until = std::chrono::steady_clock::now() + 2 * os::GetLeaseTimes().staleAfter;
    while (std::chrono::steady_clock::now() < until) {
        std::string holder;
        ASSERT_TRUE(records::IsRecordOpenElsewhere(h1, &holder));
        EXPECT_NE(holder.find(os_testing::OtherHostTag()), std::string::npos) << holder;
        EXPECT_TRUE(h1.IsLocked());
        EXPECT_FALSE(h2.IsLocked());
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }

    // That workstation gone without a word: free once its mark is stale, and the mark goes.
    workstation2.Kill();
    std::this_thread::sleep_for(os::GetLeaseTimes().staleAfter + std::chrono::seconds(1));
    EXPECT_FALSE(h1.IsLocked());
    EXPECT_TRUE(fs::is_empty(share.Backing() / records::kInUseFolder));

    // A record open here holds its mark until it closes, and is not in use for this process.
    records::RecordInUseMark mine;
    ASSERT_TRUE(mine.Take(h1));
    EXPECT_FALSE(h1.IsLocked());
    EXPECT_FALSE(fs::is_empty(share.Backing() / records::kInUseFolder));
    mine.Release();
    EXPECT_FALSE(fs::exists(share.Backing() / records::kInUseFolder)) << "the marks folder goes with its last mark";
    os::SetLeaseTimes(saved);
}

}  // namespace
}  // namespace ctxtest
