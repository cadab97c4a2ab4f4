// The validating edits of the data-interface page: a text edit that takes only the characters
// a GDT id or file name may hold, up to a length; an integer edit for a port; and an address
// control of four octet fields.
#pragma once

#include <wx/panel.h>
#include <wx/textctrl.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace shell {

class CGdtTextEdit : public wxTextCtrl {
public:
    bool Create(wxWindow* parent, wxWindowID id, const wxRect& rect, size_t maxLength);
    void SetLimit(size_t n) { maxLength_ = n; }
    size_t Limit() const { return maxLength_; }

private:
    void OnChar(wxKeyEvent& e);
    void OnText(wxCommandEvent& e);
    size_t maxLength_ = 0;
    bool filtering_ = false;
};

class CPortEdit : public wxTextCtrl {
public:
    bool Create(wxWindow* parent, wxWindowID id, const wxRect& rect);
    std::optional<uint16_t> Value() const;
    void SetPort(uint16_t port);

private:
    void OnChar(wxKeyEvent& e);
};

// Sends wxEVT_TEXT with its own id when a field changes.
class CIpAddressCtrl : public wxPanel {
public:
    bool Create(wxWindow* parent, wxWindowID id, const wxRect& rect);
    // nullopt unless all four fields hold 0 to 255.
    std::optional<uint32_t> Address() const;
    void SetAddress(uint32_t address);
    void Clear();
    bool Enable(bool enable = true) override;
    wxTextCtrl* Field(int i) const { return fields_[i]; }

private:
    std::array<wxTextCtrl*, 4> fields_{};
};

}  // namespace shell
