#include "ui/app_message_box.h"

#include <algorithm>
#include <atomic>

#include <wx/arrstr.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/gauge.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "kit/kit_calls.h"
#include "kit/screen_fit.h"
#include "kit/wx_text.h"
#include "os/end_request.h"
#include "ui/command_tool_tip.h"
#include "ui/progress_dialogs.h"
#include "ui/language.h"

namespace ui {
namespace {

struct Labels {
    int32_t result;
    const char16_t* chinese;
    const char16_t* english;
};
constexpr Labels kLabels[] = {
    {IDOK, u"确定", u"OK"},           {IDCANCEL, u"取消", u"Cancel"},     {IDABORT, u"中止(&A)", u"&Abort"},
    {IDRETRY, u"重试(&R)", u"&Retry"}, {IDIGNORE, u"忽略(&I)", u"&Ignore"}, {IDYES, u"是(&Y)", u"&Yes"},
    {IDNO, u"否(&N)", u"&No"},         {IDCLOSE, u"关闭", u"Close"},       {IDHELP, u"帮助", u"Help"},
    {IDTRYAGAIN, u"重试(&T)", u"&Try Again"}, {IDCONTINUE, u"继续(&C)", u"&Continue"},
};

// With no library selected the texts come from the built-in module, so the buttons speak
// the built-in language too.
constexpr uint16_t kBuiltinLanguageId = 2052;
uint16_t BoxLanguage() {
    const uint16_t id = GetCurrentLanguageId();
    return id ? id : kBuiltinLanguageId;
}

wxArtID IconArt(MessageBoxIcon icon) {
    switch (icon) {
        case MessageBoxIcon::Error: return wxART_ERROR;
        case MessageBoxIcon::Question: return wxART_QUESTION;
        case MessageBoxIcon::Warning: return wxART_WARNING;
        case MessageBoxIcon::Information: return wxART_INFORMATION;
        default: return {};
    }
}

// Room around the box's icon and text.
constexpr int kMargin = 10;
// What a window manager's title bar takes above a box, before the box is shown.
constexpr int kUnknownTitleHeight = 26;

}  // namespace

int BoxTextWidth(int workAreaWidth, int iconRoom) {
    // The box takes at most five eighths of the screen's width, its frame and margins included.
    constexpr int kFrameAndMargins = 4 * kMargin;
    return std::max(workAreaWidth * 5 / 8 - iconRoom - kFrameAndMargins, 10 * kMargin);
}

std::u16string SheetButtonLabel(int32_t id, uint16_t langId) {
    if (id == kSheetApplyButton) return (langId & 0x3FF) == 0x04 ? u"应用(&A)" : u"&Apply";
    return MessageBoxButtonLabel(id, langId);
}

uint16_t CurrentTextLanguage() { return BoxLanguage(); }

std::u16string MessageBoxButtonLabel(int32_t result, uint16_t langId) {
    const bool chinese = (langId & 0x3FF) == 0x04;
    for (const Labels& l : kLabels)
        if (l.result == result) return chinese ? l.chinese : l.english;
    return {};
}

CAppMessageBoxDlg::CAppMessageBoxDlg(wxWindow* owner, const std::u16string& text, const std::u16string& caption,
                                     uint32_t type, uint16_t langId)
    : text_(text), layout_(DescribeMessageBox(type)), langId_(langId) {
    long style = wxCAPTION | wxSYSTEM_MENU;
    if (layout_.escapeResult) style |= wxCLOSE_BOX;
    if (layout_.topmost) style |= wxSTAY_ON_TOP;
    Create(owner, wxID_ANY, kit::ToWx(caption), wxDefaultPosition, wxDefaultSize, style);
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* body = new wxBoxSizer(wxHORIZONTAL);
    const wxArtID art = IconArt(layout_.icon);
    if (!art.empty())
        body->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(art, wxART_MESSAGE_BOX)), 0,
                  wxALL | wxALIGN_TOP, kMargin);
    // A box's line ends are the window system's "\r\n"; the toolkit measures a lone "\r" as
    // a line of its own and sizes the box for a text it does not draw.
    wxString shown = kit::ToWx(text);
    shown.Replace("\r\n", "\n");
    shown.Replace("\r", "\n");
    auto* label = new wxStaticText(this, wxID_ANY, shown);
    // A line too long for the box's widest breaks where a line may break: the box shows its
    // whole text within the screen, at any size of the screen.
    const int room = BoxTextWidth(kit::ScreenWorkArea(owner ? owner : this).width,
                                  art.empty() ? 0 : wxArtProvider::GetSizeHint(wxART_MESSAGE_BOX).x + 2 * kMargin);
    if (label->GetBestSize().x > room) {
        wxClientDC dc(label);
        dc.SetFont(label->GetFont());
        wxArrayString lines;
        for (const wxString& line : WrapTipText(shown, room, [&dc](const wxString& s) { return dc.GetTextExtent(s).x; }))
            lines.push_back(line);
        // Empty lines stay, those before the first text among them.
        label->SetLabel(wxJoin(lines, '\n', '\0'));
    }
    body->Add(label, 1, wxALL | wxALIGN_CENTER_VERTICAL, kMargin);
    top->Add(body, 1, wxEXPAND);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddStretchSpacer();
    for (int32_t result : layout_.buttons) {
        auto* b = new wxButton(this, result, kit::ToWx(MessageBoxButtonLabel(result, langId)));
        if (result == layout_.defaultResult) {
            b->SetDefault();
            b->SetFocus();
        }
        b->Bind(wxEVT_BUTTON, [this, result](wxCommandEvent&) { EndModal(result); });
        row->Add(b, 0, wxALL, 5);
    }
    top->Add(row, 0, wxEXPAND | wxALL, 5);
    SetSizerAndFit(top);
    SetEscapeId(wxID_NONE);
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        if (e.GetKeyCode() != WXK_ESCAPE) return e.Skip();
        if (layout_.escapeResult) EndModal(layout_.escapeResult);
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
        if (layout_.escapeResult) EndModal(layout_.escapeResult);
        else e.Veto();
    });
    CentreOnParent();
    KeepClearOfProgress(owner);
}

