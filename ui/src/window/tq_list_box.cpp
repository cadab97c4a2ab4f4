#include "ui/tq_list_box.h"

namespace ui {

CTQListBox::~CTQListBox() { Leave(); }

bool CTQListBox::Create(wxWindow* parent, int id, const wxRect& rect, long style) {
    if (!wxListBox::Create(parent, id, rect.GetPosition(), rect.GetSize(), 0, nullptr, style)) return false;
    plainBackground_ = GetBackgroundColour();
    Bind(wxEVT_LEFT_DOWN, &CTQListBox::OnLeftDown, this);
    return true;
}

void CTQListBox::OnLeftDown(wxMouseEvent& e) {
    // The list first selects the clicked item, then becomes the active one.
    e.Skip();
    Activate();
}

bool CTQListBox::Join(const std::shared_ptr<TQListGroup>& group) {
    if (group_) return false;
    group_ = group;
    index_ = static_cast<int>(group->members.size());
    group->members.push_back(this);
    ++group->alive;
    return true;
}

void CTQListBox::Leave() {
    if (!group_) return;
    if (index_ >= 0 && static_cast<size_t>(index_) < group_->members.size()) group_->members[index_] = nullptr;
    if (group_->active == this) group_->active = nullptr;
    --group_->alive;
    group_.reset();  // the last list to leave frees the group
    index_ = -1;
    active_ = false;
}

void CTQListBox::SetActiveLook(bool on) {
    active_ = on;
    SetBackgroundColour(on ? wxColour(kHighlight & 0xFF, (kHighlight >> 8) & 0xFF, (kHighlight >> 16) & 0xFF)
                           : plainBackground_);
    Refresh(true);
}

void CTQListBox::Activate() {
    if (!group_ || group_->active == this) return;
    wxCommandEvent* changed = new wxCommandEvent(wxEVT_LISTBOX, GetId());
    changed->SetEventObject(this);
    changed->SetInt(GetSelection());
    // Queued on the list itself: it travels up to the parent, and is dropped with the list
    // should the list go first.
    wxQueueEvent(GetEventHandler(), changed);
    SetActiveLook(true);
    if (CTQListBox* previous = group_->active) previous->SetActiveLook(false);
    group_->active = this;
}

bool GroupListBoxes(CTQListBox* const* lists, int count) {
    if (!lists || count <= 0) return false;
    auto group = std::make_shared<TQListGroup>();
    for (int i = 0; i < count; ++i) {
        if (lists[i] && lists[i]->Join(group)) continue;
        for (int k = 0; k < i; ++k) lists[k]->Leave();
        return false;
    }
    return true;
}

}  // namespace ui
