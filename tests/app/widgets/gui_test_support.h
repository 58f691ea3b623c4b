#pragma once
// A toolkit application for GUI tests (under Xvfb), and a frame to build controls on; what the
// tests do to the windows and wait for is the window tests' own (window_test/window_test.h).
#include "window_test/window_test.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace Orv_Test {

class Gui_Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) return;
        static int argc = 1;
        static char name[] = "orv-gui-test";
        static char* argv[] = {name, nullptr};
        // A failed toolkit check is a test failure, never a dialog that waits for a click.
        wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                              const wxString& msg) {
            ADD_FAILURE() << "toolkit assertion " << cond.utf8_string() << " in " << func.utf8_string() << " at "
                          << file.utf8_string() << ":" << line << ": " << msg.utf8_string();
        });
        wxApp::SetInstance(new wxApp());
        started = wxEntryStart(argc, argv);
        if (started) {
            wxTheApp->CallOnInit();
            wxInitAllImageHandlers();
            // The program's windows always run under its main loop. Without an active loop a
            // progress window makes a loop of its own and deletes it with itself, so a window
            // closed by an event that loop delivers (pump() yields through it) pulls the loop
            // out from under its own Yield.
            loop = new wxGUIEventLoop;
            wxEventLoopBase::SetActive(loop);
        }
    }
    void TearDown() override
    {
        if (!started) return;
        wxEventLoopBase::SetActive(nullptr);
        delete loop;
        loop = nullptr;
        wxTheApp->OnExit();
        wxEntryCleanup();
    }
    static bool started;
    static inline wxEventLoopBase* loop = nullptr;
};
inline bool Gui_Environment::started = false;

#define ORV_REQUIRE_DISPLAY()                                                                        \
    do {                                                                                             \
        if (!::Orv_Test::Gui_Environment::started) GTEST_FAIL() << "no X display (run through ctest)";  \
    } while (0)

// A top-level frame for building controls on; destroyed with the fixture.
class Frame_Fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Gui_Environment::started) GTEST_FAIL() << "no X display (run through ctest)";
        frame = new wxFrame(nullptr, wxID_ANY, "test", wxPoint(50, 50), wxSize(800, 600));
    }
    void TearDown() override
    {
        if (frame) frame->Destroy();
        if (Gui_Environment::started) window_test::pump();
    }
    wxFrame* frame = nullptr;
};

} // namespace Orv_Test

// Each GUI test binary uses this main: the toolkit is started once for all its tests.
#define ORV_GUI_TEST_MAIN()                                                \
    int main(int argc, char** argv)                                        \
    {                                                                      \
        ::testing::InitGoogleTest(&argc, argv);                            \
        ::testing::AddGlobalTestEnvironment(new ::Orv_Test::Gui_Environment); \
        return RUN_ALL_TESTS();                                            \
    }
