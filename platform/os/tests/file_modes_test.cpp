// The start's narrowing of file modes on real folders: only what the rules name as the
// program's changes, and never what lies behind a link, on another file system, under
// another name, or was renamed into an entry's place after the entry was judged.
#include "os/file_modes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "os/unique_fd.h"
#include "os_testing/forked_child.h"
#include "os_testing/mount_namespace.h"
#include "os_testing/odd_entries.h"
#include "os_testing/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Entries named "*.rec" and folders named "data" are the program's; "data" is walked with
// the same rule.
class RecRule final : public os::OwnedNames {
public:
    void Judge(const os::FolderEntries& entries, std::vector<Verdict>& verdicts, const std::atomic<bool>*) const override {
        verdicts.clear();
        for (const auto& e : entries)
            verdicts.push_back({e.name.ends_with(".rec"), e.name == "data", e.name == "data" ? Self() : nullptr});
    }
    static std::shared_ptr<const OwnedNames> Self() {
        static const auto rule = std::make_shared<RecRule>();
        return rule;
    }
};

mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

void Make(const fs::path& p, mode_t mode) {
    std::ofstream(p) << "x";
    ::chmod(p.c_str(), mode);
}

// The umask the narrowing reads while the object lives: 027, others lose all, the group write.
struct Umask027 {
    mode_t before = ::umask(027);
    ~Umask027() { ::umask(before); }
};

std::vector<std::string> Narrow(const fs::path& root, std::shared_ptr<const os::OwnedNames> rule) {
    std::vector<std::string> cannot;
    os::NarrowOwnedTrees({{root, std::move(rule)}}, [&](const std::string& p) { cannot.push_back(p); });
    return cannot;
}

TEST(FileModes, OnlyWhatTheRulesNameIsNarrowedAndNothingBehindALinkOrAnotherName) {
    os_testing::TempFolder root, outside;
    const Umask027 mask;
    const fs::path& r = root.path;
    fs::create_directories(r / "data" / "deeper");
    fs::create_directories(r / "other");
    ::chmod((r / "data").c_str(), 0755);
    ::chmod(r.c_str(), 0755);
    Make(outside.path / "target.rec", 0644);
    fs::create_directories(outside.path / "folder");
    ::chmod((outside.path / "folder").c_str(), 0755);
    Make(outside.path / "linked.rec", 0644);
    struct Case {
        fs::path path;
        mode_t before, after;
    } const cases[] = {
        {r / "a.rec", 0644, 0640},
        {r / "b.rec", 0666, 0640},
        {r / "c.rec", 0600, 0600},                // nothing to take away
        {r / "notes.txt", 0644, 0644},            // the user's own
        {r / "data" / "d.rec", 0604, 0600},       // in a folder of the program's
        {r / "data" / "deeper" / "e.rec", 0644, 0644},  // "deeper" is not the program's
        {r / "other" / "f.rec", 0644, 0644},      // nor is "other"
    };
    for (const auto& c : cases) Make(c.path, c.before);
    fs::create_symlink(outside.path / "target.rec", r / "link.rec");
    fs::create_directory_symlink(outside.path / "folder", r / "data" / "link-data");
    fs::create_directory_symlink(outside.path / "folder", r / "data2.rec");
    // A second name of a file elsewhere: changing it would change the other name's file.
    fs::create_hard_link(outside.path / "linked.rec", r / "hard.rec");

    EXPECT_EQ(Narrow(r, RecRule::Self()), std::vector<std::string>{});
    for (const auto& c : cases) EXPECT_EQ(ModeOf(c.path), c.after) << c.path;
    EXPECT_EQ(ModeOf(r / "data"), 0750u);
    EXPECT_EQ(ModeOf(r), 0755u) << "the tree's own folder is the user's choice";
    EXPECT_EQ(ModeOf(outside.path / "target.rec"), 0644u);
    EXPECT_EQ(ModeOf(outside.path / "folder"), 0755u);
    EXPECT_EQ(ModeOf(outside.path / "linked.rec"), 0644u);
}

