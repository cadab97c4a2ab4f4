// What a plug-in module sees of the program: the dialog base CPlugInDialog and the
// interface base IPlugInterface. A plug-in derives from both and links against the running
// program itself: the program exports one symbol, CardovexPlugInOrdinals, a table of the
// bases' operations by ordinal (1 to 40), and every operation below that the program
// implements is reached through that table. The program's own framework stays private.
//
// The toolkit (wxWidgets) is a shared library both sides use; a dialog's window is a
// wxDialog (a pop-up) or a wxPanel (a child).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <wx/dialog.h>

namespace shell::plugin {

typedef const void* PlugInEntry;

struct PlugInOrdinalTable {
    uint32_t count;  // entries[0 .. count-1]; entry 0 is unused
    const PlugInEntry* entries;
};

}  // namespace shell::plugin

extern "C" const shell::plugin::PlugInOrdinalTable* CardovexPlugInOrdinals(void);

namespace shell::plugin {

inline constexpr uint32_t kPlugInOrdinalCount = 41;

// Entry `ordinal` as `Fn`; the table is the program's, so every ordinal is there.
template <typename Fn>
Fn Ordinal(uint32_t ordinal) {
    return reinterpret_cast<Fn>(const_cast<void*>(CardovexPlugInOrdinals()->entries[ordinal]));
}

// The runtime-class record of ordinals 36 and 37.
struct PlugInRuntimeClass {
    const char* className;
    const PlugInRuntimeClass* baseClass;
};

// A key or other message before the dialog handles it.
struct PlugInMessage {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};
inline constexpr uint32_t WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101;
inline constexpr uint32_t kMsgPlugInEnable = 0x0811;
inline constexpr uint32_t kEventWanted = 0x20;  // event mask bit: the interface wants event 32

// Creation modes: bit 0 prepares a modal run, bit 1 makes a child window of the parent.
inline constexpr uint32_t kModeModal = 0x1, kModeChild = 0x2;
inline constexpr uint16_t kLangEnglishUs = 1033;

class IPlugInterface;

class CPlugInDialog {
public:
    CPlugInDialog(uint32_t templateId, wxWindow* parent) {
        Ordinal<void (*)(CPlugInDialog*, uint32_t, wxWindow*)>(1)(this, templateId, parent);
    }
    virtual ~CPlugInDialog() { Ordinal<void (*)(CPlugInDialog*)>(2)(this); }
    CPlugInDialog(const CPlugInDialog&) = delete;
    CPlugInDialog& operator=(const CPlugInDialog&) = delete;

    virtual const PlugInRuntimeClass* GetRuntimeClass() const {
        return Ordinal<const PlugInRuntimeClass* (*)(const CPlugInDialog*)>(14)(this);
    }
    // True when the message was handled and goes no further.
    virtual bool PreTranslateMessage(const PlugInMessage& msg) {
        return Ordinal<bool (*)(CPlugInDialog*, const PlugInMessage*)>(30)(this, &msg);
    }
    virtual bool OnInitDialog() { return Ordinal<int (*)(CPlugInDialog*)>(21)(this) != 0; }
    // Enter and Escape do not close the dialog.
    virtual void OnOK() { Ordinal<void (*)()>(18)(); }
    virtual void OnCancel() { Ordinal<void (*)()>(24)(); }
    virtual int OnPlugInVisibleChanged(bool visible) {
        return Ordinal<int (*)(CPlugInDialog*, bool)>(26)(this, visible);
    }
    // 0: the key was handled.
    virtual int OnPlugInKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
        (void)key, (void)repeat, (void)flags;
        return Ordinal<int (*)()>(22)();
    }
    virtual int OnPlugInKeyUp(uint32_t key, uint32_t repeat, uint32_t flags) {
        (void)key, (void)repeat, (void)flags;
        return Ordinal<int (*)()>(23)();
    }

