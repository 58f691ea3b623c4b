#pragma once
// What the road tests on the real main window share: a fresh settings folder, the program's log
// captured (shown with the message boxes when the test fails), the main window with a stand-in
// camera connected through the connection dialog's decisions as the user makes them, and the
// user's clicks and drags.
#include "mainwindow/frame_connection.h"
#include "mainwindow/frame_test_app.h"
#include "mainwindow/frame_test_support.h"
#include "mainwindow/main_frame.h"

#include "app/message_service.h"
#include "app/widgets/preview_canvas.h"
#include "app/wx_text.h"
#include "dialogs/camera/camera_connection_logic.h"
#include "dialogs/camera/camera_sdk.h"
#include "drivers/cam_simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace frame_test {

class Road_Fixture : public ::testing::Test {
protected:
    // The main window's title and the log file's name differ from one road to the next.
    Road_Fixture(std::string window_title, std::string log_name)
        : title(std::move(window_title)), log_name(std::move(log_name)) {}

    void SetUp() override
    {
        std::filesystem::remove_all(home() + "/.Orvantel");
        log_path = home() + "/" + log_name;
        capture.start(log_path);
    }
    void TearDown() override
    {
        if (frame)
            stop();
        capture.stop();
        ::unsetenv("ORV_SIM_CAMERAS");
        if (HasFailure()) {
            std::printf("%s\n", read_file(log_path).c_str());
            for (const auto& r : boxes->requests())
                std::printf("box %s: %s\n", r.title.c_str(), r.text.c_str());
        }
    }
    size_t count(const std::string& text) const { return occurrences(capture.text(), text); }

    // The main window with a stand-in camera connected and streaming: the simulated camera, or
    // the camera of `sdk` whose list entry is `entry` (its first format and resolution).
    void start(int sdk = Orvantel::sdk_simulator,
               const std::string& entry = "Orv Camera Simulator ( Simulated Camera )")
    {
        frame = new UI__Orvantel_Capture(Orvantel::to_wx(title));
        main_frame = frame;
        ASSERT_TRUE(show(frame));
        frame->SetSize(1500, 1100);
        window_test::pump(std::chrono::milliseconds(150));
        // The new size can give the preview a new window on a loaded display: it is there, as
        // for a user, before the camera is connected.
        ASSERT_TRUE(window_test::pump_until([this] { return canvases_realised(frame); }, 60));
        Orvantel::message_show_flags().show[13] = false;
        frame->run_connection_dialog = [this, sdk, entry](std::unique_ptr<Orvantel::Cam_Processor>& slot,
                                                          int& monitor_class, bool& monitor_on) {
            const int result = connect_in_dialog(frame, prompts, sdk, entry, slot, monitor_class, monitor_on);
            monitor_on = false;
            return result;
        };
        frame->connect_camera();
        ASSERT_NE(frame->current_camera(), nullptr);
        ASSERT_TRUE(window_test::pump_until([&] { return frame->capture_state.streaming_started.load(); }));
    }
    void stop()
    {
        shut_down(frame);
        frame = nullptr;
    }

    // Clicks a button of the main window or of a dialog, as the mouse does.
    static void click(wxWindow* parent, int id)
    {
        wxWindow* button = parent->FindWindow(id);
        ASSERT_NE(button, nullptr) << id;
        ASSERT_TRUE(window_test::pump_until([&] { return button->IsEnabled(); })) << id << " is enabled";
        window_test::click(button);
    }

    // A left-button drag on the preview canvas, from (x1, y1) to (x2, y2) in canvas pixels.
    void drag_on_preview(int x1, int y1, int x2, int y2)
    {
        qzPreviewGL* canvas = window_test::find_child<qzPreviewGL>(frame);
        ASSERT_NE(canvas, nullptr);
        window_test::mouse_drag(canvas, wxPoint(x1, y1), wxPoint(x2, y2));
    }

    // The simulated camera's folder prompt answered with the built-in sample frames.
    struct Sample_Folder_Prompts : Orvantel::Connection_Prompts {
        std::optional<std::string> simulator_folder(const std::string& start_folder) override
        {
            return start_folder.empty() ? Orvantel::cam_Simulator::built_in_sample_folder("mono", ORV_BIN_DIR)
                                        : start_folder;
        }
    };

    const std::string title, log_name;
    UI__Orvantel_Capture* frame = nullptr;
    std::shared_ptr<Sample_Folder_Prompts> prompts = std::make_shared<Sample_Folder_Prompts>();
    std::shared_ptr<Answering_Service> boxes = std::make_shared<Answering_Service>();
    Orvantel::Scoped_Message_Service scoped{boxes};
    std::string log_path;
    Log_Capture capture;
};

} // namespace frame_test
