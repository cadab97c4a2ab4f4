/*
 * Forwards to ConnectNetDrive with a callback that shows the given text and caption in an error
 * box, and returns its result.
 */
#include "records/ui/net_drive_prompt.h"

#include "settings/net_drive_connect.h"
#include "ui/app_message_box.h"

bool ConnectNetDriveShowingFailure(int osClass, const NetDriveSetting& setting, os::INetDrives& system) {
    uint32_t error = 0;
    return ConnectNetDrive(osClass, setting, error, system, [](const std::u16string& text, const std::u16string& caption) {
        ui::AppMessageBox(nullptr, text, caption, ui::MB_ICONERROR);
    });
}
