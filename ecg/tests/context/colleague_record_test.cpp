// Two users of one group share a record folder, and one opens the other's record. Viewing it
// and leaving it changes nothing, so nothing is written into it: no file made, none replaced
// by a copy (which would be the colleague's), and no refused save to tell of. A first analysis
// is a change of the record: it is saved where the colleague may write, and told as refused
// where not.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <tuple>

#include "context_fixture.h"
#include "os/text.h"
#include "os_testing/as_user.h"
#include "os_testing/forked_child.h"
#include "os_testing/temp_folder.h"
#include "records/record_in_use.h"

namespace ctxtest {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOwner = 64001, kColleague = 64002;
constexpr gid_t kGroup = 64000;

// Runs `body` as the user `uid` (a member of the shared group), under the program's umask over
// the user's 022.
os_testing::ChildEnd As(uid_t uid, const std::function<int()>& body, std::string* report) {
    return os_testing::AsUser(uid, {kGroup}, 022, body, report);
}

// Every entry of the folder: which file it is, whose, its mode, size and last change. The
// folder's marks of open records are the folder's, not the record's.
using Entry = std::tuple<ino_t, uid_t, gid_t, mode_t, off_t, int64_t, int64_t>;
std::map<std::string, Entry> Entries(const fs::path& folder) {
    std::map<std::string, Entry> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().filename() == records::kInUseFolder) continue;
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0) continue;
        out[e.path().filename().string()] = {st.st_ino, st.st_uid, st.st_gid, st.st_mode, st.st_size,
                                             st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    }
    return out;
}

const char* Told(RecordContext::EntrySave leaving) {
    switch (leaving) {
        case RecordContext::EntrySave::kUnchanged: return "unchanged";
        case RecordContext::EntrySave::kSaved: return "saved";
        case RecordContext::EntrySave::kDerivedUnsaved: return "derived, unsaved";
        case RecordContext::EntrySave::kRefused: return "refused";
    }
    return "?";
}

TEST(ColleagueRecord, ViewingWritesNothingIntoItAndAFirstAnalysisIsAChange) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs two real users of one group: run as root, which acts as both";
    struct Case {
        const char* name;
        mode_t folderMode;
        uint8_t status;
        bool staleCount;  // the stored sample count is not the data file's
        const char* leaving;
        bool untouched;
    } cases[] = {
        {"may write, viewed", 02775, 2, false, "unchanged", true},
        {"may write, viewed, count the open corrects", 02775, 2, true, "unchanged", true},
        {"reads only, viewed", 02750, 2, false, "unchanged", true},
        {"may write, first analysis", 02775, 1, false, "saved", false},
        {"reads only, first analysis", 02750, 1, false, "refused", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        os_testing::TempFolder root;
        ASSERT_EQ(::chmod(root.path.c_str(), 0755), 0);
        const fs::path records = root.path / "records";
        fs::create_directory(records);
        const std::u16string folder = os::FromUtf8(records.string()) + u"/";

        // The owner's record, as the owner's program leaves it: no event list yet.
        constexpr uint32_t kSamples = 200 * 600;
        RecordInfo r;
        r.Reset(nullptr, 3, 0);
        r.dataFileName = u"H1.dat";
        r.familyName = u"Patient H1";
        r.status = c.status;
        r.signal.sampleCount = c.staleCount ? kSamples - 200 : kSamples;
        ASSERT_TRUE(r.SaveAs(folder + u"H1.rif"));
        std::ofstream(records / "H1.dat").close();
        fs::resize_file(records / "H1.dat", uint64_t{kSamples} * 3 * 2);
        WriteBytes(records / "H1.ebt", TwoRateBeats(10).Bytes());
        for (const char* file : {"H1.rif", "H1.dat", "H1.ebt"}) {
            ASSERT_EQ(::chown((records / file).c_str(), kOwner, kGroup), 0);
            ASSERT_EQ(::chmod((records / file).c_str(), 0640), 0);
        }
        ASSERT_EQ(::chown(records.c_str(), kOwner, kGroup), 0);
        ASSERT_EQ(::chmod(records.c_str(), c.folderMode), 0);
        const auto before = Entries(records);

        std::string report;
        ASSERT_TRUE(os_testing::EndedWith(As(kColleague, [&] {
            CHolterRecordManager list;
            list.SetFolder(folder);
            list.Reload();
            if (list.GetCount() != 1) return 3;
            ProgramSettings settings;
            FakeHost host;
            CRQExtDBManager accounts;
            RecordContext context(settings, host, list, accounts);
            if (!context.OpenRecord(0, -1)) return 4;
            os_testing::ForkedChild::Report(Told(context.SaveOnLeaving()));
            return 0;
        }, &report), 0)) << report;

        EXPECT_EQ(report, c.leaving);
        if (c.untouched) EXPECT_EQ(Entries(records), before);
        else EXPECT_NE(Entries(records), before);
    }
}

}  // namespace
}  // namespace ctxtest
