/*
 * Runs registered actions stage by stage at startup and undoes them in reverse at shutdown. One
 * registry, guarded by one mutex, holds the actions and the list of those already run.
 * Registration must be finished before RunStartupSequence, which runs once and does not look at
 * later additions.
 */
#include "settings/startup.h"

#include <array>
#include <mutex>

#include "settings/shortcuts.h"
#include "records/record_files.h"

namespace {

struct Registry {
    std::array<std::vector<StartupAction>, static_cast<size_t>(StartupStage::kCount)> stages;
    // Points into the stage vectors, so those must not grow or be cleared while entries remain
    // here.
    std::vector<const StartupAction*> built;
    bool started = false;
    bool coreRegistered = false;
};

// A function-local static exists from the first call on, so static initialisers elsewhere may
// already register actions.
Registry& Reg() {
    static Registry r;
    return r;
}

std::mutex& Lock() {
    static std::mutex m;
    return m;
}

void Add(Registry& r, StartupStage stage, StartupAction a) {
    r.stages[static_cast<size_t>(stage)].push_back(std::move(a));
}

// The core's own objects. They go in front of anything registered for the same stage.
void RegisterCoreActions(Registry& r) {
    if (r.coreRegistered) return;
    r.coreRegistered = true;
    std::array<std::vector<StartupAction>, static_cast<size_t>(StartupStage::kCount)> core;
    auto at = [&core](StartupStage s) -> std::vector<StartupAction>& {
        return core[static_cast<size_t>(s)];
    };
    at(StartupStage::kRecordFileExtensions).push_back(
        {"RecordFileExtensions", [] { FillRecordExtensionLists(); }, {}});
    // Both loggers are constant-initialised and closed until the application opens them,
    // so log calls made during this sequence write nothing.
    at(StartupStage::kEventLoggers).push_back({"EvtLogger", [] {}, {}});
    at(StartupStage::kEventLoggers).push_back({"KernelErrorLogger", [] {}, {}});
    // Id 0 is arbitrary here; the call is made to build the lookup map, and its result is dropped.
    at(StartupStage::kShortcutLookupMap).push_back(
        {"ShortcutLookupMap", [] { (void)GetShortcutSlot(0); }, {}});
    at(StartupStage::kHookupFieldsLanguagesAppFolder).push_back({"AppFolderCache", [] {}, {}});
    at(StartupStage::kCurrentRecordAndRecordManager).push_back(
        {"DefaultShortcutTable", [] {
             ShortcutTable t;
             GetDefaultShortcutTable(t);
             (void)ActiveShortcutTable();
         },
         {}});
    for (size_t i = 0; i < core.size(); ++i) {
        auto& stage = r.stages[i];
        // Inserting the block at the front keeps the core actions in their own order, so EvtLogger
        // still precedes KernelErrorLogger.
        stage.insert(stage.begin(), std::make_move_iterator(core[i].begin()),
                     std::make_move_iterator(core[i].end()));
    }
}

}  // namespace

void RegisterStartupAction(StartupStage stage, StartupAction action) {
    std::lock_guard<std::mutex> g(Lock());
    Add(Reg(), stage, std::move(action));
}

// Returns the names in the order they ran, or an empty list on a second call. Actions run with the
// mutex held, so they must not call back into these functions.
std::vector<std::string> RunStartupSequence() {
    std::lock_guard<std::mutex> g(Lock());
    Registry& r = Reg();
    std::vector<std::string> names;
    if (r.started) return names;
    r.started = true;
    RegisterCoreActions(r);
    for (const auto& stage : r.stages) {
        for (const auto& a : stage) {
            // An action without a construct function is still recorded, and its destroy still runs
            // at shutdown.
            if (a.construct) a.construct();
            r.built.push_back(&a);
            names.push_back(a.name);
        }
    }
    return names;
}

std::vector<std::string> RunShutdownSequence() {
    std::lock_guard<std::mutex> g(Lock());
    Registry& r = Reg();
    std::vector<std::string> names;
    for (auto it = r.built.rbegin(); it != r.built.rend(); ++it) {
        if ((*it)->destroy) (*it)->destroy();
        names.push_back((*it)->name);
    }
    // Emptying the list makes a second shutdown do nothing. The started flag stays set, so startup
    // does not run again.
    r.built.clear();
    return names;
}

// Forgets the registered actions as well and calls no destroy function.
void ResetStartupSequenceForTests() {
    std::lock_guard<std::mutex> g(Lock());
    Registry& r = Reg();
    for (auto& s : r.stages) s.clear();
    r.built.clear();
    r.started = false;
    r.coreRegistered = false;
}

const std::vector<std::u16string>& RecordFileExtensions() { return GetRecordExtensions(); }
