/*
 * Fills the network drive interface on Linux without doing any network work: its value and start
 * calls report failure, and adding a connection only selects an error code. Callers share one
 * object, which has no state.
 */
#include "os/net_drive.h"

#include "os/drive_table.h"

namespace os {

namespace {

class LinuxNetDrives : public INetDrives {
public:
    bool ReadValue(NetValue, uint32_t&) override { return false; }
    bool WriteValue(NetValue, uint32_t) override { return false; }
    bool StartHidden(const std::vector<std::u16string>&) override { return false; }
    uint32_t AddConnection(char16_t letter, std::u16string_view, const std::u16string*,
                           const std::u16string*) override {
        const auto drive = FindDrive(letter);
        if (drive && !drive->mountDir.empty()) return kNetErrorAlreadyAssigned;
        return kNetErrorNotSupported;
    }
};

}  // namespace

INetDrives& SystemNetDrives() {
    static LinuxNetDrives drives;
    return drives;
}

}  // namespace os