// The walk in the background waits while it is held: until released, or until the time it was
// held for has passed; a stop meanwhile ends it with nothing changed.
TEST(FileModes, AHeldWalkWaitsForItsReleaseOrItsTime) {
    using namespace std::chrono_literals;
    const Umask027 mask;
    const auto narrowed = [](const fs::path& file) {
        for (int i = 0; i < 500 && ModeOf(file) != 0640; ++i) std::this_thread::sleep_for(20ms);
        return ModeOf(file) == 0640;
    };
    enum End { kRelease, kTime, kStop };
    for (const End end : {kRelease, kTime, kStop}) {
        SCOPED_TRACE(end);
        os_testing::TempFolder root;
        const fs::path file = root.path / "a.rec";
        Make(file, 0644);
        os::BackgroundNarrowing walk;
        walk.Start({{root.path, RecRule::Self()}}, [](const std::string&) {}, end == kTime ? 300ms : 1h);
        std::this_thread::sleep_for(150ms);
        EXPECT_EQ(ModeOf(file), 0644u) << "walked while held";
        if (end == kRelease) walk.Release();
        if (end == kStop) {
            walk.Stop();
            EXPECT_EQ(ModeOf(file), 0644u);
        } else {
            EXPECT_TRUE(narrowed(file));
        }
    }
}

// The entry is renamed away and another file put in its place between the moment its mode is
// read and the moment it is changed: the file it read is the file it changes.
TEST(FileModes, AFileSwappedInAfterTheCheckKeepsItsOwnMode) {
    os_testing::TempFolder root;
    const Umask027 mask;
    const fs::path& r = root.path;
    Make(r / "a.rec", 0644);
    Make(r / "private", 0600);  // not the program's, so never judged itself
    bool swapped = false;
    os::SetNarrowingHookForTesting([&](const std::string& path) {
        if (swapped || fs::path(path).filename() != "a.rec") return;
        swapped = true;
        fs::rename(r / "a.rec", r / "moved");
        fs::rename(r / "private", r / "a.rec");
    });
    Narrow(r, RecRule::Self());
    os::SetNarrowingHookForTesting({});
    ASSERT_TRUE(swapped);
    EXPECT_EQ(ModeOf(r / "a.rec"), 0600u) << "the file swapped in took the other's mode";
    EXPECT_EQ(ModeOf(r / "moved"), 0640u) << "the file judged was not the one changed";
}