void CAppMessageBoxDlg::KeepClearOfProgress(wxWindow* owner) {
    wxWindow* top = owner ? wxGetTopLevelParent(owner) : nullptr;
    if (!top || !top->IsShownOnScreen()) return;
    // The progress a box reports on stays readable: each bar with the text right above it.
    std::vector<wxRect> bars, others;
    std::vector<wxWindow*> todo{top};
    while (!todo.empty()) {
        wxWindow* w = todo.back();
        todo.pop_back();
        if (!w->IsShownOnScreen()) continue;
        if (dynamic_cast<wxGauge*>(w) || dynamic_cast<CZPKProgressCtrl*>(w)) bars.push_back(w->GetScreenRect());
        else if (w != top) others.push_back(w->GetScreenRect());
        for (wxWindow* c : w->GetChildren())
            if (!c->IsTopLevel()) todo.push_back(c);
    }
    for (wxRect& bar : bars) {
        const wxRect alone = bar;
        for (const wxRect& o : others)
            if (o.GetBottom() < alone.y && alone.y - o.GetBottom() <= 2 * alone.height && o.x < alone.GetRight() &&
                o.GetRight() > alone.x)
                bar.Union(o);
    }
    const wxRect area = kit::ScreenWorkArea(top);
    wxRect box = GetScreenRect();
    // Before it shows, the box's size leaves out the title bar the window manager adds.
    if (GetSize().y == GetClientSize().y) box.height += kUnknownTitleHeight;
    for (const wxRect& bar : bars) {
        if (!box.Intersects(bar)) continue;
        if (bar.GetBottom() + kMargin + box.height <= area.GetBottom()) box.y = bar.GetBottom() + 1 + kMargin;
        else if (bar.y - kMargin - box.height >= area.y) box.y = bar.y - kMargin - box.height;
    }
    if (box.GetPosition() != GetScreenRect().GetPosition()) Move(box.GetPosition());
}

