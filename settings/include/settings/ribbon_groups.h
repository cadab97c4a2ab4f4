// Stored show/hide states of the controls of six ribbon groups. The main frame hands each
// group's ribbon object over as an IRibbonGroup and then asks for the states to be applied.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "core/xml/xml_lite_node.h"

// What the settings need of one ribbon group of the window layer.
class IRibbonGroup {
public:
    virtual ~IRibbonGroup() = default;
    virtual int GetControlCount() const = 0;
    virtual uint32_t GetControlId(int index) const = 0;
    virtual void SetControlVisible(int index, bool visible) = 0;
};

struct RibbonControlState {
    uint32_t id = 0;
    uint32_t showFlag = 0;  // bit 0 forces the control visible
    uint32_t state = 0;     // bit 0 hides the control unless the show flag is set
};

struct RibbonGroupState {
    IRibbonGroup* group = nullptr;
    std::map<uint32_t, RibbonControlState> controls;
    uint32_t groupId = 0;
    uint32_t managed = 0;     // bit 0: the controls follow the states; never stored
    uint32_t groupState = 0;  // carried only
};

class RibbonGroupSettings {
public:
    static constexpr int kGroupCount = 6;
    static constexpr std::array<uint32_t, kGroupCount> kGroupIds = {160, 170, 185, 190, 210, 200};
    static constexpr int kArrhythmiaGroup = 3;  // 190
    static constexpr int kReportGroup = 5;      // 200

    static RibbonGroupSettings& Instance();

    // Every map empty except group 200: control 202 hidden.
    void ResetControlStates();
    // Adds (id, show 0, state 1) unless the group already has the id.
    void HideControl(int groupIndex, uint32_t controlId);
    void SetGroup(int groupIndex, IRibbonGroup* group);
    // The index of a group id, -1 when unknown.
    static int IndexOfGroup(uint32_t groupId);

    std::array<RibbonGroupState, kGroupCount>& Groups() { return groups_; }
    const std::array<RibbonGroupState, kGroupCount>& Groups() const { return groups_; }

    RibbonGroupSettings();  // public for tests; the program uses Instance()

private:
    std::array<RibbonGroupState, kGroupCount> groups_;
};

// Reads the "RGSetting" element (none: hides the atrial-fibrillation statistics command 197
// for languages other than 0 and 2052, and gives false).
bool ReadRibbonGroupSettings(RibbonGroupSettings& settings, const XmlLiteNode* element,
                             uint16_t langId);
// False when the element is missing or not named "RGSetting".
bool WriteRibbonGroupSettings(const RibbonGroupSettings& settings, XmlLiteNode* element);
// Shows or hides the controls of the managed groups; nothing while a merged multi-part
// record is shown.
void ApplyRibbonGroupStates(RibbonGroupSettings& settings, bool mergedView);
