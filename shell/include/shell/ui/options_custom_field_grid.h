// The grid of the ten custom record-field names: one row per field with its caption, the
// name and a delete button that is enabled only while the name is not empty.
#pragma once

#include <wx/scrolwin.h>

#include <array>
#include <functional>
#include <string>

class wxTextCtrl;
class wxButton;

namespace shell {

class CCustomFieldGrid : public wxScrolledWindow {
public:
    static constexpr int kFieldCount = 10;
    static constexpr int kFirstItemId = 52;

    // `changed` runs after the user changed or deleted a name.
    bool Create(wxWindow* parent, const wxRect& rect, std::function<void()> changed);
    void Load(const std::array<std::u16string, kFieldCount>& names);
    std::array<std::u16string, kFieldCount> Values() const;

    wxTextCtrl* Edit(int i) const { return edits_[i]; }
    wxButton* DeleteButton(int i) const { return buttons_[i]; }
    // The in-place button of field i: the name is cleared.
    void OnDelete(int i);

private:
    void UpdateButton(int i);

    std::array<wxTextCtrl*, kFieldCount> edits_{};
    std::array<wxButton*, kFieldCount> buttons_{};
    std::function<void()> changed_;
    bool loading_ = false;
};

}  // namespace shell
