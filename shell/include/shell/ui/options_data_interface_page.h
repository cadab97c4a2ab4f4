// The data-interface page: the GDT folder, ids, file naming and mode, and the HL7 endpoint,
// edited on a working copy and stored into the data-interface manager, whose polling then
// follows the GDT switch.
#pragma once

#include <array>
#include <string>

#include "settings/settings_records.h"
#include "shell/ui/options_page.h"
#include "shell/ui/options_rules.h"

namespace shell {

class CGdtTextEdit;
class CPortEdit;
class CIpAddressCtrl;

class CConfigDataInterfaceSettingPage : public COptionsPage {
public:
    static constexpr uint32_t kTemplateId = 237;
    static constexpr uint32_t kIdGdt = 5097, kIdFolder = 5106, kIdBrowse = 5107, kIdLocalLong = 5108,
                              kIdRemoteLong = 5109, kIdLocalShort = 5110, kIdRemoteShort = 5111,
                              kIdDefaultNaming = 5112, kIdCustomNaming = 5113, kIdImport = 5115, kIdExport = 5114,
                              kIdCommandLine = 5122, kIdOpenDialog = 5128, kIdHl7 = 5098, kIdAddress = 5155,
                              kIdPort = 5116, kIdReset = 1106;
    // The edit of each GdtField, and the label whose text names it in a message.
    static constexpr std::array<uint32_t, kGdtFieldCount> kFieldEdits = {
        kIdFolder, kIdLocalLong, kIdLocalShort, kIdRemoteLong, kIdRemoteShort, kIdImport, kIdExport};
    static constexpr std::array<uint32_t, kGdtFieldCount> kFieldLabels = {45930, 45922, 45924, 45923,
                                                                         45925, 45928, 45927};

    CConfigDataInterfaceSettingPage() : COptionsPage(kTemplateId) {}

    bool OnApply() override;

    // The handlers, public for the tests that drive them as the controls would.
    void OnGdtCheck();
    void OnHl7Check();
    void OnBrowse();
    void OnShortIdChanged();
    void OnNaming(bool custom);
    void OnReset();
    // The checks of OK and Apply; false keeps the page open (after a warning for GDT).
    bool Validate();

    const GdtSettings& WorkingCopy() const { return work_; }
    CIpAddressCtrl* AddressCtrl() const { return address_; }
    CPortEdit* PortEdit() const { return port_; }

protected:
    bool OnInitDialog() override;
    kit::ControlFactory Factory() override;
    std::vector<uint32_t> HeadingIds() const override { return {45929, 45931}; }

private:
    DataInterfaceSettings& Target() const;
    void UpdateControls();
    void UpdateFileNames();

    GdtSettings work_;
    uint32_t hl7Address_ = 0x7F000001;
    uint16_t hl7Port_ = 0;
    bool gdtEnabled_ = false, hl7Enabled_ = false;
    bool initialized_ = false;
    CIpAddressCtrl* address_ = nullptr;
    CPortEdit* port_ = nullptr;
};

}  // namespace shell
