// The program's side of the plug-in bases: each operation a plug-in reaches by ordinal, and
// the one exported table that names them.
#include <wx/brush.h>
#include <wx/button.h>
#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include <memory>

#include "classic_dialog_template.h"
#include "kit/dialog_builder.h"
#include "kit/message_bridge.h"
#include "kit/res_module.h"
#include "shell/plugin/plugin_base.h"
#include "ui/theme.h"

namespace shell::plugin {

namespace {

// These match the Windows values for control colour and window position, which callers of the
// exported entries pass in.
constexpr uint32_t kCtlColorBtn = 3, kCtlColorStatic = 6;
constexpr uint32_t kSwpShowWindow = 0x40, kSwpHideWindow = 0x80;
// The child style a mode with bit 1 puts on a copy of an extended template: WS_CLIPCHILDREN,
// DS_SETFONT, DS_LOCALEDIT and DS_FIXEDSYS are kept; WS_CHILD, WS_TABSTOP, DS_CONTROL and
// DS_3DLOOK are forced.
constexpr uint32_t kChildStyleKeep = 0x02000068, kChildStyleForce = 0x40010404;
constexpr uint32_t kWsChild = 0x40000000;

// The framework's part of a dialog: its message map, kept while the window lives, and the
// dialog as the window's handlers see it: null once the dialog is gone, since a top-level
// window is destroyed later than the object that owned it.
struct DialogCore {
    std::unique_ptr<kit::MessageTarget> messages;
    std::shared_ptr<CPlugInDialog*> self;
};

// The second field names the base class, so walking up from CPlugInDialog reaches CDialog and then
// null.
const PlugInRuntimeClass kDialogClass{"CDialog", nullptr};
const PlugInRuntimeClass kPlugInDialogClass{"CPlugInDialog", &kDialogClass};

// The shared background, made by the first initialisation of the process.
wxBrush g_backgroundBrush;
// This flag, the brush and the colour are exported by address at ordinals 38 to 40, so their types
// and lifetime are part of the plug-in interface.
uint8_t g_brushCreated = 0;
uint32_t g_backgroundColor = 0;  // COLORREF

void EmptyFunction() {}
int ReturnTrue() { return 1; }

DialogCore* Core(const CPlugInDialog* d) { return static_cast<DialogCore*>(d->core_); }

// Fills an object whose memory the caller provides; no window exists until one of the create
// entries succeeds. visibility_ starts at 255, neither shown nor hidden, so the first call to
// TakeVisibility counts as a change.
void Construct(CPlugInDialog* d, uint32_t templateId, wxWindow* parent) {
    d->core_ = new DialogCore;
    d->templateId_ = templateId;
    d->parent_ = parent;
    d->interface_ = nullptr;
    d->backgroundMode_ = 0;
    d->skin_ = 1;
    d->visibility_ = 255;
    d->window_ = nullptr;
}

// Undoes Construct and, if there is one, the window. The order matters: the message target goes
// first because its handler holds a plain pointer to d, then the shared pointer is nulled so that
// the remaining window handlers see no dialog, and only then is the window destroyed.
void Destruct(CPlugInDialog* d) {
    DialogCore* core = Core(d);
    if (core) {
        core->messages.reset();
        // self is set by Wire, so it is still empty when no window was ever created. The handlers
        // keep their own references, which lets them test the inner pointer after core is deleted.
        if (core->self) *core->self = nullptr;
    }
    if (d->window_) {
        d->window_->Destroy();
        d->window_ = nullptr;
    }
    delete core;
    d->core_ = nullptr;
}

void DestructInterface(IPlugInterface* p) {
    p->module = nullptr;
    p->buffer.clear();
    p->list.clear();
    for (auto& s : p->strings) s.clear();
}

// Sends event 32 with 1 for visible and 0 for hidden, but only to an interface whose mask asks for
// it; otherwise the result is 0.
int NotifyInterface(CPlugInDialog* d, bool visible) {
    if (!d->interface_ || !(d->interface_->eventMask & kEventWanted)) return 0;
    return d->interface_->DispatchEvent(32, visible ? 1 : 0, 0);
}

void TakeVisibility(CPlugInDialog* d, bool visible) {
    const uint8_t now = visible ? 1 : 0;
    // OnShowWindow and OnWindowPosChanged both end here, so a change reported through both calls
    // the dialog's handler once.
    if (d->visibility_ == now) return;
    d->visibility_ = now;
    d->OnPlugInVisibleChanged(visible);
}

void OnShowWindow(CPlugInDialog* d, bool show, uint32_t /*status*/) { TakeVisibility(d, show); }

void OnWindowPosChanged(CPlugInDialog* d, uint32_t flags) {
    if (flags & kSwpShowWindow) TakeVisibility(d, true);
    else if (flags & kSwpHideWindow) TakeVisibility(d, false);
}

int OnEnable(CPlugInDialog* d, uintptr_t wParam, intptr_t /*lParam*/) {
    if (d->interface_ && wParam == 0 && (d->interface_->eventMask & kEventWanted))
        d->interface_->DispatchEvent(32, 1, 0);
    return 1;
}

// Static texts and buttons show the dialog's background through them.
const wxBrush* OnCtlColor(CPlugInDialog* /*d*/, wxWindow* control, uint32_t type) {
    if (type != kCtlColorStatic && type != kCtlColorBtn) return nullptr;
    // Sets the colour on the control itself besides returning the brush. Before the brush has been
    // made the control is left as it is.
    if (control && g_brushCreated) control->SetBackgroundColour(g_backgroundBrush.GetColour());
    return &g_backgroundBrush;
}

int OnEraseBkgnd(CPlugInDialog* d, wxDC* dc) {
    // Only mode 1 paints, filling the client area with a fixed light blue; the result is 1 in
    // either case.
    if (d->backgroundMode_ == 1 && dc && d->window_) {
        dc->SetBrush(wxBrush(wxColour(213, 230, 255)));
        dc->SetPen(*wxTRANSPARENT_PEN);
        dc->DrawRectangle(wxPoint(0, 0), d->window_->GetClientSize());
    }
    return 1;
}

// Windows virtual-key codes of the keys a plug-in may ask about.
uint32_t VirtualKey(int code) {
    // Letters are folded to upper case, so 'a' gives 0x41, and function keys count up from 0x70,
    // so F5 gives 0x74. A code without a mapping passes through unchanged.
    if (code >= 'a' && code <= 'z') return static_cast<uint32_t>(code - 'a' + 'A');
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return static_cast<uint32_t>(code);
    if (code >= WXK_F1 && code <= WXK_F24) return 0x70 + static_cast<uint32_t>(code - WXK_F1);
    switch (code) {
        case WXK_BACK: return 0x08;
        case WXK_TAB: return 0x09;
        case WXK_RETURN: case WXK_NUMPAD_ENTER: return 0x0D;
        case WXK_ESCAPE: return 0x1B;
        case WXK_SPACE: return 0x20;
        case WXK_PAGEUP: return 0x21;
        case WXK_PAGEDOWN: return 0x22;
        case WXK_END: return 0x23;
        case WXK_HOME: return 0x24;
        case WXK_LEFT: return 0x25;
        case WXK_UP: return 0x26;
        case WXK_RIGHT: return 0x27;
        case WXK_DOWN: return 0x28;
        case WXK_INSERT: return 0x2D;
        case WXK_DELETE: return 0x2E;
        default: return static_cast<uint32_t>(code);
    }
}

bool PreTranslateMessage(CPlugInDialog* d, const PlugInMessage* m) {
    // lParam carries the repeat count in its low 16 bits and the key flags in the next 16; the
    // value 1 sent by RouteKeys means one press and no flags.
    const auto repeat = static_cast<uint32_t>(m->lParam & 0xFFFF);
    const auto flags = static_cast<uint32_t>((m->lParam >> 16) & 0xFFFF);
    const auto key = static_cast<uint32_t>(m->wParam);
    // A key handler returns 0 when it has used the key, which turns into true here and stops
    // further handling.
    if (m->message == WM_KEYDOWN) return d->OnPlugInKeyDown(key, repeat, flags) == 0;
    if (m->message == WM_KEYUP) return d->OnPlugInKeyUp(key, repeat, flags) == 0;
    return false;
}

void RouteKeys(std::shared_ptr<CPlugInDialog*> self, wxWindow* w) {
    auto send = [self](uint32_t message, wxKeyEvent& e) {
        const PlugInMessage m{message, VirtualKey(e.GetKeyCode()), 1};
        // Skipping lets the event go on to the controls. It is withheld only when a live dialog
        // has consumed the key.
        if (!*self || !(*self)->PreTranslateMessage(m)) e.Skip();
    };
    // Key presses reach the dialog before any control; releases are seen where they happen.
    w->Bind(wxEVT_CHAR_HOOK, [send](wxKeyEvent& e) { send(WM_KEYDOWN, e); });
    // up captures itself by reference, which holds because it runs only within this call; the
    // bound handlers copy send instead. Controls added after this walk get no key-release handler.
    std::function<void(wxWindow*)> up = [&up, send](wxWindow* x) {
        x->Bind(wxEVT_KEY_UP, [send](wxKeyEvent& e) { send(WM_KEYUP, e); });
        for (wxWindow* c : x->GetChildren()) up(c);
    };
    up(w);
}

int OnInitDialog(CPlugInDialog* d) {
    // The mode is copied from the interface here, so the interface has to be attached before the
    // window is created.
    if (d->interface_) d->backgroundMode_ = d->interface_->backgroundMode;
    if (!g_brushCreated) {
        g_backgroundColor = ui::ColorrefFromArgb(ui::GetThemeColor(0));
        // A COLORREF keeps red in the low byte: 0x00FFE6D5 gives red 213, green 230, blue 255.
        g_backgroundBrush = wxBrush(wxColour(g_backgroundColor & 0xFF, (g_backgroundColor >> 8) & 0xFF,
                                             (g_backgroundColor >> 16) & 0xFF));
        g_brushCreated = 1;
    }
    if (d->window_) {
        // Starts from the window's real state, so later show or hide events are reported only when
        // they differ from it.
        d->visibility_ = d->window_->IsShown() ? 1 : 0;
        // The skin paints the dialog in the pane colour.
        if (d->skin_) d->window_->SetBackgroundColour(g_backgroundBrush.GetColour());
        // Covers direct children only; controls nested deeper keep their own background.
        for (wxWindow* c : d->window_->GetChildren()) {
            if (dynamic_cast<wxStaticText*>(c)) OnCtlColor(d, c, kCtlColorStatic);
            else if (dynamic_cast<wxButton*>(c)) OnCtlColor(d, c, kCtlColorBtn);
        }
    }
    return 1;
}

// Connects a built window to its dialog object. It runs after the controls exist, because
// RouteKeys walks them, and d must stay at the same address from here on, since the handlers keep
// pointers to it.
void Wire(CPlugInDialog* d) {
    wxWindow* w = d->window_;
    DialogCore* core = Core(d);
    core->self = std::make_shared<CPlugInDialog*>(d);
    auto self = core->self;
    core->messages = std::make_unique<kit::MessageTarget>(w);
    // Captures d directly rather than through self; Destruct resets the message target before
    // anything else for this reason.
    core->messages->On(kMsgPlugInEnable, [d](uintptr_t wp, intptr_t lp) { return OnEnable(d, wp, lp); });
    w->Bind(wxEVT_SHOW, [self](wxShowEvent& e) {
        e.Skip();
        if (*self) OnWindowPosChanged(*self, e.IsShown() ? kSwpShowWindow : kSwpHideWindow);
    });
    w->Bind(wxEVT_ERASE_BACKGROUND, [self](wxEraseEvent& e) {
        // In other modes the event is skipped, so the default erase takes place.
        if (!*self || (*self)->backgroundMode_ != 1) return e.Skip();
        OnEraseBkgnd(*self, e.GetDC());
    });
    if (auto* dlg = dynamic_cast<wxDialog*>(w)) {
        // Without these two calls wxDialog would handle Escape and its affirmative button by
        // itself; here closing is left to OnOK and OnCancel.
        dlg->SetEscapeId(wxID_NONE);
        dlg->SetAffirmativeId(wxID_NONE);
        dlg->Bind(wxEVT_BUTTON, [self](wxCommandEvent& e) {
            if (!*self) return e.Skip();
            // 1 and 2 are the Windows ids IDOK and IDCANCEL.
            if (e.GetId() == 1) (*self)->OnOK();
            else if (e.GetId() == 2) (*self)->OnCancel();
            else e.Skip();
        });
        dlg->Bind(wxEVT_CLOSE_WINDOW, [self](wxCloseEvent& e) {
            // A close that can be refused is vetoed and handed to OnCancel, so the dialog decides
            // how it ends. A forced close takes the default path.
            if (!*self || !e.CanVeto()) return e.Skip();
            e.Veto();
            (*self)->OnCancel();
        });
    }
    RouteKeys(self, w);
}

std::optional<kit::DialogTemplate> FindTemplate(const kit::ResModule& module, uint32_t id, uint16_t language,
                                                bool& extended) {
    // Only the low 16 bits of id are used, as resource ids are that wide. extended is written only
    // when an entry is found.
    const kit::ResEntry* e = module.Find(kit::ResName(kit::kRtDialog), kit::ResName(static_cast<uint16_t>(id)), language);
    if (!e) return std::nullopt;
    const auto data = module.Data(*e);
    kit::DialogTemplate t;
    extended = IsExtendedTemplate(data);
    if (extended ? !kit::ParseDialogTemplate(data, t) : !ParseClassicDialogTemplate(data, t)) return std::nullopt;
    return t;
}

int CreateFromPlugInTemplate(CPlugInDialog* d, uint32_t templateId, const void* moduleHandle, uint16_t language,
                             uint32_t mode, wxWindow* parent) {
    // One object holds one window at a time; creating again needs window_ to be null. Each failure
    // returns 0 with window_ still null.
    if (!d || d->window_) return 0;
    const kit::ResModule& module = kit::ResolveModule(static_cast<kit::ModuleHandle>(moduleHandle));
    // Decides whether child mode may rewrite the style; a classic template keeps its own. For an
    // extended one, 0x80C800C8 keeps 0x48 and becomes 0x4001044C. WS_VISIBLE is not in the kept
    // mask, so the Show call at the end does not apply to it.
    bool extended = false;
    auto tmpl = FindTemplate(module, templateId, language, extended);
    if (!tmpl) return 0;
    std::vector<kit::DlgInitEntry> init;
    if (const kit::ResEntry* e = module.Find(kit::ResName(kit::kRtDlgInit), kit::ResName(static_cast<uint16_t>(templateId)),
                                             language))
        kit::ParseDlgInit(module.Data(*e), init);
    // The module's template is never changed: the child style goes on the copy.
    if ((mode & kModeChild) && extended) tmpl->style = (tmpl->style & kChildStyleKeep) | kChildStyleForce;
    d->templateId_ = templateId;
    d->parent_ = parent;
    kit::DialogBuildOptions options;
    // The style chooses the kind of window, not the mode: a template with WS_CHILD becomes a panel
    // and needs a parent, the rest become dialogs.
    if (tmpl->style & kWsChild) {
        if (!parent) return 0;
        auto* panel = new wxPanel(parent, wxID_ANY);
        if (!kit::BuildForm(*panel, *tmpl, options)) {
            panel->Destroy();
            return 0;
        }
        d->window_ = panel;
    } else {
        auto* dlg = new wxDialog;
        if (!kit::BuildDialog(*dlg, parent, *tmpl, options)) {
            delete dlg;
            return 0;
        }
        d->window_ = dlg;
    }
    // Initial control data goes in first, then the handlers are bound, and OnInitDialog comes last
    // so that it finds a filled and connected window.
    kit::ApplyDialogInit(*d->window_, init);
    Wire(d);
    d->OnInitDialog();
    // A modeless dialog shows itself when its template says so; a modal one waits for DoModal.
    if (!(mode & kModeModal) && (tmpl->style & kit::WS_VISIBLE)) d->window_->Show();
    return 1;
}

int InitModalFromModule(CPlugInDialog* d, uint32_t id, const void* module, uint16_t language, wxWindow* parent) {
    return CreateFromPlugInTemplate(d, id, module, language, kModeModal, parent);
}

// Takes module and language from p but does not store p in d; CreateFromPlugIn is the entry that
// attaches the interface.
int CreateWithMode(CPlugInDialog* d, uint32_t id, IPlugInterface* p, uint32_t mode, wxWindow* parent) {
    if (!d || !p) return 0;
    return CreateFromPlugInTemplate(d, id, p->module, p->currentLanguage, mode, parent);
}
int InitModalFrom(CPlugInDialog* d, uint32_t id, IPlugInterface* p, wxWindow* parent) {
    return CreateWithMode(d, id, p, kModeModal, parent);
}
int CreateModelessFrom(CPlugInDialog* d, uint32_t id, IPlugInterface* p, wxWindow* parent) {
    return CreateWithMode(d, id, p, 0, parent);
}
int CreateChildFrom(CPlugInDialog* d, uint32_t id, IPlugInterface* p, wxWindow* parent) {
    return CreateWithMode(d, id, p, kModeChild, parent);
}
int CreateFromPlugIn(CPlugInDialog* d, IPlugInterface* p, wxWindow* parent) {
    // Attached before creation because OnInitDialog reads the background mode from it. A null p
    // also clears an earlier interface, and the template id is the one given to Construct.
    d->interface_ = p;
    if (!p) return 0;
    return CreateFromPlugInTemplate(d, d->templateId_, p->module, p->currentLanguage, 0, parent);
}

// Null until Wire has run and again after Destruct.
void* GetMessageMap(const CPlugInDialog* d) { return Core(d) ? Core(d)->messages.get() : nullptr; }
uint32_t GetInterfaceValue(const CPlugInDialog* d) { return d->interface_ ? d->interface_->interfaceValue : 0; }
const PlugInRuntimeClass* GetRuntimeClass(const CPlugInDialog*) { return &kPlugInDialogClass; }
// Returns the raw state, so 255 comes back while the visibility is not yet known.
uint8_t IsShown(const CPlugInDialog* d) { return d->visibility_; }
const PlugInRuntimeClass* GetBaseClass() { return &kDialogClass; }

// Matches whole values, not bit combinations: 3 returns 0 although 1 and 2 are both handled, and
// so does 32, the visibility event.
int DispatchEvent(IPlugInterface* p, uint32_t event, intptr_t, intptr_t) {
    switch (event) {
        case 1: p->OnEvent1(); return 1;
        case 2: p->OnEvent2(); return 1;
        case 4: p->OnEvent4(); return 1;
        case 8: p->OnEvent8(); return 1;
        default: return 0;
    }
}

void SetLanguage(IPlugInterface* p, uint16_t language) {
    if (p->languages.count(language)) {
        p->currentLanguage = language;
        return;
    }
    // Falls back to the plug-in's default language, and to US English only when the default is 0
    // and the plug-in lists it. If neither applies, the current language becomes 0.
    p->currentLanguage = p->defaultLanguage;
    if (p->currentLanguage == 0 && p->languages.count(kLangEnglishUs)) p->currentLanguage = kLangEnglishUs;
}

template <typename Fn>
PlugInEntry E(Fn fn) {
    // Function pointers of different signatures share one table type, so a caller has to cast each
    // entry back to the exact signature of its ordinal.
    return reinterpret_cast<PlugInEntry>(fn);
}

struct Entries {
    // The index is the ordinal plug-ins call by, so entries must not be moved or renumbered. Slots
    // not assigned below, such as 0, stay null, and several ordinals share one function on
    // purpose.
    PlugInEntry at[kPlugInOrdinalCount] = {};
    Entries() {
        at[1] = E(&Construct);
        at[2] = E(&Destruct);
        at[3] = E(&DestructInterface);
        at[4] = &kPlugInDialogClass;  // the class's operations are the entries of this table
        at[5] = E(&InitModalFromModule);
        at[6] = E(&InitModalFrom);
        at[7] = E(&CreateFromPlugIn);
        at[8] = E(&CreateModelessFrom);
        at[9] = E(&CreateFromPlugInTemplate);
        at[10] = E(&CreateWithMode);
        at[11] = E(&CreateChildFrom);
        at[12] = at[17] = E(&GetMessageMap);
        at[13] = E(&GetInterfaceValue);
        at[14] = at[16] = E(&GetRuntimeClass);
        at[15] = E(&IsShown);
        at[18] = at[24] = at[31] = at[32] = at[34] = at[35] = E(&EmptyFunction);
        at[19] = E(&OnCtlColor);
        at[20] = E(&OnEraseBkgnd);
        at[21] = E(&OnInitDialog);
        at[22] = at[23] = E(&ReturnTrue);
        at[25] = E(&OnEnable);
        at[26] = E(&NotifyInterface);
        at[27] = E(&OnShowWindow);
        at[28] = E(&OnWindowPosChanged);
        at[29] = E(&DispatchEvent);
        at[30] = E(&PreTranslateMessage);
        at[33] = E(&SetLanguage);
        at[36] = E(&GetBaseClass);
        at[37] = &kPlugInDialogClass;
        at[38] = &g_backgroundBrush;
        at[39] = &g_brushCreated;
        at[40] = &g_backgroundColor;
    }
};

}  // namespace

}  // namespace shell::plugin

extern "C" __attribute__((visibility("default"), used)) const shell::plugin::PlugInOrdinalTable*
CardovexPlugInOrdinals(void) {
    // Built on the first call and kept for the life of the process. The entries come before the
    // table because it refers to their array, and callers receive the same pointer every time.
    static const shell::plugin::Entries entries;
    static const shell::plugin::PlugInOrdinalTable table{shell::plugin::kPlugInOrdinalCount, entries.at};
    return &table;
}
