// List boxes joined into a group in which one list is the active one: it shows a light grey
// background, and a click into another list of the group makes that one active and tells the
// parent as if its selection had changed.
//
// A group lives as long as one of its lists. A list that is destroyed leaves its group (and
// stops being its active list); a grouping that fails part-way takes back the lists it joined.
#pragma once

#include <wx/listbox.h>

#include <memory>
#include <vector>

namespace ui {

class CTQListBox;

struct TQListGroup {
    std::vector<CTQListBox*> members;  // joining order; a destroyed list leaves an empty slot
    CTQListBox* active = nullptr;
    int alive = 0;
};

class CTQListBox : public wxListBox {
public:
    static constexpr unsigned long kHighlight = 0xE6E6E6;  // COLORREF of the active list

    CTQListBox() = default;
    ~CTQListBox() override;
    bool Create(wxWindow* parent, int id, const wxRect& rect, long style = 0);

    // Makes this the group's active list and posts the toolkit's list-box selection event, as
    // the window system's LBN_SELCHANGE reaches the parent; nothing when not grouped or
    // already active.
    void Activate();

    bool IsGrouped() const { return group_ != nullptr; }
    bool IsActive() const { return active_; }
    int IndexInGroup() const { return index_; }
    const std::shared_ptr<TQListGroup>& Group() const { return group_; }

private:
    friend bool GroupListBoxes(CTQListBox* const* lists, int count);
    bool Join(const std::shared_ptr<TQListGroup>& group);
    void Leave();
    void SetActiveLook(bool on);
    void OnLeftDown(wxMouseEvent& e);

    std::shared_ptr<TQListGroup> group_;
    int index_ = -1;
    bool active_ = false;
    wxColour plainBackground_;
};

// Joins the lists into a new group, in array order; false for a null array, a count of 0, a
// missing list or one already grouped (the lists joined before it then leave again).
bool GroupListBoxes(CTQListBox* const* lists, int count);

}  // namespace ui
