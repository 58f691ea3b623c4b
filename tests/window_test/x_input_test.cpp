// The window tests' keyboard reaches only the test's own windows: while another program's
// window holds the X server's focus, nothing is typed, and the test is told so.
#include "app/widgets/gui_test_support.h"
#include "window_test/window_test.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/textctrl.h>

#include <X11/Xlib.h>

::testing::Environment* const gui_environment = ::testing::AddGlobalTestEnvironment(new Orv_Test::Gui_Environment);

TEST(X_Input_Focus, NothingIsTypedWhileAnotherProgramsWindowHasTheFocus)
{
    ASSERT_TRUE(Orv_Test::Gui_Environment::started) << "no X display";
    auto* frame = new wxFrame(nullptr, wxID_ANY, "own", wxPoint(50, 50), wxSize(400, 200));
    auto* field = new wxTextCtrl(frame, wxID_ANY);
    frame->Show();
    window_test::pump_until([&] { return frame->IsShownOnScreen(); }, 20);
    field->SetFocus();

    // Another program: a connection of its own with a window that takes the keyboard focus, and
    // the pointer over it (the focus may follow the pointer).
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const Window sentinel = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1600, 1200, 0, 0, 0);
    XSelectInput(other, sentinel, KeyPressMask | KeyReleaseMask | ExposureMask);
    XMapRaised(other, sentinel);
    XEvent exposed;
    XWindowEvent(other, sentinel, ExposureMask, &exposed);
    window_test::X_Input typist;
    ASSERT_TRUE(typist.ready());
    typist.move(wxPoint(800, 600));
    // Once the toolkit has done all it had to (it gives its window the focus it was asked for).
    window_test::pump();
    XSetInputFocus(other, sentinel, RevertToParent, CurrentTime);
    XSync(other, False);
    EXPECT_NONFATAL_FAILURE(typist.type("PIN 4711"), "nothing was typed");
    XSync(other, False);
    XEvent key;
    EXPECT_FALSE(XCheckWindowEvent(other, sentinel, KeyPressMask | KeyReleaseMask, &key))
        << "a key reached the other program's window";
    EXPECT_EQ(field->GetValue(), "");

    XDestroyWindow(other, sentinel);
    XCloseDisplay(other);
    frame->Destroy();
    window_test::pump();
}
