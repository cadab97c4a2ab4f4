/*
 * Runs a wizard-style sheet: one dialog with a row of Back, Next or Finish, and Cancel, showing
 * one page at a time. The sheet measures all page templates before it builds its window, but
 * creates a page's panel only when that page is first activated, and hides it rather than
 * destroying it on a change. Button presses go to the active page, whose answer decides where the
 * sheet goes or whether it may end. A page's set-up or answer may end the sheet itself, which is
 * why Window() is checked again after such calls.
 */
#include "kit/property_sheet.h"

#include <wx/scrolwin.h>
#include <wx/statline.h>

#include <algorithm>

#include "kit/dialog_builder.h"
#include "kit/kit_calls.h"
#include "kit/screen_fit.h"
#include "kit/wx_text.h"

namespace kit {

namespace {
constexpr int kButtonWidth = 84, kButtonHeight = 26, kGap = 8;

bool LoadPageTemplate(uint32_t id, DialogTemplate& tmpl) {
    return LoadDialogTemplate(ResName(static_cast<uint16_t>(id)), tmpl);
}
}  // namespace

// --- page ------------------------------------------------------------------------------------

KitPropertyPage::KitPropertyPage(uint32_t templateId) : templateId_(templateId) {}

KitPropertyPage::~KitPropertyPage() { Destroy(); }

wxWindow* KitPropertyPage::Item(int id) const {
    return window_ ? FindControl(*window_, static_cast<uint32_t>(id)) : nullptr;
}

// Reads only the caption and pixel size, with no window needed, so the sheet can size itself for
// pages not yet created. Later calls return at once.
bool KitPropertyPage::LoadTemplate() {
    if (loaded_) return true;
    DialogTemplate tmpl;
    if (!LoadPageTemplate(templateId_, tmpl)) return false;
    caption_ = tmpl.title;
    const wxRect r = DialogUnitsToPixels(0, 0, tmpl.cx, tmpl.cy, DialogBaseUnits(TemplateFont(tmpl, {})));
    size_ = r.GetSize();
    loaded_ = true;
    return true;
}

// Needs LoadTemplate to have run, since the panel starts from size_; the sheet does that for all
// its pages in BuildWindow. A second call does nothing and succeeds.
bool KitPropertyPage::Create(wxWindow* parent, const wxRect& area) {
    if (window_) return true;
    DialogTemplate tmpl;
    if (!LoadPageTemplate(templateId_, tmpl)) return false;
    auto* panel = new wxPanel(parent, wxID_ANY, area.GetPosition(), size_, wxBORDER_NONE | wxTAB_TRAVERSAL);
    DialogBuildOptions options;
    options.factory = Factory();
    BuildForm(*panel, tmpl, options);
    ApplyDialogInit(*panel, LoadDialogInit(ResName(static_cast<uint16_t>(templateId_))));
    // A page smaller than the largest one still fills the page area down to the buttons.
    panel->SetSize(area.x, area.y, std::max(area.width, panel->GetSize().x), std::max(area.height, panel->GetSize().y));
    // The window and its messages are in place before OnInitDialog, so the set-up can already use
    // Item and the page's handlers.
    window_ = panel;
    messages_ = std::make_unique<MessageTarget>(window_);
    RegisterMessages(*messages_);
    // The page's own buttons stay with the page; they never reach the sheet's row.
    window_->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { OnCommand(e.GetId()); });
    const bool ok = OnInitDialog();
    // The set-up may have ended the sheet, and Destroy then cleared window_.
    if (window_) FitTextsToToolkit(*window_);
    return ok;
}

void KitPropertyPage::Destroy() {
    if (!window_) return;
    // Workers are cut off first, so none is left waiting for a page that cleans up.
    messages_.reset();
    // Runs while window_ is still set, so the page can read its controls one last time.
    OnDestroy();
    window_ = nullptr;  // the sheet's window owns and destroys the panel
}

// --- sheet -----------------------------------------------------------------------------------

KitPropertySheet::KitPropertySheet(wxWindow* parent) : KitDialog(0, parent) {}

