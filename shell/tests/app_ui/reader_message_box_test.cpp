// The sample-data reader's messages reach the user through the program's message box, also
// those it gave before the box was installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ecg/data_reader.h"
#include "kit/testing/wx_test.h"
#include "shell/app/reader_message_box.h"
#include "ui/app_message_box.h"
#include "ui/language.h"

namespace {

TEST(ReaderMessageBox, WhatTheReaderSaidBeforeAndAfterIsShownInOrder) {
    ui::EnsureBuiltinResources();
    ecgdata::SetReaderMessageSink([](const std::u16string&) {});  // nothing of earlier tests
    // With the program's box removed, the message given next has nowhere to go and is held until
    // the box is installed.
    shell::app::RemoveReaderMessageBox();
    ecgdata::ShowReaderMessage(u"Reserve Address Fail!");

    struct Seen {
        std::u16string text;
        std::vector<int32_t> buttons;
    };
    std::vector<Seen> seen;
    kit::wxtest::ModalAnswerer answers;
    // One answer is queued for each of the two boxes expected. The third message comes after the
    // removal, so it must add nothing to `seen`.
    for (int i = 0; i < 2; ++i)
        answers.Then([&](wxDialog* d) {
            // A dialog of another class is answered but not recorded, so the size checks below
            // would fail.
            auto* box = dynamic_cast<ui::CAppMessageBoxDlg*>(d);
            if (box) seen.push_back({box->Text(), box->Buttons()});
            return ui::IDOK;
        });
    shell::app::InstallReaderMessageBox();
    ASSERT_EQ(seen.size(), 1u) << "the held message is shown as the box is installed";
    ecgdata::ShowReaderMessage(u"Free VirtualMemory Fail!");
    shell::app::RemoveReaderMessageBox();
    ecgdata::ShowReaderMessage(u"held again");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, u"Reserve Address Fail!");
    EXPECT_EQ(seen[1].text, u"Free VirtualMemory Fail!");
    for (const Seen& s : seen) EXPECT_EQ(s.buttons, std::vector<int32_t>{ui::IDOK});
    // The discarding sink takes the message still held, so that it does not reach a later test;
    // null then leaves no sink set.
    ecgdata::SetReaderMessageSink([](const std::u16string&) {});
    ecgdata::SetReaderMessageSink(nullptr);
}

}  // namespace
