#include "shell/ui/options_sheet.h"

#include <wx/button.h>
#include <wx/stockitem.h>
#include <wx/dcclient.h>
#include <wx/listbook.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include <algorithm>

#include "kit/screen_fit.h"
#include "kit/wx_text.h"
#include "settings/program_settings.h"
#include "shell/ui/options_data_interface_page.h"
#include "shell/ui/options_other_page.h"
#include "shell/ui/options_page.h"
#include "shell/ui/options_property_sheet.h"
#include "shell/ui/options_rec_manager_page.h"
#include "shell/ui/options_rules.h"
#include "shell/ui/options_sys_info_page.h"
#include "ui/app_message_box.h"
#include "ui/message_box_rules.h"
#include "ui/res_string.h"
#include "ui/theme.h"

namespace shell {

namespace {

OptionsSheetSetup& StoredSetup() {
    static OptionsSheetSetup setup;
    return setup;
}

CHolterProertySheet* g_current = nullptr;

// The list book with a navigator of a width of our choosing: the toolkit's book sizes its
// list from the list's own idea of its best size.
class NavigatorBook : public wxListbook {
public:
    using wxListbook::wxListbook;
    int navigatorWidth = 0;

    wxSize CalcSizeFromPage(const wxSize& sizePage) const override {
        if (!navigatorWidth) return wxListbook::CalcSizeFromPage(sizePage);
        return wxSize(sizePage.x + navigatorWidth + GetInternalBorder(), sizePage.y);
    }
    // Puts every page in the page area again: a page built after the book was sized has its
    // template's size.
    void PlacePages() { DoSize(); }

protected:
    wxRect GetPageRect() const override {
        if (!navigatorWidth) return wxListbook::GetPageRect();
        const wxSize client = GetClientSize();
        const int left = navigatorWidth + GetInternalBorder();
        return wxRect(left, 0, std::max(0, client.x - left), client.y);
    }
    void DoSize() override {
        if (!navigatorWidth) {
            wxListbook::DoSize();
            return;
        }
        GetListView()->SetSize(0, 0, navigatorWidth, GetClientSize().y);
        const wxRect page = GetPageRect();
        for (size_t i = 0; i < GetPageCount(); ++i)
            if (wxWindow* w = GetPage(i)) w->SetSize(page);
    }
};

}  // namespace

void SetOptionsSheetSetup(const OptionsSheetSetup& setup) { StoredSetup() = setup; }
const OptionsSheetSetup& GetOptionsSheetSetup() { return StoredSetup(); }

int ShowOptionsSheet(wxWindow* parent, int startPageId) {
    return ShowOptionsSheet(parent, startPageId, GetOptionsSheetSetup());
}

int ShowOptionsSheet(wxWindow* parent, int startPageId, const OptionsSheetSetup& setup) {
    if (!setup.settings) return CHolterProertySheet::IDCANCEL;
    CHolterProertySheet sheet(setup);
    if (!sheet.SetupPages(parent, CHolterProertySheet::kModeSystem)) return CHolterProertySheet::IDCANCEL;
    sheet.SetStartPage(startPageId);
    return sheet.DoModal();
}

CHolterProertySheet::CHolterProertySheet(const OptionsSheetSetup& setup) : setup_(setup) {}

CHolterProertySheet::~CHolterProertySheet() {
    if (g_current == this) g_current = nullptr;
}

CHolterProertySheet* CHolterProertySheet::Current() { return g_current; }

bool CHolterProertySheet::SetupPages(wxWindow* parent, int mode) {
    if (setupDone_) return !pages_.empty();
    setupDone_ = true;
    mode_ = mode;
    // No page of the program is meant for the record options, so that mode shows nothing
    // rather than an empty sheet.
    if (mode != kModeSystem) return false;
    if (!wxDialog::Create(parent, wxID_ANY, kit::ToWx(ui::LoadResStringCopy(mode == kModeSystem ? 300 : 301)),
                          wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX))
        return false;
    book_ = new NavigatorBook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLB_LEFT);
    wxListView* list = book_->GetListView();
    list->SetWindowStyleFlag(wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_NO_HEADER);
    list->AppendColumn(wxString());

