// The process-wide objects built before the application starts, in one explicit sequence.
//
// Nothing here relies on the order of static initialisation across files: the program calls
// RunStartupSequence() first thing in main() and RunShutdownSequence() after the
// application has ended. Each stage lists its actions in order; the core registers its own,
// and the subsystems above add theirs to the stage they belong to through
// RegisterStartupAction (before RunStartupSequence), so the order lives in this one place.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The stages in the order they run. The display and signal group comes first, then the
// main group.
enum class StartupStage : int {
    kDisplayAndSignals = 0,  // text drawing, view options, colour sets, strip setting,
                             // automatic-sample names, display filter chain
    kRecordFileExtensions,
    kThemeColourKeys,
    kEventLoggers,
    kDialogFontThreadSet,  // its lock first, then the set
    kDisplayFilters,       // data layout, baseline filter, muscle-noise filter
    kShortcutLookupMap,
    kRecordDisplayTexts,
    kGdiPlus,  // its start-up lock first, then the start
    kThemeColours,
    kDataInterfaceManager,
    kApplication,
    kMainViewTexts,
    kHookupFieldsLanguagesAppFolder,
    kCurrentRecordAndRecordManager,  // also the default shortcut table and the status bar
    kBackupImportTexts,
    kDateFormatTables,
    kDataReader,  // the launcher's reservation is released right before the reader
    kXmlTypeNames,
    kArchiveLibraryNames,
    kCount
};

struct StartupAction {
    std::string name;
    std::function<void()> construct;
    std::function<void()> destroy;  // may be empty
};

// Appends an action to a stage. Actions run in stage order, within a stage in the order
// they were registered; destruction runs in exactly the reverse order.
void RegisterStartupAction(StartupStage stage, StartupAction action);

// Builds every registered object once (a second call does nothing); returns the names of
// the actions in the order they ran.
std::vector<std::string> RunStartupSequence();
// Destroys in reverse order what the sequence built; returns the names in that order.
std::vector<std::string> RunShutdownSequence();

// Forgets every registration and the run state (tests only).
void ResetStartupSequenceForTests();

// The 17 record file extensions in their fixed order; the position names the file kind.
const std::vector<std::u16string>& RecordFileExtensions();