std::u16string CAppMessageBoxDlg::ButtonLabel(int32_t result) const {
    wxWindow* b = FindWindow(result);
    return b ? kit::FromWx(b->GetLabel()) : std::u16string();
}

// The answer a box gives without being shown once the program is ending: the one that leaves
// things as they are (Cancel, else No), else what Escape gives, else its first button.
static std::atomic<bool> g_boxesRefused{false};

void RefuseMessageBoxes(bool on) { g_boxesRefused = on; }

static int32_t EndingAnswer(const MessageBoxLayout& layout) {
    for (int32_t wanted : {IDCANCEL, IDNO})
        for (int32_t b : layout.buttons)
            if (b == wanted) return b;
    return layout.escapeResult ? layout.escapeResult : layout.buttons.front();
}

int32_t CAppMessageBoxDlg::AnswerWhileEnding() const { return EndingAnswer(layout_); }

int AppMessageBox(wxWindow* owner, const std::u16string& text, const std::u16string& caption, uint32_t type) {
    const MessageBoxLayout layout = DescribeMessageBox(type);
    if (layout.buttons.empty()) return 0;
    // A box opened while the program ends would run a loop of its own under windows that are
    // going, and the stack object would go with its owner window.
    if (os::EndRequested() || g_boxesRefused) return EndingAnswer(layout);
    CAppMessageBoxDlg box(owner, text, caption, type, BoxLanguage());
    return box.ShowModal();
}

int AppMessageBoxRes(wxWindow* owner, uint32_t textId, uint32_t captionId, uint32_t type) {
    return AppMessageBox(owner, kit::LoadFrameworkString(textId), kit::LoadFrameworkString(captionId), type);
}

int ShowFileErrorBox(kit::ModuleHandle module, wxWindow* owner, uint32_t textId) {
    // A language library without one of the strings still says something: the built-in one.
    auto load = [module](uint32_t id) {
        std::u16string text;
        if (!kit::LoadModuleString(module, id, text) || text.empty()) kit::LoadModuleString({}, id, text);
        return text;
    };
    return AppMessageBox(owner, load(textId), load(3612), MB_ICONERROR);
}

namespace {

class ToolkitBoxRouter : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override {
        auto* box = dynamic_cast<wxMessageDialogBase*>(dialog);
        if (!box) return wxID_NONE;
        const long st = box->GetMessageDialogStyle();
        uint32_t type = MB_OK;
        if (st & wxYES_NO) type = (st & wxCANCEL) ? MB_YESNOCANCEL : MB_YESNO;
        else if (st & wxCANCEL) type = MB_OKCANCEL;
        if (st & wxICON_ERROR) type |= MB_ICONERROR;
        else if (st & wxICON_WARNING) type |= MB_ICONWARNING;
        else if (st & wxICON_QUESTION) type |= MB_ICONQUESTION;
        else if (st & wxICON_INFORMATION) type |= MB_ICONINFORMATION;
        if ((st & wxNO_DEFAULT) && (st & wxYES_NO)) type |= MB_DEFBUTTON2;
        const std::u16string text = kit::FromWx(box->GetMessage());
        const std::u16string caption = kit::FromWx(box->GetCaption());
        switch (AppMessageBox(box->GetParent(), text, caption, type)) {
            case IDOK: return wxID_OK;
            case IDYES: return wxID_YES;
            case IDNO: return wxID_NO;
            default: return wxID_CANCEL;
        }
    }
    void Exit(wxDialog*) override {}
};

ToolkitBoxRouter* g_router = nullptr;

}  // namespace

void RouteToolkitMessageBoxes(bool on) {
    if (on && !g_router) {
        g_router = new ToolkitBoxRouter;
        g_router->Register();
    } else if (!on && g_router) {
        g_router->Unregister();
        delete g_router;
        g_router = nullptr;
    }
}

}  // namespace ui
