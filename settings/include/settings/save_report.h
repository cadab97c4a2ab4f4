// Saves of the settings files and what happens when one fails. The settings have no
// windows: the window layer installs a report that shows the message; tests install fakes.
#pragma once

#include <string>
#include <string_view>

#include "core/xml/xml_lite_doc.h"

inline constexpr uint32_t kStrSettingsSaveFailed = 4970;  // "%s" = the file

class ISettingsSaveReport {
public:
    virtual ~ISettingsSaveReport() = default;
    // Tells the user; `message` is the full text in the current language.
    virtual void ShowSaveFailure(const std::u16string& message) = 0;
};

// The report the next failures go to (none: they are only logged). Not owned.
void SetSettingsSaveReport(ISettingsSaveReport* report);

// Takes the outcome of a save of the settings file `path` and gives it back. A failure is
// logged every time and shown once: the user hears of it at the first failure, not again at
// every later save that fails too, and again only after a save has succeeded in between.
bool NoteSettingsSave(bool saved, std::u16string_view path);

// Saves a settings document (typed) to `path`, with NoteSettingsSave.
bool SaveSettingsDocument(XmlLiteDoc& doc, std::u16string_view path);
