// What the card windows need of the program around them: the settings, the data interface
// (GDT), the record list that takes new records, and the record view's refresh and
// operation log. The program installs them once; tests install their own.
#pragma once

#include <wx/bitmap.h>
#include <wx/window.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "card/acquisition_plan.h"
#include "settings/program_settings.h"

class CHolterRecordManager;
struct RecordInfo;
struct GdtSettings;

namespace card::ui {

struct CardWindowServices {
    ProgramSettings* settings = nullptr;
    // The GDT settings in use and whether the interface is switched on.
    const GdtSettings* gdt = nullptr;
    bool gdtEnabled = false;
    // The main record list; the acquisition saves its records through it.
    CHolterRecordManager* records = nullptr;
    // The records an acquisition made (their ".rif" paths) listed at once, as a save lists its
    // record; then the record folder read again.
    std::function<void(const std::vector<std::u16string>& rifPaths)> listRecords;
    std::function<void()> refreshRecordList;
    // Operation-log row: event id, the record or none, and the text when there is no record.
    std::function<void(int eventId, const RecordInfo* record, const std::u16string& text)> logRecordEvent;
    // The record-split lengths the main frame copied from the settings; none: not set.
    const SplitSettings* split = nullptr;
};

void SetCardWindowServices(const CardWindowServices& services);
const CardWindowServices& GetCardWindowServices();

// The list combos of the card windows as the settings' list helpers see them.
class ListComboAdapter : public IListComboBox {
public:
    explicit ListComboAdapter(wxWindow* combo) : combo_(combo) {}
    void SetRedraw(bool on) override;
    void ResetContent() override;
    int AddString(const std::u16string& text) override;
    int FindStringExact(int start, const std::u16string& text) const override;
    void SetCurSel(int index) override;
    int GetCurSel() const override;

private:
    wxWindow* combo_;
};

// Icon `id` of the built-in resources at `size` pixels; invalid when it is missing.
wxBitmap IconBitmap(uint16_t id, int size);

// Texts of the toolkit's windows as the program's strings.
std::u16string WindowText(const wxWindow* window);
void SetWindowText(wxWindow* window, const std::u16string& text);
// The text of an edit or combo, the selection of a list and its change, with no window
// doing nothing.
int Selection(const wxWindow* window);
void SetSelection(wxWindow* window, int index);
bool IsChecked(const wxWindow* window);
void SetChecked(wxWindow* window, bool on);

}  // namespace card::ui
