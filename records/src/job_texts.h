// What a job in a record folder tells the user, in the interface's language: each sentence is
// a text of the language modules, its blanks filled in order with names, paths and reasons.
#pragma once

#include <cstdint>
#include <string>

#include "os/format.h"
#include "ui/res_string.h"

namespace records::job_text {

enum Id : uint32_t {
    kMayNotMakeNames = 4710,
    kStickyMoveRefused = 4711,
    kMayNotMoveFolder = 4712,
    kMovedFolderUnopened = 4713,
    kNoRecordFileInPlace = 4714,
    kStandsWhereFolderGoes = 4715,
    kStandsWhereFileGoes = 4716,
    kNoRecordFile = 4717,
    kNoStagingFolder = 4718,
    kLineBreakInName = 4719,
    kNoteUnwritten = 4720,
    kCannotDelete = 4721,
    kBeingTakenBack = 4722,
    kNotTheFileAtDelete = 4723,
    kDeleteTakenBack = 4724,
    kGoneSinceJobBegan = 4725,
    kOtherSinceJobBegan = 4726,
    kNotTheFileStaged = 4727,
    kMadeSinceJobBegan = 4728,
    kCannotBeMade = 4729,
    kRecordsTakenBack = 4730,
    kRecordKept = 4731,
    kSourceNotRemoved = 4732,
    kStaysAsWellUnmade = 4733,
    kAFileChanged = 4734,
    kStaysAsWell = 4735,
    kNotTheFileRecorded = 4736,
    kNameTaken = 4737,
    kCannotMove = 4738,
    kJobStays = 4739,
    kNotPutBackStays = 4740,
    kStickyDeleteRefused = 4741,
};

template <typename... A>
std::u16string Say(Id id, const A&... args) {
    return os::Format(ui::LoadResStringCopy(id), args...);
}

}  // namespace records::job_text
