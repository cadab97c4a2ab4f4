// A frame with a panel for report-control tests, mouse events sent straight to a window, and
// pixels of what a window draws.
#pragma once

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "kit/report_control.h"
#include "kit/testing/wx_test.h"

namespace ui::wintest {

class ReportWindows : public ::testing::Test {
protected:
    void SetUp() override {
        frame_ = new wxFrame(nullptr, wxID_ANY, "report", wxPoint(30, 30), wxSize(600, 420));
        panel_ = new wxPanel(frame_, wxID_ANY);
        frame_->Show();
        kit::wxtest::PumpUntil([&] { return panel_->IsShownOnScreen(); });
    }
    void TearDown() override { frame_->Destroy(); }

    static void Mouse(wxWindow* w, wxEventType type, wxPoint p, bool ctrl = false) {
        wxMouseEvent e(type);
        e.SetPosition(p);
        e.SetControlDown(ctrl);
        e.SetEventObject(w);
        w->ProcessWindowEvent(e);
    }
    static void Key(wxWindow* w, int code) {
        wxKeyEvent e(wxEVT_KEY_DOWN);
        e.m_keyCode = code;
        e.SetEventObject(w);
        w->ProcessWindowEvent(e);
    }
    // What `draw` paints on a bitmap of `size`.
    static wxImage Render(const wxSize& size, const std::function<void(wxDC&)>& draw) {
        wxBitmap bmp(size.x, size.y, 24);
        {
            wxMemoryDC dc(bmp);
            draw(dc);
        }
        return bmp.ConvertToImage();
    }
    // 0xRRGGBB of a pixel, or of a colour, for readable failures.
    static uint32_t Pixel(const wxImage& img, int x, int y) {
        return (uint32_t(img.GetRed(x, y)) << 16) | (uint32_t(img.GetGreen(x, y)) << 8) | img.GetBlue(x, y);
    }
    static uint32_t Rgb(const wxColour& c) { return (uint32_t(c.Red()) << 16) | (uint32_t(c.Green()) << 8) | c.Blue(); }
    // Saves an image in build/<kind>/screenshots, beside the tests folder of the binary.
    static void SaveScreenshot(const wxImage& img, const std::string& name) {
        const auto dir = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "screenshots";
        std::filesystem::create_directories(dir);
        img.SaveFile((dir / name).string(), wxBITMAP_TYPE_PNG);
    }

    static std::unique_ptr<kit::ReportRecord> TextRecord(std::initializer_list<std::u16string> texts) {
        auto r = std::make_unique<kit::ReportRecord>();
        for (const auto& t : texts) r->AddItem(std::make_unique<kit::ReportRecordItemText>(t));
        return r;
    }

    wxFrame* frame_ = nullptr;
    wxPanel* panel_ = nullptr;
};

}  // namespace ui::wintest
