#include "shell/app/reader_message_box.h"

#include "ecg/data_reader.h"
#include "shell/ui/main_frame.h"
#include "ui/app_message_box.h"

namespace shell::app {

namespace {
// The reader's boxes name no caption of their own: they carry the program's name.
constexpr char16_t kCaption[] = u"Cardovex";
}  // namespace

void InstallReaderMessageBox() {
    ecgdata::SetReaderMessageSink(
        [](const std::u16string& text) { ui::AppMessageBox(CMainFrame::Get(), text, kCaption, ui::MB_OK); });
}

void RemoveReaderMessageBox() { ecgdata::SetReaderMessageSink(nullptr); }

}  // namespace shell::app
