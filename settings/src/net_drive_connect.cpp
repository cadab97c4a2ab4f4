/*
 * Maps a network share to a drive letter and turns a failed attempt into text for the user. An
 * attempt first puts the system's own network settings in order, then checks the drive setting,
 * then asks for the mapping. The error code goes back to the caller by reference, and its message
 * reaches the box only when the setting asks for it.
 */
#include "settings/net_drive_connect.h"

#include "os/format.h"
#include "os/text.h"

void PrepareLinkedConnections(int osClass, os::INetDrives& system) {
    uint32_t value = 0;
    if (osClass < 5) {
        // The command is started only when the stored value cannot be read or differs from
        // 0xFFFFFFFF, the unsigned form of the -1 passed to it.
        if (!system.ReadValue(os::NetValue::AutoDisconnect, value) || value != 0xFFFFFFFFu)
            system.StartHidden({u"net", u"config", u"server", u"/autodisconnect:-1"});
    } else {
        if (!system.ReadValue(os::NetValue::LinkedConnections, value) || value != 1)
            system.WriteValue(os::NetValue::LinkedConnections, 1);
    }
}

bool ConnectNetDrive(int osClass, const NetDriveSetting& setting, uint32_t& error, os::INetDrives& system,
                     const NetDriveFailBox& box) {
    PrepareLinkedConnections(osClass, system);
    if (setting.enable && setting.locDrive != 0 && !setting.rmtPath.empty()) {
        const char16_t letter = os::ToUpperChar(setting.locDrive);
        error = setting.useUP
                    ? system.AddConnection(letter, setting.rmtPath, &setting.userName, &setting.password)
                    : system.AddConnection(letter, setting.rmtPath, nullptr, nullptr);
        if (error == 0) return true;
        // A letter already in use ends the attempt without a box, even with failMsg set; the
        // caller still finds the code in error.
        if (error == os::kNetErrorAlreadyAssigned) return false;
    } else {
        error = os::kNetErrorInvalidParameter;
    }
    if (setting.failMsg && box) box(FormatSystemError(error), u"Error");
    return false;
}

std::u16string FormatSystemError(uint32_t code) {
    switch (code) {
        case os::kNetErrorNoProvider:
            return u"No network provider is available to connect the drive.";
        case os::kNetErrorNotSupported:
            return u"Connecting a network share to a drive letter is not supported on this system. "
                   u"Mount the share and map its letter in the drive map.";
        case os::kNetErrorAlreadyAssigned:
            return u"The drive letter is already in use.";
        case os::kNetErrorInvalidParameter:
            return u"The network drive setting lacks a drive letter or a share.";
        default:
            return os::Format(u"The network drive could not be connected (error %u).", code);
    }
}
