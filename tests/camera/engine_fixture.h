/*
 * Builds an engine whose outside contacts all lead back into one test's members: the test steers
 * it through `state` and reads the outcome from `sink`, `writers`, `preview` and `capture_log`.
 * make() attaches camera, notices and services before it calls setup(). run() then drives the
 * capture loop on a second thread and returns only after joining it.
 */
#pragma once
// The capture engine's test fixture: an engine of any family on the scripted camera, with
// recording notices, writers, preview and capture log, a manual clock, and a run of the capture
// thread until a number of frames.
#include "app/capture_state.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "camera/answer_queue.h"
#include "camera/calibration_engine.h"
#include "camera/family_engines.h"
#include "camera/frame_integrator.h"
#include "camera/loop_gaps.h"
#include "camera/motion_settings.h"
#include "engine_fakes.h"
#include "fake_camera.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace Orvantel::Testing {

namespace fs = std::filesystem;

struct Engine_Fixture : ::testing::Test {
    Capture_State state;
    Main_Settings settings;
    Recording_Sink sink;
    Writer_Log writers;
    Manual_Clock clock;
    // Borrowed, like `capture_log`: null until the factory in services() runs, owned by whoever
    // called that factory, and overwritten when a later engine asks for its own.
    Fake_Preview* preview = nullptr;
    Fake_Capture_Log* capture_log = nullptr;
    Answer_Queue answers;
    fs::path folder;

    void SetUp() override
    {
        // Process id and test name together keep tests running in parallel out of each other's
        // files.
        folder = fs::temp_directory_path() / ("orv_engine_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears leftovers but creates nothing, so a folder found after a run was made during that
        // run.
        fs::remove_all(folder);
        settings.Filename_Parameters.path = folder.string();
        state.output_format = Ids::output_ser;
    }
    void TearDown() override { fs::remove_all(folder); }

    Engine_Services services(bool manual_clock = true)
    {
        Engine_Services s;
        s.make_preview = [this](const Preview_Request&, wxGLCanvas*) {
            auto p = std::make_unique<Fake_Preview>();
            p->state = &state;
            preview = p.get();
            return std::unique_ptr<Preview_Port>(std::move(p));
        };
        s.make_capture_log = [this](Capture_State*, Main_Settings*, Cam_Processor*, void*) {
            auto l = std::make_unique<Fake_Capture_Log>();
            capture_log = l.get();
            return std::unique_ptr<Capture_Log_Port>(std::move(l));
        };
        s.make_writer = recording_factory(writers);
        s.clock = manual_clock ? static_cast<Engine_Clock*>(&clock) : &system_engine_clock();
        return s;
    }

    template <typename Engine>
    std::unique_ptr<Engine> make(Fake_Camera& cam, bool manual_clock = true)
    {
        cam.set_capture_state(&state);
        cam.set_event_handler(&sink);
        std::unique_ptr<Engine> engine;
        // The simulator engine's constructor takes no answer queue.
        if constexpr (std::is_same_v<Engine, simulator_Engine>)
            engine = std::make_unique<Engine>(&sink, &settings, &state, &cam, nullptr);
        else
            engine = std::make_unique<Engine>(&sink, &settings, &state, &cam, nullptr, &answers);
        engine->set_services(services(manual_clock));
        engine->set_event_handler(&sink);
        engine->setup(nullptr);
        return engine;
    }

    // Runs the capture thread until `stop_after` frame-time notices arrived, then stops it.
    void run(Video_Engine& engine, Fake_Camera& cam, int stop_after)
    {
        // Stop exactly after the wanted number of frames, like the main window clearing the flag.
        auto user = sink.on_notice;
        // Shared because copying a std::function copies its captures; each copy must advance the
        // same count.
        auto frames = std::make_shared<int>(0);
        sink.on_notice = [this, user, frames, stop_after](const Notice& n) {
            if (user)
                user(n);
            // Runs on the sender's thread, so with stop_after 4 the flag is already down when the
            // sender returns from its fourth notice.
            if (n.id == Ids::msg_frame_time && ++*frames >= stop_after)
                state.stream_active = false;
        };
        state.stream_active = true;
        std::thread thread([&] { engine.video_engine_thread_main(); });
        // The end and failure notices cut the wait short when the thread quits before reaching the
        // count.
        sink.wait_for([&] {
            return sink.count(Ids::msg_frame_time) >= stop_after || sink.count(Ids::msg_thread_ended) > 0 ||
                   sink.count(Ids::msg_init_failed) > 0;
        });
        // Needed when the wait ended without the hook firing; a loop still streaming would block
        // the join.
        state.stream_active = false;
        cam.end_camera_loop(1);
        thread.join();
        // Restored only after the join, since the sink calls on_notice without holding its lock.
        sink.on_notice = user;
    }

    int end_code()
    {
        auto ended = sink.with_id(Ids::msg_thread_ended);
        // With no end notice, 12345 makes a test expecting code 0 fail.
        return ended.empty() ? 12345 : ended.back().value;
    }
};


} // namespace Orvantel::Testing