// Has to happen here, not just in the base destructor: by then the sheet's OnDestroy is out of
// reach and the pages would keep pointers to a dead window.
KitPropertySheet::~KitPropertySheet() { DestroyWindow(); }

// Keeps the bare pointer without owning it, so the page must outlive the sheet's window. Add pages
// before the window is created, as that is when they are measured.
void KitPropertySheet::AddPage(KitPropertyPage* page) {
    page->sheet_ = this;
    pages_.push_back(page);
}

KitPropertyPage* KitPropertySheet::GetActivePage() const {
    return active_ >= 0 && active_ < int(pages_.size()) ? pages_[active_] : nullptr;
}

bool KitPropertySheet::BuildWindow(KitDialogWindow& w) {
    if (pages_.empty()) return false;
    wxSize area(0, 0);
    // The page area takes the largest width and the largest height, which may come from different
    // pages: 300 by 200 and 250 by 220 give 300 by 220.
    for (KitPropertyPage* p : pages_) {
        if (!p->LoadTemplate()) return false;
        area.x = std::max(area.x, p->size_.x);
        area.y = std::max(area.y, p->size_.y);
    }
    DialogTemplate first;
    if (!LoadPageTemplate(pages_[0]->templateId_, first)) return false;
    if (!w.Create(Parent(), wxID_ANY, ToWx(first.title), wxDefaultPosition, wxDefaultSize,
                  wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU))
        return false;
    w.SetFont(TemplateFont(first, {}));
    pageSize_ = area;
    const int rowTop = area.y + kGap * 2;
    new wxStaticLine(&w, wxID_ANY, wxPoint(0, area.y + kGap), wxSize(area.x, 2));
    // At least four button slots wide, 4 * (84 + 8) + 8 = 376 pixels. With narrower pages x is
    // then 8, Back stands at 8, Next and Finish at 100, and Cancel at 200.
    const int width = std::max(area.x, 4 * (kButtonWidth + kGap) + kGap);
    int x = width - 4 * (kButtonWidth + kGap);
    auto add = [&](int id, const char* label, int at) {
        auto* b = new wxButton(&w, id, label, wxPoint(at, rowTop), wxSize(kButtonWidth, kButtonHeight));
        return b;
    };
    add(ID_WIZBACK, "< Back", x);
    add(ID_WIZNEXT, "Next >", x + kButtonWidth + kGap);
    add(ID_WIZFINISH, "Finish", x + kButtonWidth + kGap)->Hide();  // takes Next's place
    add(KitDialog::IDCANCEL, "Cancel", x + 2 * (kButtonWidth + kGap) + kGap);
    // For a page area 200 high the line is at 208, the buttons start at 216 and the client area
    // ends at 216 + 26 + 8 = 250.
    w.SetClientSize(width, rowTop + kButtonHeight + kGap);
    CentreWithinScreen(w);
    return true;
}

void KitPropertySheet::RegisterMessages(MessageTarget& target) {
    // Lets a worker switch the buttons through a WindowRef; the handler itself runs on the main
    // thread. The flags come in the second parameter.
    target.On(PSM_SETWIZBUTTONS, [this](uintptr_t, intptr_t flags) {
        SetWizardButtons(static_cast<uint32_t>(flags));
        return intptr_t(0);
    });
}

bool KitPropertySheet::OnInitDialog() {
    // Set before the first page is activated, so that the page's OnSetActive can choose other
    // buttons.
    SetWizardButtons(PSWIZB_NEXT);
    return Activate(0);
}

bool KitPropertySheet::Activate(int index) {
    if (index < 0 || index >= int(pages_.size()) || !Window()) return false;
    KitPropertyPage* page = pages_[index];
    // In a sheet too large for the screen the pages lie in a page that scrolls, at its
    // scrolled place.
    wxWindow* host = PageArea();
    wxPoint at = pageOrigin_;
    if (auto* scrolled = dynamic_cast<wxScrollHelperBase*>(host)) at = scrolled->CalcScrolledPosition(at);
    // Created on the first visit only, so a page keeps what was entered when the user comes back
    // to it.
    if (!page->window_ && !page->Create(host, wxRect(at, pageSize_))) return false;
    if (!Window()) return false;  // the page's set-up ended the sheet
    // The old page is hidden only once the new one exists; if creating it fails, the old one stays
    // on view.
    if (KitPropertyPage* old = GetActivePage(); old && old != page && old->window_) old->window_->Hide();
    // Set before OnSetActive, so a page that asks for the active page there finds itself.
    active_ = index;
    page->window_->Show();
    page->OnSetActive();
    return true;
}

