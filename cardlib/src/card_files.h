// The card files of a drive and the FAT16 volume code live in the platform layer, shared with
// the program's own card code; the library uses them under its own names.
#pragma once

#include "os/card_files.h"
#include "os/fat16_layout.h"
#include "os/fat16_volume.h"

namespace plexmod {

namespace fat = os::fat;
using os::CalendarSeconds;
using os::CardFiles;
using os::CheckVolume;
using os::DosCalendarSeconds;
using os::Fat16Volume;
using os::FatGeometry;
using os::GeometryOf;
using os::MakeShortName;
using os::ToDosTime;
using os::VolumeCheck;
using os::VolumeDamage;
using os::VolumeDamageKind;
using os::VolumeMend;

}  // namespace plexmod
