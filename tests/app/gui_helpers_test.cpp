/*
 * Tests the font and window-size helpers on a running toolkit, which a global test environment
 * starts once if DISPLAY is set and shuts down at the end. Tests read gui_started and skip when
 * the start did not happen or failed.
 */
#include "app/gui_helpers.h"
#include "app/program_values.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/panel.h>

#include <cstdlib>

namespace {

bool gui_started = false;

class Gui_Environment : public testing::Environment {
public:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            return;
        // Static, so the arguments remain valid after SetUp() returns.
        static int argc = 1;
        static char name[] = "gui_helpers_test";
        static char* argv[] = {name, nullptr};
        // Must precede wxEntryStart, which then uses this object; wx deletes it during cleanup.
        wxApp::SetInstance(new wxApp);
        gui_started = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
    }
    void TearDown() override
    {
        if (gui_started)
            wxEntryCleanup();
    }
};

// Registered during static initialisation, before the tests run; googletest owns the object.
[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new Gui_Environment);

} // namespace

TEST(GuiHelpers, FontsCarryTheSizeAddition)
{
    if (!gui_started)
        GTEST_SKIP() << "needs an X display";
    font_size_addition = 3;
    // 8 plus the addition of 3 gives 11.
    const wxFont font = Orvantel::make_font(8, wxFONTFAMILY_MODERN);
    EXPECT_EQ(font.GetPointSize(), 11);
    EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_NORMAL);
    EXPECT_FALSE(font.GetUnderlined());
    // The addition is global and would otherwise leak into later tests.
    font_size_addition = 0;
    EXPECT_EQ(Orvantel::make_font(10, wxFONTFAMILY_SWISS).GetPointSize(), 10);
}

TEST(GuiHelpers, EqualiseTakesTheLargestWidthAndHeight)
{
    if (!gui_started)
        GTEST_SKIP() << "needs an X display";
    auto* frame = new wxFrame(nullptr, wxID_ANY, "sizes");
    wxWindow* windows[3] = {new wxPanel(frame, wxID_ANY, wxDefaultPosition, wxSize(40, 10)),
                            new wxPanel(frame, wxID_ANY, wxDefaultPosition, wxSize(20, 30)),
                            new wxPanel(frame, wxID_ANY, wxDefaultPosition, wxSize(25, 25))};
    // Width 40 comes from the first panel and height 30 from the second.
    Orvantel::equalise_window_sizes(windows, 3);
    for (wxWindow* w : windows)
        EXPECT_EQ(w->GetMinSize(), wxSize(40, 30));
    Orvantel::equalise_window_sizes(windows, 0);   // nothing to do
    frame->Destroy();
}
