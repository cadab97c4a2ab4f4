// Connecting the share of the network-drive setting to its drive letter, after preparing the
// system to keep mapped drives. Callers ignore the result and test their folder again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "settings/misc_settings.h"
#include "os/net_drive.h"

// A plain message box without owner: text and caption.
using NetDriveFailBox = std::function<void(const std::u16string& text, const std::u16string& caption)>;

// Before Vista (class 4 or lower) idle server sessions are set never to end; later systems
// get linked connections. Nothing is changed that is already so.
void PrepareLinkedConnections(int osClass, os::INetDrives& system);

// True when the share was connected now (error 0); else the reason: 87 without letter or
// share, 85 when the letter is taken (never shown), or what the system says. With FailMsg
// the reason is shown in `box`.
bool ConnectNetDrive(int osClass, const NetDriveSetting& setting, uint32_t& error, os::INetDrives& system,
                     const NetDriveFailBox& box);

// The text shown for a connection error code.
std::u16string FormatSystemError(uint32_t code);