    sysInfoPage = new CConfigSysInfoPage();
    recManagerPage = new CConfigRecManagerSettingPage();
    dataInterfacePage = new CConfigDataInterfaceSettingPage();
    otherPage = new CConfigOtherSettingPage();
    for (COptionsPage* page : {static_cast<COptionsPage*>(sysInfoPage), static_cast<COptionsPage*>(recManagerPage),
                               static_cast<COptionsPage*>(dataInterfacePage), static_cast<COptionsPage*>(otherPage)}) {
        page->mode = mode;
        page->sheet = this;
        page->CreatePage(book_);
        pages_.push_back(page);
        book_->AddPage(page, kit::ToWx(page->Caption()));
    }

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    note_ = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    // The note is placed by hand beside the buttons (PlaceRestartNote), not by the sizer.
    buttons->AddStretchSpacer(1);
    // The buttons speak the program's language, as the window system's sheet does.
    const uint16_t language = ui::CurrentTextLanguage();
    auto label = [language](int id) { return kit::ToWx(ui::SheetButtonLabel(id, language)); };
    okButton_ = new wxButton(this, IDOK, label(IDOK));
    buttons->Add(okButton_, 0, wxLEFT, 4);
    buttons->Add(new wxButton(this, IDCANCEL, label(IDCANCEL)), 0, wxLEFT, 4);
    buttons->Add(new wxButton(this, ID_APPLY_NOW, label(ID_APPLY_NOW)), 0, wxLEFT, 4);
    okButton_->SetDefault();
    // The sheet's Cancel keeps the window system's id, which is not the toolkit's: Esc is told
    // which button it stands for.
    SetEscapeId(IDCANCEL);
    SetAffirmativeId(IDOK);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(book_, 1, wxEXPAND | wxALL, 6);
    top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
    SetSizer(top);

    Bind(wxEVT_BUTTON, &CHolterProertySheet::OnButton, this);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
        for (COptionsPage* p : pages_)
            if (p->IsInitialized()) p->OnCancel();
        EndModal(IDCANCEL);
    });
    book_->Bind(wxEVT_LISTBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
        if (COptionsPage* p = ActivePage()) {
            BuildPage(*p);
            p->visited = true;
        }
        e.Skip();
    });
    // The pages not shown are built once the sheet has been drawn, one at a time, so that the
    // sheet is on the screen without waiting for them and a page is ready when it is chosen.
    Bind(wxEVT_PAINT, [this](wxPaintEvent& e) {
        e.Skip();
        if (hiddenPagesQueued_) return;
        hiddenPagesQueued_ = true;
        CallAfter([this] { BuildNextHiddenPage(); });
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        CallAfter([this] { PlaceRestartNote(); });
    });
    Bind(wxEVT_ERASE_BACKGROUND, [this](wxEraseEvent& e) {
        wxDC* dc = e.GetDC();
        wxClientDC client(this);
        if (!dc) dc = &client;
        dc->SetBrush(wxBrush(GetBackgroundColour()));
        dc->SetPen(*wxTRANSPARENT_PEN);
        dc->DrawRectangle(GetClientRect());
    });
    OnInitDialog();
    return true;
}

void CHolterProertySheet::OnInitDialog() {
    g_current = this;
    // The sheet takes the size of the largest page template; the pages are built when they
    // are first shown or after the sheet is drawn (BuildPage), and one whose controls reach
    // further widens it then.

    wxListView* list = book_->GetListView();
    int widest = 0;
    {
        wxClientDC dc(list);
        dc.SetFont(list->GetFont());
        for (COptionsPage* p : pages_) widest = std::max(widest, dc.GetTextExtent(kit::ToWx(p->Caption())).GetWidth());
    }
    navigatorWidth_ = OptionsNavigatorWidth(widest);
    list->SetColumnWidth(0, navigatorWidth_ - 4);
    static_cast<NavigatorBook*>(book_)->navigatorWidth = navigatorWidth_;
    book_->InvalidateBestSize();

    if (showRestartNote_ && note_->GetLabel().empty()) note_->SetLabel(kit::ToWx(ui::LoadResStringCopy(303)));
    note_->SetFont(GetFont());

    const uint32_t argb = ui::GetThemeColor(ui::kThemeDlgLightBkgnd);
    background_ = ui::ColorrefFromArgb(argb);
    SetBackgroundColour(wxColour((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF));
    Fit();
    KeepWithinScreen();
    Layout();
    PlaceRestartNote();
}

void CHolterProertySheet::KeepWithinScreen() {
    // The buttons stay on the screen; a page given less room than it needs scrolls.
    const wxSize room = kit::LargestClientSize(*this), client = GetClientSize();
    if (client.x <= room.x && client.y <= room.y) return;
    // A page cut short scrolls up and down; its bar takes room beside it while there is.
    const int bar = client.y > room.y && !barRoom_ ? std::max(wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this), 0) : 0;
    barRoom_ = barRoom_ || bar > 0;
    SetClientSize(std::min(client.x + bar, room.x), std::min(client.y, room.y));
}

