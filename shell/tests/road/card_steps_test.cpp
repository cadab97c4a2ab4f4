// The README's recorder-card steps, taken as written: its two cardgen commands run as they
// stand (the tool and the image path the only words put in place), the drive-map line they
// print goes into the program folder's DriveMap.txt, and the card is hooked up, recorded and
// acquired in the program with real input between them.
#include "road_fixture.h"

#include <cstdlib>

#include "records/record_info.h"

namespace road {
namespace {

// The cardgen commands of the README's numbered card steps, in their order.
std::vector<std::string> ReadmeCardCommands() {
    std::ifstream in(fs::path(HW_SOURCE_DIR) / "README.md");
    std::vector<std::string> commands;
    bool inSteps = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("takes these steps, in this order") != std::string::npos) inSteps = true;
        else if (inSteps && line.rfind("The other kinds", 0) == 0) break;
        const size_t at = line.find_first_not_of(' ');
        if (inSteps && at != std::string::npos && line.compare(at, 27, "build/release/tools/cardgen") == 0)
            commands.push_back(line.substr(at));
    }
    return commands;
}

// Runs a command line; its exit code, and what it printed into `out`.
int RunCommand(std::string command, const fs::path& out) {
    command += " > '" + out.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// A path as one word of a shell command, whatever it holds (a checkout's path may hold a space).
std::string Quoted(const std::string& path) { return "'" + Replace(path, "'", "'\\''") + "'"; }

TEST_F(MainRoad, TheReadmeCardStepsAsWritten) {
    std::vector<std::string> commands = ReadmeCardCommands();
    ASSERT_EQ(commands.size(), 2u) << "the README's card steps name two cardgen commands";
    for (auto& c : commands)
        c = Replace(Replace(c, "build/release/tools/cardgen", Quoted(HW_CARDGEN)), "/tmp/card.img",
                    Quoted((root_ / "card.img").string()));
    fs::remove(card_);
    // 1. The blank card; 2. its drive-map line in the program folder's DriveMap.txt.
    const fs::path printed = root_ / "cardgen.txt";
    ASSERT_EQ(RunCommand(commands[0], printed), 0) << os_testing::ReadWholeFile(printed);
    std::string mapLine = os_testing::ReadWholeFile(printed);
    ASSERT_FALSE(mapLine.empty());
    std::ofstream(program_ / "DriveMap.txt") << mapLine;
    // Before the hookup the recording is refused: it would read back as a damaged card.
    EXPECT_EQ(RunCommand(commands[1], printed), 1) << os_testing::ReadWholeFile(printed);

    const std::string recorded = (root_ / "recorded").string();
    const int64_t started = static_cast<int64_t>(::time(nullptr));
    Start({"wait-dialog 132", "set 5143 " + std::string(kAccount), "set 5115 " + std::string(kPassword), "click 1",
           "wait-idle", "wait-frame",
           // Beside the steps: a search by time, its pane closed by its own button, before the
           // card's record exists. The acquisition reads the list again and runs the search
           // again, whose range must reach past the pane's making.
           "frame-maximise", "command 133", "set 1001 x", "set 1013 1", "click 1000", "close-pane 300",
           // 3. Hooked up in the program.
           "command 146", "wait-dialog 197", "set 1042 " + std::string(kPatient), "set 1195 1", "set 1199 1",
           "click 1200", "wait-box", "click 1", "wait-idle", "mark hooked-up",
           // 5. Acquired once the recorder has recorded (4.).
           "wait-file " + recorded, "command 151", "wait-dialog 0", "select 5061 1", "select 1203 1", "click 12324",
           "wait-box", "shot 01-acquired", "click 1", "wait-idle", "click-row 1001",
           "shot 02-record-list", "close"},
          "en_US.UTF-8");
    ASSERT_TRUE(WaitForMark("hooked-up")) << Join(Lines());
    // 4. The recorder records.
    EXPECT_EQ(RunCommand(commands[1], printed), 0) << os_testing::ReadWholeFile(printed);
    std::ofstream(recorded).close();

    const auto lines = Finish(std::chrono::seconds(240));
    ASSERT_FALSE(lines.empty()) << "the driver wrote nothing";
    EXPECT_EQ(lines.back(), "end") << Join(lines);
    // The acquisition's last box reports a good read, and the list's search shows the new record.
    std::string lastBox;
    for (const auto& l : lines)
        if (l.rfind("ok wait-box", 0) == 0) lastBox = l;
    EXPECT_EQ(lastBox.find("failed"), std::string::npos) << lastBox;
    EXPECT_NE(Outcome(lines, "click-row 1001").find("1 of 1 records selected"), std::string::npos);
    // The record starts at the hookup's recording time (a few minutes after the hookup), not
    // at a date the card never had.
    const std::string name = OnlyRecord(program_ / "HRDATA");
    ASSERT_FALSE(name.empty());
    RecordInfo record;
    ASSERT_TRUE(record.Load(os::FromUtf8((program_ / "HRDATA" / (name + ".rif")).string())));
    EXPECT_GE(record.GetStartTime(), started - 5);
    EXPECT_LE(record.GetStartTime(), static_cast<int64_t>(::time(nullptr)) + 3600);
    EXPECT_EQ(Join(ToolkitWarnings(ProgramStderr())), "");
}

}  // namespace
}  // namespace road