bool KitPropertySheet::SetActivePage(int index) {
    KitPropertyPage* old = GetActivePage();
    // The page being left can refuse, and the sheet then stays where it is.
    if (old && old->window_ && !old->OnKillActive()) return false;
    return Activate(index);
}

int KitPropertySheet::IndexOfTemplate(uint32_t templateId) const {
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i]->templateId_ == templateId) return int(i);
    return -1;
}

wxButton* KitPropertySheet::Button(int id) const {
    return Window() ? dynamic_cast<wxButton*>(Window()->FindWindow(id)) : nullptr;
}

void KitPropertySheet::SetWizardButtons(uint32_t flags) {
    wizButtons_ = flags;
    if (!Window()) return;
    // Either finish flag puts Finish in Next's place; with PSWIZB_DISABLEDFINISH alone it shows
    // but is greyed.
    const bool finish = flags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH);
    if (auto* b = Button(ID_WIZBACK)) b->Enable(flags & PSWIZB_BACK);
    if (auto* b = Button(ID_WIZNEXT)) {
        b->Show(!finish);
        b->Enable(flags & PSWIZB_NEXT);
    }
    if (auto* b = Button(ID_WIZFINISH)) {
        b->Show(finish);
        b->Enable(flags & PSWIZB_FINISH);
    }
}

void KitPropertySheet::SetButtonText(int id, const std::u16string& text) {
    if (auto* b = Button(id)) b->SetLabel(ToWx(text));
}

void KitPropertySheet::RemoveCloseEntry() {
    // Stops only closing by the window frame, which the dialog's close handler then vetoes. Cancel
    // and Escape still end the sheet.
    if (Window()) Window()->SetCloseEnabled(false);
}

void KitPropertySheet::PressButton(int id) {
    wxButton* b = Button(id);
    // Does only what a user could: a hidden or greyed button is not pressed.
    if (!b || !b->IsShown() || !b->IsEnabled()) return;
    if (id == IDCANCEL) OnCancel();
    else OnCommand(id);
}

void KitPropertySheet::OnCommand(int id) {
    KitPropertyPage* page = GetActivePage();
    if (!page) return;
    if (id == ID_WIZNEXT || id == ID_WIZBACK) {
        // The page answers -1 to stay, 0 for the neighbouring page, or the template id of the page
        // to show. From index 1, Next with 0 leads to 2 and Back with 0 to 0. An id no page has
        // becomes index -1, which Activate refuses.
        const intptr_t to = id == ID_WIZNEXT ? page->OnWizardNext() : page->OnWizardBack();
        if (to == -1 || !Window()) return;
        const int index = to == 0 ? active_ + (id == ID_WIZNEXT ? 1 : -1) : IndexOfTemplate(uint32_t(to));
        SetActivePage(index);
    } else if (id == ID_WIZFINISH) {
        // The page can refuse, or may have ended the sheet already. Only the active page is then
        // told OnOK.
        if (!page->OnWizardFinish() || !Window()) return;
        page->OnOK();
        EndDialog(ID_WIZFINISH);
    }
}

// Cancel, Escape and the frame's close all arrive here. The page is asked first, and told of the
// cancel only if it agrees and the sheet still stands.
void KitPropertySheet::OnCancel() {
    KitPropertyPage* page = GetActivePage();
    if (page && !page->OnQueryCancel()) return;
    if (!Window()) return;  // the page ended the sheet itself
    if (page) page->OnCancel();
    EndDialog(IDCANCEL);
}

void KitPropertySheet::OnDestroy() {
    // Runs before the dialog's window is destroyed, so the panels still exist while the pages
    // clean up. Pages never visited have no window and are passed over.
    for (KitPropertyPage* p : pages_) p->Destroy();
    active_ = -1;
    KitDialog::OnDestroy();
}

}  // namespace kit
