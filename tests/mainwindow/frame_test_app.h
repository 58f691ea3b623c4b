#pragma once
// The toolkit for a test binary that builds main frames: started once before the first test
// (X told first that several threads draw), cleaned up after the last. Include once per binary.
#include "entry/startup.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/init.h>

#include <X11/Xlib.h>

namespace frame_test {

inline const int x_threads_ready = XInitThreads();

class Test_App : public Orvantel_Startup {
public:
    bool OnInit() override { return true; }
    int OnExit() override { return 0; }
};

class Gui_Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        (void)x_threads_ready;
        wxApp::SetInstance(new Test_App());
        static int argc = 1;
        static char name[] = "mainwindow_test";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(wxEntryStart(argc, argv));
        ASSERT_TRUE(wxTheApp->CallOnInit());
    }
    void TearDown() override { wxEntryCleanup(); }
};

inline const auto* const environment = ::testing::AddGlobalTestEnvironment(new Gui_Environment);

} // namespace frame_test