    static int InitModalFromModule(CPlugInDialog* dlg, uint32_t templateId, const void* module, uint16_t language,
                                   wxWindow* parent) {
        return Ordinal<int (*)(CPlugInDialog*, uint32_t, const void*, uint16_t, wxWindow*)>(5)(dlg, templateId, module,
                                                                                              language, parent);
    }
    static int InitModalFrom(CPlugInDialog* dlg, uint32_t templateId, IPlugInterface* iface, wxWindow* parent) {
        return Ordinal<int (*)(CPlugInDialog*, uint32_t, IPlugInterface*, wxWindow*)>(6)(dlg, templateId, iface, parent);
    }
    int CreateFromPlugIn(IPlugInterface* iface, wxWindow* parent) {
        return Ordinal<int (*)(CPlugInDialog*, IPlugInterface*, wxWindow*)>(7)(this, iface, parent);
    }
    static int CreateModelessFrom(CPlugInDialog* dlg, uint32_t templateId, IPlugInterface* iface, wxWindow* parent) {
        return Ordinal<int (*)(CPlugInDialog*, uint32_t, IPlugInterface*, wxWindow*)>(8)(dlg, templateId, iface, parent);
    }
    static int CreateFromPlugInTemplate(CPlugInDialog* dlg, uint32_t templateId, const void* module, uint16_t language,
                                        uint32_t mode, wxWindow* parent) {
        return Ordinal<int (*)(CPlugInDialog*, uint32_t, const void*, uint16_t, uint32_t, wxWindow*)>(9)(
            dlg, templateId, module, language, mode, parent);
    }
    static int CreateWithMode(CPlugInDialog* dlg, uint32_t templateId, IPlugInterface* iface, uint32_t mode,
                              wxWindow* parent) {
        return Ordinal<int (*)(CPlugInDialog*, uint32_t, IPlugInterface*, uint32_t, wxWindow*)>(10)(dlg, templateId,
                                                                                                   iface, mode, parent);
    }
    static int CreateChildFrom(CPlugInDialog* dlg, uint32_t templateId, IPlugInterface* iface, wxWindow* parent) {
        return Ordinal<int (*)(CPlugInDialog*, uint32_t, IPlugInterface*, wxWindow*)>(11)(dlg, templateId, iface, parent);
    }
    // The bound interface's value; 0 without one.
    uint32_t GetInterfaceValue() const { return Ordinal<uint32_t (*)(const CPlugInDialog*)>(13)(this); }
    // 0 hidden, 1 shown, 255 not known yet.
    uint8_t IsShown() const { return Ordinal<uint8_t (*)(const CPlugInDialog*)>(15)(this); }
    static const PlugInRuntimeClass* GetBaseClass() { return Ordinal<const PlugInRuntimeClass* (*)()>(36)(); }
    // Message 0x0811 as the window receives it.
    int OnEnable(uintptr_t wParam, intptr_t lParam) {
        return Ordinal<int (*)(CPlugInDialog*, uintptr_t, intptr_t)>(25)(this, wParam, lParam);
    }

    // The window once created: a wxDialog, or a wxPanel for a child; null before.
    wxWindow* GetWindow() const { return window_; }
    // Runs a dialog prepared with a modal mode; -1 when none was prepared. The plug-in ends
    // it with EndModal on the window.
    int DoModal() {
        auto* dlg = dynamic_cast<wxDialog*>(window_);
        return dlg ? dlg->ShowModal() : -1;
    }
    // The window's message map (message 0x0811 and those the plug-in adds), as the program
    // keeps it.
    void* GetMessageMap() const { return Ordinal<void* (*)(const CPlugInDialog*)>(12)(this); }

    // The program's side of the dialog; the plug-in leaves these alone.
    wxWindow* window_ = nullptr;
    void* core_ = nullptr;
    uint32_t templateId_ = 0;
    wxWindow* parent_ = nullptr;
    IPlugInterface* interface_ = nullptr;
    uint8_t skin_ = 1;
    uint8_t visibility_ = 255;
    uint32_t backgroundMode_ = 0;
};

class IPlugInterface {
public:
    IPlugInterface() = default;
    virtual ~IPlugInterface() { Ordinal<void (*)(IPlugInterface*)>(3)(this); }
    IPlugInterface(const IPlugInterface&) = delete;
    IPlugInterface& operator=(const IPlugInterface&) = delete;

    virtual void SetLanguage(uint16_t language) { Ordinal<void (*)(IPlugInterface*, uint16_t)>(33)(this, language); }
    virtual void OnEvent1() { Ordinal<void (*)()>(31)(); }
    virtual void OnEvent4() { Ordinal<void (*)()>(32)(); }
    virtual void OnEvent8() { Ordinal<void (*)()>(34)(); }
    virtual void OnEvent2() { Ordinal<void (*)()>(35)(); }
    // The plug-in's own: its name, its start and its end.
    virtual std::u16string GetName() const = 0;
    virtual bool Initialize() = 0;
    virtual void Uninitialize() = 0;
    // Events 1, 2, 4 and 8 reach their handlers (1 is returned); any other event gives 0.
    virtual int DispatchEvent(uint32_t event, intptr_t arg1, intptr_t arg2) {
        return Ordinal<int (*)(IPlugInterface*, uint32_t, intptr_t, intptr_t)>(29)(this, event, arg1, arg2);
    }
    // The plug-in's own commands and state.
    virtual int OnCommand(uint32_t command, intptr_t arg) = 0;
    virtual int QueryState(uint32_t what) = 0;

    std::u16string strings[5];
    uint32_t backgroundMode = 0;  // copied into a bound dialog at its initialisation
    uint32_t eventMask = 0;
    uint32_t interfaceValue = 0;
    const void* module = nullptr;  // the plug-in's resource module (its dialog templates)
    uint16_t currentLanguage = 0;
    uint16_t defaultLanguage = 0;
    std::set<uint16_t> languages;
    std::vector<std::u16string> list;
    std::vector<uint8_t> buffer;
};

}  // namespace shell::plugin
