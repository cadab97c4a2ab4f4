#include "ui/tq_list_box.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <vector>

#include "kit/testing/wx_test.h"

namespace ui::wintest {
namespace {

struct Lists {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "lists");
    std::vector<CTQListBox*> list;
    std::vector<int> changes;  // ids of the selection events that reached the parent
    explicit Lists(int n) {
        for (int i = 0; i < n; ++i) {
            auto* l = new CTQListBox;
            EXPECT_TRUE(l->Create(frame, 1200 + i, wxRect(i * 110, 0, 100, 120)));
            l->Append("a");
            l->Append("b");
            list.push_back(l);
        }
        frame->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& e) { changes.push_back(e.GetId()); });
    }
    ~Lists() { frame->Destroy(); }
    void Click(CTQListBox* l) {
        wxMouseEvent down(wxEVT_LEFT_DOWN);
        down.SetEventObject(l);
        l->ProcessWindowEvent(down);
    }
    void Settle() {
        for (int i = 0; i < 5; ++i) wxTheApp->ProcessPendingEvents();
    }
};

const wxColour kGrey(0xE6, 0xE6, 0xE6);

TEST(TQListBox, ClickIntoTheInactiveListPostsOneChangeAndSwapsTheLook) {
    Lists w(2);
    CTQListBox* pair[] = {w.list[0], w.list[1]};
    ASSERT_TRUE(GroupListBoxes(pair, 2));
    EXPECT_EQ(w.list[1]->IndexInGroup(), 1);
    w.list[0]->Activate();
    w.Settle();
    w.changes.clear();

    w.Click(w.list[1]);
    EXPECT_TRUE(w.changes.empty());  // posted, not sent
    w.Settle();
    EXPECT_EQ(w.changes, std::vector<int>{1201});
    EXPECT_TRUE(w.list[1]->IsActive());
    EXPECT_FALSE(w.list[0]->IsActive());
    EXPECT_EQ(w.list[1]->GetBackgroundColour(), kGrey);
    EXPECT_NE(w.list[0]->GetBackgroundColour(), kGrey);

    w.Click(w.list[1]);  // already active
    w.Settle();
    EXPECT_EQ(w.changes.size(), 1u);

    EXPECT_FALSE(GroupListBoxes(pair, 2));  // grouped already
    EXPECT_FALSE(GroupListBoxes(nullptr, 2));
    EXPECT_FALSE(GroupListBoxes(pair, 0));
}

TEST(TQListBox, UngroupedListActsPlain) {
    Lists w(1);
    const wxColour before = w.list[0]->GetBackgroundColour();
    w.Click(w.list[0]);
    w.list[0]->Activate();
    w.Settle();
    EXPECT_TRUE(w.changes.empty());
    EXPECT_FALSE(w.list[0]->IsActive());
    EXPECT_EQ(w.list[0]->GetBackgroundColour(), before);
}

TEST(TQListBox, FailedGroupingAndDestroyedListsLeaveNothingDangling) {
    Lists w(3);
    CTQListBox* first[] = {w.list[0], w.list[1]};
    ASSERT_TRUE(GroupListBoxes(first, 2));
    const auto group = w.list[0]->Group();

    // The third list joins a new group, then the call fails at a grouped list: it leaves again.
    CTQListBox* second[] = {w.list[2], w.list[0]};
    EXPECT_FALSE(GroupListBoxes(second, 2));
    EXPECT_FALSE(w.list[2]->IsGrouped());
    EXPECT_EQ(w.list[0]->Group(), group);

    // The active list goes away: the group forgets it, the other list still works.
    w.list[0]->Activate();
    w.list[0]->Destroy();
    EXPECT_EQ(group->active, nullptr);
    EXPECT_EQ(group->members[0], nullptr);
    EXPECT_EQ(group->alive, 1);
    w.Click(w.list[1]);
    w.Settle();
    EXPECT_TRUE(w.list[1]->IsActive());
    EXPECT_EQ(w.changes, std::vector<int>{1201});  // the destroyed list's event was dropped with it

    std::weak_ptr<TQListGroup> weak = group;
    w.list[1]->Destroy();
    EXPECT_EQ(weak.use_count(), 1);  // only this test's copy keeps it now
}

}  // namespace
}  // namespace ui::wintest
