#include <gtest/gtest.h>

#include "shell/ui/main_frame.h"

TEST(MainFrame, IsTheProcessMainFrameWhileItLives) {
    EXPECT_EQ(shell::CMainFrame::Get(), nullptr);
    {
        shell::CMainFrame frame;
        EXPECT_EQ(shell::CMainFrame::Get(), &frame);
    }
    EXPECT_EQ(shell::CMainFrame::Get(), nullptr);
}
