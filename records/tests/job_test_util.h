// Helpers of the tests of jobs into record folders: records made and judged by their bytes,
// jobs run as the program runs them (cut short at a chosen moment where asked, as a kill would
// cut them), in a child process as one of two real users of one group.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/eventlog.h"
#include "os/file_step.h"
#include "os/process_tag.h"
#include "os/text.h"
#include "os_testing/as_user.h"
#include "os_testing/temp_folder.h"
#include "records/record_info.h"
#include "records/record_recovery.h"
#include "records/record_staging.h"

namespace jobtest {

namespace fs = std::filesystem;
using Id = std::array<uint8_t, rif::kRecordIdSize>;

constexpr uid_t kUser = 64001, kColleague = 64002;
constexpr gid_t kGroup = 64000;

inline std::u16string Slash(const fs::path& p) { return os::FromUtf8(p.string()) + u"/"; }

inline Id FreshId() {
    Id id{};
    MakeRecordId(id);
    return id;
}

// A record `name` in `folder`: its ".rif" with `id` and its ".dat" holding `ecg`; with `evt`,
// a ".evt" too.
inline void MakeRecord(const fs::path& folder, const std::string& name, const Id& id, const std::string& ecg,
                       bool evt = false) {
    fs::create_directories(folder);
    RecordInfo r;
    r.Reset(nullptr, 3, 0);
    r.name = os::FromUtf8(name);
    r.dataFileName = r.name + u".dat";
    r.recordId = id;
    r.rifPath = Slash(folder) + r.name + u".rif";
    std::ofstream(folder / (name + ".dat"), std::ios::binary) << ecg;
    if (evt) std::ofstream(folder / (name + ".evt"), std::ios::binary) << "events of " << ecg;
    ASSERT_TRUE(r.SaveAs(r.rifPath));
}

// Whether `folder` holds the record `name` whole: its ".rif" with `id` and its ".dat" with `ecg`.
inline ::testing::AssertionResult Whole(const fs::path& folder, const std::string& name, const Id& id,
                                        const std::string& ecg) {
    RecordInfo r;
    if (!r.Load(Slash(folder) + os::FromUtf8(name) + u".rif")) return ::testing::AssertionFailure() << "no " << name << ".rif in " << folder;
    if (r.recordId != id) return ::testing::AssertionFailure() << name << ".rif in " << folder << " is another record's";
    const std::string data = os_testing::ReadWholeFile(folder / (name + ".dat"));
    if (data != ecg) return ::testing::AssertionFailure() << name << ".dat in " << folder << " holds \"" << data << "\", not \"" << ecg << "\"";
    return ::testing::AssertionSuccess();
}

// Whether nothing named after the record `name` is in `folder`.
inline bool NoneOf(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (records::BelongsToRecord(os::FromUtf8(e.path().filename().string()), os::FromUtf8(name))) return false;
    return true;
}

// The entries of `folder` whose names begin with `prefix`.
inline std::vector<fs::path> Named(const fs::path& folder, const std::string& prefix) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path());
    return found;
}
inline std::vector<fs::path> JobFolders(const fs::path& folder) { return Named(folder, ".stage-"); }

// The moment a job in this process is cut short at: the first file step at which `when` holds.
inline std::function<bool()>& CutWhen() {
    static std::function<bool()> when;
    return when;
}
inline void Cut(std::function<bool()> when) {
    CutWhen() = std::move(when);
    os::SetFileStepHook([] {
        if (CutWhen() && CutWhen()()) ::_exit(9);
    });
}

// The staging folder of the job this process runs, once Bring made it.
inline fs::path& Staging() {
    static fs::path staging;
    return staging;
}

inline bool Exists(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// Brings the record `name` of `from` into `to` as a backup or an import does: its files copied
// into a staging folder, then committed; with `move`, its source goes once its copy stands
// (with `noteIn`, a backup's note left in the source's folder first). "done", or what the job
// said when it refused or took itself back.
inline std::string Bring(const fs::path& from, const fs::path& to, const std::string& name, bool move, bool noteIn = false) {
    records::RecordStaging staging(Slash(to));
    if (!staging.Ok()) return "no staging folder: " + os::ToUtf8(staging.Why());
    Staging() = fs::path(os::ToUtf8(staging.Folder())).parent_path();
    if (noteIn) staging.NoteIn(Slash(from));
    for (const auto& e : fs::directory_iterator(from))
        if (e.is_regular_file() && records::BelongsToRecord(os::FromUtf8(e.path().filename().string()), os::FromUtf8(name)))
            fs::copy_file(e.path(), Staging() / e.path().filename());
    const bool done = staging.Commit({os::FromUtf8(name)}, move ? Slash(from) + os::FromUtf8(name) + u".rif" : u"");
    return done ? "done" : os::ToUtf8(staging.Why());
}

// Runs `body` in a child process as the user `uid` (a member of the shared group), under the
// program's umask over the user's 002; whether it ended with `code` (9: a job cut short).
// What it reports goes to `report`.
inline ::testing::AssertionResult As(uid_t uid, const std::function<void()>& body, int code = 0, std::string* report = nullptr) {
    // Made here, so that every child runs on the workstation this process runs on.
    os::HostTag();
    os::WorkstationTag();
    return os_testing::EndedWith(os_testing::AsUser(uid, {kGroup}, 002, [&] {
        body();
        return 0;
    }, report), code);
}

// The folder `folder` shared by the user and the colleague through their group, with `mode`
// (setgid, sticky or neither), in a folder both may pass through; or, with `owner` alone, a
// folder of that user's alone.
inline void Share(const fs::path& folder, mode_t mode, uid_t owner = kUser, gid_t group = kGroup) {
    ASSERT_EQ(::chmod(folder.parent_path().c_str(), 0755), 0);
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
}
inline void Own(const fs::path& folder, uid_t owner) { Share(folder, 0700, owner, owner); }

// The event log's text (UTF-16LE on disk).
inline std::u16string LogText(const fs::path& log) {
    const std::string bytes = os_testing::ReadWholeFile(log);
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    return text;
}
inline size_t Count(const std::u16string& text, std::u16string_view what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::u16string::npos; ++at) ++n;
    return n;
}

}  // namespace jobtest