void CHolterProertySheet::BuildPage(COptionsPage& page) {
    if (page.IsInitialized()) return;
    page.EnsureInitialized();
    book_->InvalidateBestSize();
    const wxSize need = GetSizer()->ComputeFittingWindowSize(this), now = GetSize();
    if (need.x > now.x || need.y > now.y) SetSize(std::max(need.x, now.x), std::max(need.y, now.y));
    KeepWithinScreen();
    Layout();
    static_cast<NavigatorBook*>(book_)->PlacePages();
}

void CHolterProertySheet::BuildNextHiddenPage() {
    while (nextHiddenPage_ < pages_.size() && pages_[nextHiddenPage_]->IsInitialized()) ++nextHiddenPage_;
    if (nextHiddenPage_ == pages_.size()) return;
    BuildPage(*pages_[nextHiddenPage_++]);
    CallAfter([this] { BuildNextHiddenPage(); });
}

void CHolterProertySheet::PlaceRestartNote() {
    if (!note_ || !okButton_) return;
    const wxRect ok = okButton_->GetRect();
    const int left = book_->GetPosition().x;
    const int height = note_->GetCharHeight() + 5;
    note_->SetSize(left, ok.y + 2, std::max(0, ok.x - 2 - left), height);
}

int CHolterProertySheet::DoModal() {
    if (pages_.empty()) return IDCANCEL;
    ActivatePage(OptionsStartPageIndex(startPageId_));
    kit::CentreWithinScreen(*this);
    kit::KeepPlaceWhenShown(*this);
    const int result = ShowModal();
    return result == IDOK ? IDOK : IDCANCEL;
}

COptionsPage* CHolterProertySheet::ActivePage() const {
    const int sel = book_ ? book_->GetSelection() : wxNOT_FOUND;
    return sel == wxNOT_FOUND || sel >= static_cast<int>(pages_.size()) ? nullptr : pages_[sel];
}

void CHolterProertySheet::ActivatePage(int index) {
    if (index < 0 || index >= static_cast<int>(pages_.size())) return;
    book_->SetSelection(index);
    BuildPage(*pages_[index]);
    pages_[index]->visited = true;
}

bool CHolterProertySheet::ApplyNow() {
    for (size_t i = 0; i < pages_.size(); ++i) {
        COptionsPage* p = pages_[i];
        if (!p->IsInitialized() || !p->visited) continue;
        if (!p->OnApply()) {
            if (book_->GetSelection() != static_cast<int>(i)) book_->SetSelection(i);
            return false;
        }
    }
    if (mode_ == kModeSystem && setup_.settings) setup_.settings->SaveChanges();
    if (restartNeeded_) {
        restartNeeded_ = false;
        ui::AppMessageBox(this, ui::LoadResStringCopy(2055), kit::FromWx(GetTitle()),
                          ui::MB_OK | ui::MB_ICONINFORMATION);
    }
    return true;
}

void CHolterProertySheet::OnButton(wxCommandEvent& e) {
    switch (e.GetId()) {
        case IDOK:
            if (ApplyNow()) EndModal(IDOK);
            break;
        case IDCANCEL:
            for (COptionsPage* p : pages_)
                if (p->IsInitialized()) p->OnCancel();
            EndModal(IDCANCEL);
            break;
        case ID_APPLY_NOW: ApplyNow(); break;
        default: e.Skip();
    }
}

}  // namespace shell
