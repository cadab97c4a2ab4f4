/*
 * Records which ribbon controls are hidden, reads and writes that as XML and applies it to the
 * live ribbon. One shared instance holds the groups in a fixed order, and group ids from the file
 * are translated to positions in it. A group must be registered through SetGroup before
 * ApplyRibbonGroupStates can reach its controls; reading and writing work without that.
 */
#include "settings/ribbon_groups.h"

#include "settings/xml_values.h"

namespace {
constexpr uint32_t kPrintOptionsControl = 202;
constexpr uint32_t kAfStatisticsControl = 197;
}  // namespace

RibbonGroupSettings::RibbonGroupSettings() {
    for (int i = 0; i < kGroupCount; ++i) {
        groups_[i].groupId = kGroupIds[i];
        // Groups 160 and 170 get a clear managed bit, which makes ApplyRibbonGroupStates leave
        // their controls alone.
        groups_[i].managed = (kGroupIds[i] == 160 || kGroupIds[i] == 170) ? 0 : 1;
    }
    ResetControlStates();
}

RibbonGroupSettings& RibbonGroupSettings::Instance() {
    static RibbonGroupSettings instance;
    return instance;
}

void RibbonGroupSettings::ResetControlStates() {
    for (auto& g : groups_) g.controls.clear();
    HideControl(kReportGroup, kPrintOptionsControl);
}

void RibbonGroupSettings::HideControl(int groupIndex, uint32_t controlId) {
    if (groupIndex < 0 || groupIndex >= kGroupCount) return;
    // emplace keeps an entry that already exists, so a state recorded earlier wins over this call.
    groups_[groupIndex].controls.emplace(controlId, RibbonControlState{controlId, 0, 1});
}

void RibbonGroupSettings::SetGroup(int groupIndex, IRibbonGroup* group) {
    if (groupIndex >= 0 && groupIndex < kGroupCount) groups_[groupIndex].group = group;
}

int RibbonGroupSettings::IndexOfGroup(uint32_t groupId) {
    for (int i = 0; i < kGroupCount; ++i)
        if (kGroupIds[i] == groupId) return i;
    return -1;
}

bool ReadRibbonGroupSettings(RibbonGroupSettings& settings, const XmlLiteNode* element,
                             uint16_t langId) {
    if (!element) {
        if (langId != 0 && langId != 2052)
            settings.HideControl(RibbonGroupSettings::kArrhythmiaGroup, kAfStatisticsControl);
        return false;
    }
    auto& groups = settings.Groups();
    for (const XmlLiteNode* g = element->FindChild(u"Group"); g; g = g->GetNextSibling()) {
        uint32_t id = 0;
        // An entry without a readable id, or a group with an unknown one, is skipped so that the
        // rest is still read.
        if (!ScanAttributeUInt(*g, u"ID", id)) continue;
        const int index = RibbonGroupSettings::IndexOfGroup(id);
        if (index < 0) continue;
        auto& group = groups[index];
        uint32_t state = 0;
        if (ScanAttributeUInt(*g, u"State", state)) group.groupState = state;
        for (const XmlLiteNode* c = g->FindChild(u"Ctrl"); c; c = c->GetNextSibling()) {
            uint32_t cid = 0;
            if (!ScanAttributeUInt(*c, u"ID", cid)) continue;
            uint32_t cstate = 0;
            if (!ScanAttributeUInt(*c, u"State", cstate)) cstate = 0;
            // A state from the file replaces one set before. The print options control, hidden by
            // ResetControlStates, becomes visible again when the file gives it state 0.
            auto [it, inserted] = group.controls.emplace(cid, RibbonControlState{cid, 0, cstate});
            if (!inserted) it->second.state = cstate;
        }
    }
    return true;
}

bool WriteRibbonGroupSettings(const RibbonGroupSettings& settings, XmlLiteNode* element) {
    if (!element || element->GetName() != u"RGSetting") return false;
    for (const auto& g : settings.Groups()) {
        if (g.controls.empty() && g.groupState == 0) continue;
        XmlLiteNode* node = element->AddChild(u"Group");
        node->SetAttributeUInt(u"ID", g.groupId);
        node->SetAttributeUInt(u"State", g.groupState);
        for (const auto& [id, c] : g.controls) {
            XmlLiteNode* ctrl = node->AddChild(u"Ctrl");
            ctrl->SetAttributeUInt(u"ID", id);
            ctrl->SetAttributeUInt(u"State", c.state);
        }
    }
    return true;
}

void ApplyRibbonGroupStates(RibbonGroupSettings& settings, bool mergedView) {
    if (mergedView) return;
    for (auto& g : settings.Groups()) {
        if (!(g.managed & 1) || !g.group) continue;
        const int n = g.group->GetControlCount();
        for (int i = 0; i < n; ++i) {
            const auto it = g.controls.find(g.group->GetControlId(i));
            // A control without an entry is visible. One with an entry is hidden only if bit 0 of
            // state is set and bit 0 of showFlag is clear, so state 1 with showFlag 1 still shows
            // it.
            const bool visible = it == g.controls.end() || !(it->second.state & 1) ||
                                 (it->second.showFlag & 1);
            g.group->SetControlVisible(i, visible);
        }
    }
}
