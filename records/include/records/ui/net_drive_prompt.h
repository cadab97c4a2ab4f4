// Connecting the configured network drive from a window: a failure the setting asks to be
// told of appears in a plain error box. The shell's settings host and the backup dialog call
// it.
#pragma once

#include "os/net_drive.h"
#include "settings/misc_settings.h"

bool ConnectNetDriveShowingFailure(int osClass, const NetDriveSetting& setting,
                                   os::INetDrives& system = os::SystemNetDrives());
