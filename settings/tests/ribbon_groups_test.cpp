/*
 * Checks how the ribbon's group states are read from XML, written back and applied to live groups.
 * Reads and defaults are compared through one flat string that Written builds from the XML the
 * writer produces, so those tests exercise the writer too. Applying is checked with FakeGroup
 * objects that record the visibility they are given.
 */
#include "settings/ribbon_groups.h"

#include <gtest/gtest.h>

#include "settings_test_util.h"

using namespace settings_test;

namespace {

class FakeGroup : public IRibbonGroup {
public:
    // Every flag starts false, so a true after applying proves that a call arrived, while a false
    // may mean hidden or untouched.
    explicit FakeGroup(std::vector<uint32_t> ids) : ids_(std::move(ids)), visible_(ids_.size(), false) {}
    int GetControlCount() const override { return static_cast<int>(ids_.size()); }
    uint32_t GetControlId(int i) const override { return ids_[i]; }
    void SetControlVisible(int i, bool v) override { visible_[i] = v; }
    std::vector<uint32_t> ids_;
    std::vector<bool> visible_;
};

// Flattens the written XML in document order: group 200 with state 0 and control 202 with state 1
// becomes "G200/0 C202/1;".
std::u16string Written(const RibbonGroupSettings& s) {
    XmlLiteDoc doc;
    doc.AppendChildNode(std::make_unique<XmlLiteNode>(u"RGSetting"));
    EXPECT_TRUE(WriteRibbonGroupSettings(s, doc.GetFirstChild()));
    std::u16string out;
    for (auto* g = doc.GetFirstChild()->GetFirstChild(); g; g = g->GetNextSibling()) {
        std::u16string id, state;
        g->GetAttribute(u"ID", id);
        g->GetAttribute(u"State", state);
        out += u"G" + id + u"/" + state;
        for (auto* c = g->GetFirstChild(); c; c = c->GetNextSibling()) {
            c->GetAttribute(u"ID", id);
            c->GetAttribute(u"State", state);
            out += u" C" + id + u"/" + state;
        }
        out += u";";
    }
    return out;
}

TEST(RibbonGroups, MissingElementDependsOnLanguage) {
    RibbonGroupSettings english;
    EXPECT_FALSE(ReadRibbonGroupSettings(english, nullptr, 1033));
    EXPECT_EQ(Written(english), u"G190/0 C197/1;G200/0 C202/1;");
    RibbonGroupSettings chinese;
    EXPECT_FALSE(ReadRibbonGroupSettings(chinese, nullptr, 2052));
    EXPECT_EQ(Written(chinese), u"G200/0 C202/1;");
}

TEST(RibbonGroups, ReadSkipsUnknownGroupsAndUpdatesStates) {
    XmlLiteDoc doc;
    const XmlLiteNode* e = LoadXml(doc,
        u"<RGSetting><Group ID=\"999\"><Ctrl ID=\"1\" State=\"1\"/></Group>"
        u"<Group ID=\"200\"><Ctrl ID=\"202\" State=\"0\"/></Group>"
        u"<Group ID=\"210\" State=\"5\"/>"
        u"<Group ID=\"x\"/><Group ID=\"185\"><Ctrl ID=\"186\"/><Ctrl State=\"1\"/></Group></RGSetting>");
    ASSERT_NE(e, nullptr);
    RibbonGroupSettings s;
    EXPECT_TRUE(ReadRibbonGroupSettings(s, e, 1033));
    // The groups come out as 185, 210, 200 although the input has them reversed, so output order
    // does not follow the file. A missing State reads as 0, and the control without an ID is
    // dropped.
    EXPECT_EQ(Written(s), u"G185/0 C186/0;G210/5;G200/0 C202/0;");
}

TEST(RibbonGroups, ApplyHidesOnlyInManagedGroups) {
    RibbonGroupSettings s;
    s.HideControl(0, 161);  // group 160: not managed
    s.HideControl(2, 186);
    s.Groups()[2].controls[187] = {187, 1, 1};  // forced visible
    FakeGroup info({161, 162}), chart({186, 187, 188}), report({201, 202});
    s.SetGroup(0, &info);
    s.SetGroup(2, &chart);
    s.SetGroup(5, &report);
    ApplyRibbonGroupStates(s, true);
    EXPECT_EQ(chart.visible_, (std::vector<bool>{false, false, false}));  // merged view: untouched
    ApplyRibbonGroupStates(s, false);
    // Control 162 has no entry, so in a managed group it would have been shown, as 188 is below.
    EXPECT_EQ(info.visible_, (std::vector<bool>{false, false}));  // never touched
    EXPECT_EQ(chart.visible_, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(report.visible_, (std::vector<bool>{true, false}));
}

}  // namespace
