#pragma once
// The connection dialog's decisions as a user makes them, without its modal window, and the
// frame's shutdown and the wait for the frame to go, for the tests that drive the whole main
// window.
#include "mainwindow/frame_test_support.h"
#include "mainwindow/main_frame.h"

#include "entry/startup.h"
#include "dialogs/camera/camera_connection_logic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace frame_test {

// What the frame's run_connection_dialog does: lists the cameras of library `sdk` only (no
// other maker's library is loaded), chooses the one listed as `entry`, its first format and
// resolution, and connects. 0 when connected, 1 otherwise (as the dialog's Cancel).
inline int connect_in_dialog(UI__Orvantel_Capture* frame, std::shared_ptr<Orvantel::Connection_Prompts> prompts,
                             int sdk, const std::string& entry, std::unique_ptr<Orvantel::Cam_Processor>& slot,
                             int& monitor_class, bool& monitor_on)
{
    using namespace Orvantel;
    Camera_Connection_Options options;
    options.prompts = std::move(prompts);
    for (int s = 0; s < camera_sdk_count; ++s)
        if (s != sdk)
            options.factory.set_maker(s, nullptr);
    Camera_Connection_Logic logic(nullptr, slot, frame->settings, frame->get_advanced_config(), monitor_class,
                                  monitor_on, std::move(options));
    logic.start();
    const auto& cameras = logic.view().cameras;
    const auto at = std::find(cameras.begin(), cameras.end(), entry);
    if (at == cameras.end())
        return 1;
    logic.on_camera_chosen(int(at - cameras.begin()));
    logic.on_format_selected(0);
    logic.on_resolution_selected(0);
    return logic.on_connect() ? 0 : 1;
}

// The toolkit's turns, its idle time too (where a closed window is deleted), until the main
// window is gone; false when it is still there after `seconds`.
inline bool main_frame_closes(int seconds = 60)
{
    return window_test::pump_until(
        [] {
            wxTheApp->ProcessIdle();
            return main_frame == nullptr;
        },
        seconds);
}

// The program's shutdown without a restart, then the toolkit's turns until the frame is gone.
inline void shut_down(UI__Orvantel_Capture* frame)
{
    frame->shutdown_main_frame(false);
    main_frame_closes();
    EXPECT_EQ(main_frame, nullptr) << "the frame was destroyed";
}

} // namespace frame_test