// Whatever a walked folder holds, the walk goes on past it: what is no file or folder keeps
// its mode and holds nothing up (a fifo is never waited on), and a tree deeper than a path may
// be long is narrowed all the way down.
TEST(FileModes, OddEntriesAndATreeDeeperThanAPathNeitherStopNorEndTheWalk) {
    os_testing::TempFolder byRule, all;
    const Umask027 mask;
    fs::create_directory(byRule.path / "data");
    for (const fs::path& folder : {byRule.path, byRule.path / "data", all.path})
        for (std::string_view kind : os_testing::kOddKinds)
            ASSERT_TRUE(os_testing::MakeOddEntry(folder / (std::string(kind) + ".rec"), kind)) << kind;
    const std::string longest = os_testing::LongestName(".rec");
    Make(byRule.path / "data" / longest, 0644);
    const os_testing::TooDeepFolder deep(all.path);
    ASSERT_GE(deep.Fd(), 0);
    os::UniqueFd file(::openat(deep.Fd(), "deep.rec", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(file.ok());
    ASSERT_EQ(::fchmod(file.get(), 0644), 0);

    // In a child: a walk that waited on a fifo would wait for ever.
    os_testing::ForkedChild child([&] {
        os::NarrowOwnedTrees({{byRule.path, RecRule::Self()}, {all.path, os::AllOwned()}},
                             [&](const std::string& p) { os_testing::ForkedChild::Report(p + "; "); });
        return 0;
    });
    ASSERT_TRUE(os_testing::EndedWith(child.Wait(std::chrono::seconds(60)), 0));
    EXPECT_EQ(child.Report(), "") << "could not be narrowed";
    for (const fs::path& folder : {byRule.path, byRule.path / "data", all.path})
        for (std::string_view kind : os_testing::kOddKinds) {
            const fs::path odd = folder / (std::string(kind) + ".rec");
            EXPECT_EQ(ModeOf(odd), kind == "dangling link" ? 0777u : 0644u) << odd;
        }
    EXPECT_EQ(ModeOf(byRule.path / "data" / longest), 0640u);
    struct stat st {};
    ASSERT_EQ(::fstat(file.get(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "a file deeper than a path may be long";
}

// What the child saw wrong, "skip: <why>" when it could not mount, or empty.
std::string NarrowBesideMounts(const fs::path& root, const fs::path& elsewhere) {
    if (const std::string why = os_testing::EnterPrivateMountNamespace(); !why.empty()) return "skip: " + why;
    // Each kind of mount in a tree of its own, every tree on the file system of `elsewhere`.
    struct Case {
        const char* what;
        const char* source;  // under `elsewhere`; null: a tmpfs
        const char* target;  // under the tree
    } const cases[] = {
        {"another file system", nullptr, "data"},
        {"a folder of the same file system bound", "shown", "data"},
        {"a file of the same file system bound over one of the tree's", "bound.rec", "b.rec"},
    };
    Make(elsewhere / "bound.rec", 0644);
    fs::create_directory(elsewhere / "shown");
    std::string wrong;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const fs::path tree = root / std::to_string(i), target = tree / c.target;
        fs::create_directory(tree);
        ::chmod(tree.c_str(), 0755);
        Make(tree / "a.rec", 0644);
        if (c.source && fs::path(c.source).extension() == ".rec") Make(target, 0600);
        else fs::create_directory(target);
        const int mounted = c.source ? ::mount((elsewhere / c.source).c_str(), target.c_str(), nullptr, MS_BIND, nullptr)
                                     : ::mount("tmpfs", target.c_str(), "tmpfs", 0, "mode=1777");
        if (mounted != 0) return std::string("skip: ") + c.what + " cannot be mounted here";
        if (fs::is_directory(target)) {
            ::chmod(target.c_str(), 01777);
            Make(target / "inside.rec", 0644);
            fs::create_directory(target / "data");
            ::chmod((target / "data").c_str(), 0755);
        }
        Narrow(tree, RecRule::Self());
        const std::string what = std::string(c.what) + ": ";
        if (ModeOf(target) != (fs::is_directory(target) ? 01777u : 0644u)) wrong += what + "the mount itself changed; ";
        if (fs::is_directory(target) && ModeOf(target / "inside.rec") != 0644) wrong += what + "a file on it changed; ";
        if (fs::is_directory(target) && ModeOf(target / "data") != 0755) wrong += what + "a folder on it changed; ";
        if (ModeOf(tree / "a.rec") != 0640) wrong += what + "the tree's own file was not narrowed; ";
        ::umount(target.c_str());
    }
    return wrong;
}

// A mount inside a walked folder is never crossed, whether it shows another file system or,
// bound there, a folder or a file of the tree's own.
TEST(FileModes, AMountInsideIsLeftAsItIsBindMountsOfTheSameFileSystemToo) {
    os_testing::TempFolder root, elsewhere;
    const Umask027 mask;
    os_testing::ForkedChild child([&] {
        os_testing::ForkedChild::Report(NarrowBesideMounts(root.path, elsewhere.path));
        return 0;
    });
    ASSERT_TRUE(os_testing::EndedWith(child.Wait(std::chrono::seconds(60)), 0));
    const std::string wrong = child.Report();
    if (wrong.rfind("skip: ", 0) == 0) GTEST_SKIP() << wrong.substr(6);
    EXPECT_EQ(wrong, "");
}

// Whether this process may give a thread back a priority it lowered.
bool MayRaisePriority() {
    bool may = false;
    std::thread([&] {
        const id_t self = static_cast<id_t>(::gettid());
        errno = 0;
        const int before = ::getpriority(PRIO_PROCESS, self);
        may = errno == 0 && ::setpriority(PRIO_PROCESS, self, 19) == 0 &&
              ::setpriority(PRIO_PROCESS, self, before) == 0;
    }).join();
    return may;
}

// The program's end waits for no walk: stopping the narrowing (its object going) returns while
// the walk is held at an entry, with the walk's own priority given back (where the process may)
// so that it ends soon on a busy machine; the walk let go afterwards finishes that entry alone,
// ends without the object that started it and takes no further entry.
TEST(FileModes, StoppingTheBackgroundWalkWaitsForNothingAndTheWalkEndsByItself) {
    os_testing::TempFolder root;
    const Umask027 mask;
    Make(root.path / "a.rec", 0644);
    Make(root.path / "b.rec", 0644);
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        std::string held;  // the entry the walk is held at
        id_t thread = 0;   // the walk's
        bool released = false, left = false;
    };
    auto gate = std::make_shared<Gate>();
    const std::weak_ptr<Gate> watched = gate;
    os::SetNarrowingHookForTesting([gate](const std::string& path) {
        std::unique_lock lock(gate->mutex);
        gate->thread = static_cast<id_t>(::gettid());
        gate->held = path;
        gate->changed.notify_all();
        // Let go by the test; should the stop wait for the walk, after a while (the test then
        // fails rather than hangs).
        gate->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate->released; });
        gate->left = true;
    });
    errno = 0;
    const int own = ::getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    {
        os::BackgroundNarrowing narrowing;
        narrowing.Start({{root.path, RecRule::Self()}}, [](const std::string&) {});
        std::unique_lock lock(gate->mutex);
        ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(60), [&] { return !gate->held.empty(); }));
        EXPECT_EQ(::getpriority(PRIO_PROCESS, gate->thread), 19) << "the walk runs at the lowest priority";
    }
    std::string held;
    {
        std::lock_guard lock(gate->mutex);
        EXPECT_FALSE(gate->left) << "the stop waited for the walk";
        if (MayRaisePriority()) {
            EXPECT_EQ(::getpriority(PRIO_PROCESS, gate->thread), own) << "the stopped walk kept its low priority";
        }
        gate->released = true;
        held = gate->held;
    }
    gate->changed.notify_all();
    os::SetNarrowingHookForTesting({});
    gate.reset();
    // The walk lets go of its hook as it ends.
    for (int i = 0; i < 6000 && !watched.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(watched.expired()) << "the walk did not end";
    const fs::path other = fs::path(held).filename() == "a.rec" ? root.path / "b.rec" : root.path / "a.rec";
    EXPECT_EQ(ModeOf(held), 0640u) << "the entry under way was not finished";
    EXPECT_EQ(ModeOf(other), 0644u) << "the stopped walk went on";
}

// The process ends while its stopped walk is still held at an entry: the end waits for no walk,
// and the static objects' destructors (and, with the sanitizers, the leak check) run beside it.
TEST(FileModes, TheProcessEndsCleanlyWithAStoppedWalkStillUnderWay) {
    os_testing::TempFolder root;
    const Umask027 mask;
    Make(root.path / "a.rec", 0644);
    os_testing::ForkedChild child([&] {
        // Reached through the hook, which is never destroyed.
        auto* held = new std::atomic<bool>(false);
        os::SetNarrowingHookForTesting([held](const std::string&) {
            held->store(true);
            for (;;) ::pause();
        });
        os::BackgroundNarrowing narrowing;
        narrowing.Start({{root.path, RecRule::Self()}}, [](const std::string&) {});
        for (int i = 0; i < 60000 && !held->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!held->load()) return 2;
        narrowing.Stop();
        std::exit(0);
    });
    EXPECT_TRUE(os_testing::EndedWith(child.Wait(std::chrono::seconds(60)), 0));
}

}  // namespace
