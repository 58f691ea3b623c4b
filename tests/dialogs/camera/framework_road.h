#pragma once
// The framework road of the connection dialog as a user takes it on the real main window:
// a script of steps, each run once what it needs is on the screen, and the connection itself.
#include "mainwindow/main_frame.h"

#include "app/widgets/busy_wait.h"
#include "dialogs/camera/camera_connection_logic.h"
#include "dialogs/camera/ui_camera_connection.h"
#include "servers/ui_server_connect.h"
#include "window_test/window_test.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace framework_road {

using namespace Orvantel;
using window_test::click;
using window_test::items;
using window_test::choose;

template <class T>
inline T* open_modal()
{
    return window_test::top_level<T>(window_test::Top_Level::modal);
}

inline bool busy_box_open() { return window_test::shown_named(busy_window_name) != nullptr; }

// What the user does, step by step, each once what it needs is on the screen. A timer looks,
// and hands the step to the event loop to run: the timer's own callback must return, or it
// would not come again inside the modal loop the step opens (the next step acts there).
// A step that is not ready after a minute and a half is given up: the open dialogs are
// cancelled, innermost first, so that the test ends with what it waited for, not a time-out.
class User_Script {
public:
    struct Step {
        std::string what;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    explicit User_Script(std::vector<Step> s) : steps(std::move(s))
    {
        timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { tick(); });
        timer.Start(20);
    }
    ~User_Script() { timer.Stop(); }
    bool finished() const { return next == steps.size(); }
    std::string waiting_for() const { return finished() ? "nothing" : steps[next].what; }

private:
    void tick()
    {
        const auto now = std::chrono::steady_clock::now();
        if (gave_up) {
            if (wxDialog* innermost = window_test::innermost_modal())
                innermost->EndModal(wxID_CANCEL);
            return;
        }
        if (finished())
            return;
        if (!steps[next].ready()) {
            if (now - step_since > std::chrono::seconds(90))
                gave_up = true;
            return;
        }
        const size_t step = next++;
        step_since = now;
        wxTheApp->CallAfter([this, step] { steps[step].act(); });
    }
    std::vector<Step> steps;
    size_t next = 0;
    bool gave_up = false;
    std::chrono::steady_clock::time_point step_since = std::chrono::steady_clock::now();
    wxTimer timer;
};

// Setup in the connection dialog, and the server-connect dialog filled in with 127.0.0.1,
// `port` and 16 bits, then Connect.
inline std::vector<User_Script::Step> server_setup_steps(int port)
{
    return {
        {"the Setup button",
         [] {
             auto* d = open_modal<UI__Camera_Connection>();
             return d && d->setup_button()->IsShown() && !busy_box_open();
         },
         [] { click(open_modal<UI__Camera_Connection>()->setup_button()); }},
        {"the server-connect dialog", [] { return open_modal<UI_Device_Connect>() != nullptr; },
         [port] {
             auto* d = open_modal<UI_Device_Connect>();
             d->host_field()->ChangeValue("127.0.0.1");
             d->port_field()->ChangeValue(std::to_string(port));
             d->bit_depth_choice()->SetSelection(3);
             click(d->connect_button());
         }},
    };
}

// One script of several lists of steps, in their order.
inline std::vector<User_Script::Step> joined(std::vector<std::vector<User_Script::Step>> parts)
{
    std::vector<User_Script::Step> all;
    for (auto& part : parts)
        all.insert(all.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    return all;
}

// Connect Camera, and the dialogs as the user fills them in: the framework, Setup with the
// server's host and port, the camera `entry`, its first format and resolution, Connect.
inline void connect_through_the_dialog(UI__Orvantel_Capture* frame, int framework, int port, const std::string& entry)
{
    std::vector<User_Script::Step> framework_step = {
        {"the connection dialog", [] { return open_modal<UI__Camera_Connection>() != nullptr; },
         [framework] {
             wxChoice* choice = open_modal<UI__Camera_Connection>()->framework_choice();
             EXPECT_EQ(choice->GetSelection(), framework) << "the framework of the last session";
             if (choice->GetSelection() != framework)
                 choose(choice, framework);
         }}};
    std::vector<User_Script::Step> camera_steps = {
        {"the server's camera in the list",
         [entry] {
             auto* d = open_modal<UI__Camera_Connection>();
             if (!d || open_modal<UI_Device_Connect>() || busy_box_open())
                 return false;
             const auto cameras = items(d->camera_choice());
             return std::find(cameras.begin(), cameras.end(), entry) != cameras.end();
         },
         [entry] {
             auto* d = open_modal<UI__Camera_Connection>();
             const auto cameras = items(d->camera_choice());
             choose(d->camera_choice(), int(std::find(cameras.begin(), cameras.end(), entry) - cameras.begin()));
         }},
        {"the camera's formats",
         [] {
             auto* d = open_modal<UI__Camera_Connection>();
             return d && !busy_box_open() && d->format_choice()->GetCount() > 0 &&
                    d->format_choice()->GetString(0) != connecting_text;
         },
         [] { choose(open_modal<UI__Camera_Connection>()->format_choice(), 0); }},
        {"a resolution", [] { return open_modal<UI__Camera_Connection>()->resolution_choice()->GetCount() > 0; },
         [] { choose(open_modal<UI__Camera_Connection>()->resolution_choice(), 0); }},
        {"Connect enabled", [] { return open_modal<UI__Camera_Connection>()->connect_button()->IsEnabled(); },
         [] { click(open_modal<UI__Camera_Connection>()->connect_button()); }},
    };
    User_Script script(joined({std::move(framework_step), server_setup_steps(port), std::move(camera_steps)}));
    wxCommandEvent connect(wxEVT_BUTTON, 12042);
    frame->GetEventHandler()->ProcessEvent(connect);   // returns once the dialog has closed
    EXPECT_TRUE(script.finished()) << "the user was still waiting for " << script.waiting_for();
}

} // namespace framework_road
