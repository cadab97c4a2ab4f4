/*
 * Network drive connection runs here against a fake system that gives preset answers and logs the
 * calls it receives. ConnectNetDrive reports in three ways, through its result, an error number
 * and an optional message box, and the tests check how these combine. PrepareLinkedConnections is
 * tested separately for which system values it changes on which system class. The last test leaves
 * the fake aside and asks the system's own implementation, steered by a temporary drive map.
 */
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "os/drive_table.h"
#include "os/text.h"
#include "settings_test_util.h"
#include "settings/net_drive_connect.h"

namespace {

class FakeNetDrives : public os::INetDrives {
public:
    std::optional<uint32_t> autoDisconnect, linked;
    uint32_t answer = 0;
    std::vector<std::vector<std::u16string>> started;
    std::vector<uint32_t> written;
    int connects = 0;
    bool gotCredentials = false;
    std::u16string seenLetterAndRemote;

    // An empty optional stands for a value that is not set: the call returns false and leaves the
    // output untouched.
    bool ReadValue(os::NetValue v, uint32_t& out) override {
        const auto& value = v == os::NetValue::AutoDisconnect ? autoDisconnect : linked;
        if (value) out = *value;
        return value.has_value();
    }
    // The data is logged but not copied into the linked field, so a later ReadValue still reports
    // the old state.
    bool WriteValue(os::NetValue, uint32_t data) override {
        written.push_back(data);
        return true;
    }
    bool StartHidden(const std::vector<std::u16string>& argv) override {
        started.push_back(argv);
        return true;
    }
    uint32_t AddConnection(char16_t letter, std::u16string_view remote, const std::u16string* user,
                           const std::u16string* password) override {
        ++connects;
        // True as soon as either pointer is given; the texts themselves are not kept.
        gotCredentials = user || password;
        seenLetterAndRemote = std::u16string(1, letter) + u" " + std::u16string(remote);
        return answer;
    }
};

struct Box {
    std::vector<std::pair<std::u16string, std::u16string>> shown;
    NetDriveFailBox Fn() {
        // The callback holds a pointer to this Box, so the Box must outlive the call it is passed
        // to.
        return [this](const std::u16string& t, const std::u16string& c) { shown.emplace_back(t, c); };
    }
};

// The default letter is lower case on purpose of the check that the connection call receives "Z".
// The useUP field keeps its own default until a test sets it.
NetDriveSetting Setting(bool failMsg, char16_t letter = u'z', std::u16string remote = u"//srv/holter") {
    NetDriveSetting s;
    s.enable = true;
    s.failMsg = failMsg;
    s.locDrive = letter;
    s.rmtPath = std::move(remote);
    s.userName = u"clinic";
    s.password = u"s3cret";
    return s;
}

TEST(NetDrive, ConnectResultsAndMessages) {
    // The table separates two kinds of failure. An unusable setting gives 87 without a connection
    // attempt, while 85 and 50 are the system's own answers after one attempt. A box appears when
    // failMsg is set, except for 85, a letter already taken, which stays silent.
    NetDriveSetting disabled = Setting(true);
    disabled.enable = false;
    struct Case {
        const char* label;
        NetDriveSetting setting;
        uint32_t systemAnswer;
        bool result;
        uint32_t error;
        bool boxShown;
        int connects;
    } cases[] = {
        {"connected", Setting(true), 0, true, 0, false, 1},
        {"no share, FailMsg", Setting(true, u'z', u""), 0, false, 87, true, 0},
        {"no share, silent", Setting(false, u'z', u""), 0, false, 87, false, 0},
        {"no letter", Setting(true, 0), 0, false, 87, true, 0},
        {"not enabled", disabled, 0, false, 87, true, 0},
        {"letter taken", Setting(true), 85, false, 85, false, 1},
        {"not supported, FailMsg", Setting(true), 50, false, 50, true, 1},
        {"not supported, silent", Setting(false), 50, false, 50, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeNetDrives sys;
        sys.answer = c.systemAnswer;
        Box box;
        // Starting from an unrelated number shows that success writes 0 itself instead of leaving
        // the variable alone.
        uint32_t error = 12345;
        EXPECT_EQ(ConnectNetDrive(11, c.setting, error, sys, box.Fn()), c.result);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(sys.connects, c.connects);
        // This one must stop the test on a mismatch, because the lines below index the first
        // entry.
        ASSERT_EQ(box.shown.size(), c.boxShown ? 1u : 0u);
        if (c.boxShown) {
            EXPECT_EQ(box.shown[0].first, FormatSystemError(c.error));
            EXPECT_EQ(box.shown[0].second, u"Error");
        }
        if (c.connects) {
            EXPECT_EQ(sys.seenLetterAndRemote, u"Z //srv/holter");
        }
    }
    // If both numbers produced the same text, the message comparison above could not tell one
    // error from the other.
    EXPECT_NE(FormatSystemError(50), FormatSystemError(87));
}

// Credentials go to the connection call only, and only when the setting asks for them.
TEST(NetDrive, CredentialsOnlyWhenAsked) {
    for (bool useUP : {false, true}) {
        FakeNetDrives sys;
        NetDriveSetting s = Setting(true);
        s.useUP = useUP;
        uint32_t error = 0;
        Box box;
        ConnectNetDrive(4, s, error, sys, box.Fn());
        EXPECT_EQ(sys.gotCredentials, useUP);
        for (const auto& argv : sys.started)
            for (const auto& arg : argv) {
                EXPECT_EQ(arg.find(u"s3cret"), std::u16string::npos);
                EXPECT_EQ(arg.find(u"clinic"), std::u16string::npos);
            }
    }
}

TEST(NetDrive, PreparationChangesOnlyWhatIsNotSet) {
    // Classes 3 and 4 look at the auto-disconnect value and start the command unless it is already
    // 0xFFFFFFFF, so 15 still leads to a start. Classes 5 and 11 look at the linked value and
    // write 1 unless it is already 1, so both 0 and unset lead to a write.
    struct Case {
        int osClass;
        std::optional<uint32_t> autoDisconnect, linked;
        size_t starts;
        std::vector<uint32_t> written;
    } cases[] = {
        {4, 0xFFFFFFFFu, std::nullopt, 0, {}},
        {4, std::nullopt, std::nullopt, 1, {}},
        {3, 15u, std::nullopt, 1, {}},
        {11, std::nullopt, 1u, 0, {}},
        {11, std::nullopt, std::nullopt, 0, {1}},
        {5, 0xFFFFFFFFu, 0u, 0, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.osClass);
        FakeNetDrives sys;
        sys.autoDisconnect = c.autoDisconnect;
        sys.linked = c.linked;
        // The fake does not apply what it logs, so the second run finds the same state and repeats
        // the same work. That is why the expected counts are doubled.
        PrepareLinkedConnections(c.osClass, sys);
        PrepareLinkedConnections(c.osClass, sys);
        EXPECT_EQ(sys.started.size(), 2 * c.starts);
        EXPECT_EQ(sys.written.size(), 2 * c.written.size());
        if (c.starts) {
            EXPECT_EQ(sys.started[0],
                      (std::vector<std::u16string>{u"net", u"config", u"server", u"/autodisconnect:-1"}));
        }
    }
}

// This system connects nothing itself; a letter the drive map shows mounted is taken.
TEST(NetDrive, SystemAnswersNotSupportedUnlessMounted) {
    settings_test::TempFolder dir;
    const auto map = dir.Path() / "DriveMap.txt";
    // The stream is a temporary that closes at the end of this statement, so the map is complete
    // on disk before it is used.
    std::ofstream(map) << "Q: mount " << dir.Path().string() << "\n";
    os::SetDriveMapPath(map);
    os::INetDrives& sys = os::SystemNetDrives();
    EXPECT_EQ(sys.AddConnection(u'Q', u"//srv/share", nullptr, nullptr), os::kNetErrorAlreadyAssigned);
    EXPECT_EQ(sys.AddConnection(u'Y', u"//srv/share", nullptr, nullptr), os::kNetErrorNotSupported);
    // The map path is shared state and the temporary folder goes away with this test, so the path
    // is reset before leaving.
    os::SetDriveMapPath({});
}

}  // namespace
