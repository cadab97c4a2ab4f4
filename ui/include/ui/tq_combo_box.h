// The program's owner-drawn drop-down list: draws its items itself with a left and right
// text inset (in pixels or in percent of the item width), and turns a template combo box
// that lacks the owner-draw styles into one once, at the dialog's initialisation.
//
// The window system's simple combo (type 1) has no owner-drawn form in the toolkit; it is
// shown as a drop-down (type 2).
#pragma once

#include <wx/odcombo.h>

#include <cstdint>
#include <string>

#include "kit/res_templates.h"

namespace ui {

class CTQComboBox;

// The list part: hands its drawing and its button release to the combo.
class CTQCBListBox : public wxVListBoxComboPopup {
public:
    explicit CTQCBListBox(CTQComboBox* owner) : owner_(owner) {}
    bool Create(wxWindow* parent) override;
    CTQComboBox* Owner() const { return owner_; }

private:
    CTQComboBox* owner_;
};

class CTQComboBox : public wxOwnerDrawnComboBox {
public:
    static constexpr uint32_t CBS_SIMPLE = 1, CBS_DROPDOWN = 2, CBS_DROPDOWNLIST = 3, CBS_OWNERDRAWFIXED = 0x10,
                              CBS_OWNERDRAWVARIABLE = 0x20, CBS_HASSTRINGS = 0x200;

    explicit CTQComboBox(bool fixedHeight = true);

    // Makes the window with style | owner-draw style | CBS_HASSTRINGS.
    bool Create(uint32_t style, const wxRect& rect, wxWindow* parent, int id);
    // For a dialog's control factory: a template combo with the owner-draw styles becomes this
    // combo at once, set up; any other gets the plain control of the template, which
    // RecreateOwnerDrawn replaces. Returns the window the dialog keeps for the item.
    wxWindow* SubclassTemplateItem(wxWindow* parent, const kit::DialogItem& item, const wxRect& rect);
    // Once per control: replaces a plain template combo by this one, with the same id, place,
    // extended style and the parent's font. Dialogs call it before they fill the list.
    void RecreateOwnerDrawn();
    // Insets in percent of the item width; a value above 100 is ignored, a negative one lets
    // the pixel inset apply.
    void SetTextOffsetPercent(float left, float right);

    // Draws item `item` into `rect`: the field's colours when `field`, else the list's.
    virtual void DrawItemContent(wxDC& dc, const wxRect& rect, int item, bool field, bool selected);
    // The list part's button release; true lets the list go on.
    virtual bool OnListButtonUp();

    uint32_t Style() const { return style_; }
    uint32_t ExStyle() const { return exStyle_; }
    int ComboType() const { return comboType_; }
    bool PartsSetUp() const { return partsSetUp_; }
    bool RecreateDone() const { return recreateDone_; }
    // The plain template control until RecreateOwnerDrawn replaced it; else null.
    wxWindow* PlainWindow() const { return plain_; }
    wxRect FieldRect() const { return field_; }
    wxTextCtrl* EditPart() const { return GetTextCtrl(); }

protected:
    void OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const override;
    wxCoord OnMeasureItem(size_t item) const override;

private:
    bool CreateWindow(uint32_t style, const wxRect& rect, wxWindow* parent, int id);
    void SubclassParts();
    void RefreshFieldRect();

    uint32_t ownerDrawStyle_;
    uint32_t style_ = 0, exStyle_ = 0;
    int comboType_ = 2;
    bool partsSetUp_ = false, recreateDone_ = false, hadWindowAtSubclass_ = false, insideCreate_ = false;
    wxWindow* plain_ = nullptr;
    wxSize lastClient_;
    wxRect field_;
    wxColour listColours_[4], fieldColours_[4];  // text, background, selected text, selected background
    int leftInset_ = 0, rightInset_ = 0;
    float leftPercent_ = -1, rightPercent_ = -1;
    bool useFieldRect_ = true;
};

}  // namespace ui
