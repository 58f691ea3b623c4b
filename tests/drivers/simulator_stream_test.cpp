// The simulated camera streamed by its capture engine with nothing but a counting handler
// behind it: the notices the main window's connection monitor lives on, and a stopped
// camera that must leave the loop waiting, not spinning.
#include "drivers/cam_simulator.h"

#include "app/capture_state.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "camera/engine_ports.h"
#include "camera/family_engines.h"
#include "drivers/sample_frames/sample_frames.h"
#include "test_folder.h"

#include <gtest/gtest.h>
#include <wx/event.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace Orvantel;
using Orvantel::Testing::Test_Folder;

namespace {

// Counts the notices the engine sends, queued or delivered at once, on the sender's thread.
class Counting_Handler : public wxEvtHandler {
public:
    void QueueEvent(wxEvent* event) override
    {
        count(event->GetId());
        delete event;
    }
    bool ProcessEvent(wxEvent& event) override
    {
        count(event.GetId());
        return true;
    }
    int of(int id) const
    {
        if (id == Ids::msg_frame_time)
            return frame_time.load();
        if (id == Ids::msg_frame_done)
            return frame_done.load();
        return -1;
    }
    int all() const { return total.load(); }

private:
    void count(int id)
    {
        ++total;
        if (id == Ids::msg_frame_time)
            ++frame_time;
        else if (id == Ids::msg_frame_done)
            ++frame_done;
    }
    std::atomic<int> total{0}, frame_time{0}, frame_done{0};
};

class Counting_Simulator : public cam_Simulator {
public:
    void get_frame_16(uint16_t* destination) override
    {
        ++reads;
        cam_Simulator::get_frame_16(destination);
    }
    std::atomic<int> reads{0};
};

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The simulator opened as the connection dialog opens it, streamed by its engine.
struct Simulator_Stream {
    Test_Folder folder{"sim-stream"};
    Capture_State state;
    Main_Settings settings;
    Counting_Handler main;
    Counting_Simulator sim;
    std::unique_ptr<simulator_Engine> engine;
    std::thread capture;

    explicit Simulator_Stream(bool notice_pump)
    {
        for (int i = 0; i < 3; ++i) {
            Samples::Fixture fx;
            fx.index = i;
            Samples::write_fixture(folder / ("frame_" + std::to_string(i) + ".fits"), fx);
        }
        sim.set_capture_state(&state);
        sim.set_folder(folder.path().string());
        sim.open_camera(0);
        sim.list_pixel_formats();
        sim.list_resolutions();
        sim.set_pixel_format(0);
        const auto [w, h] = sim.get_resolution_at(0);
        sim.set_resolution(w, h, 1);
        sim.set_exposure(2);
        engine = std::make_unique<simulator_Engine>(&main, &settings, &state, &sim, nullptr);
        Engine_Services services;
        services.notice_pump = notice_pump;
        engine->set_services(std::move(services));
        engine->setup(nullptr);
        state.stream_active = true;
        capture = std::thread(&Video_Engine::video_engine_thread_main, engine.get());
    }
    void end()
    {
        state.stream_active = false;
        sim.end_camera_loop(1);
        if (capture.joinable())
            capture.join();
    }
    ~Simulator_Stream()
    {
        end();
        engine.reset();
    }
};

} // namespace

// The connection monitor is armed again by every frame-done notice: the simulator's stream
// sends it with each frame time, as the other camera families do, with and without the
// notice thread.
TEST(SimulatorStream, EveryFrameIsReportedDone)
{
    for (bool pump : {false, true}) {
        SCOPED_TRACE(pump ? "notice thread" : "capture thread");
        Simulator_Stream stream(pump);
        ASSERT_TRUE(wait_until([&] { return stream.main.of(Ids::msg_frame_done) >= 5; }));
        stream.end();
        EXPECT_EQ(stream.main.of(Ids::msg_frame_done), stream.main.of(Ids::msg_frame_time));
    }
}

// Stopped until the next exposure is set, the camera has no frame to give: the loop waits
// between reads and sends nothing, then streams again once an exposure is set.
TEST(SimulatorStream, AStoppedCameraLeavesTheLoopWaiting)
{
    Simulator_Stream stream(false);
    Counting_Simulator& sim = stream.sim;
    Counting_Handler& main = stream.main;
    ASSERT_TRUE(wait_until([&] { return main.of(Ids::msg_frame_time) >= 3; }));
    sim.cancel_exposure(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));   // the read under way ends
    const int reads_before = sim.reads.load();
    const int notices_before = main.all();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A spinning loop makes thousands of reads here, and sends a notice pair for each;
    // waiting 10 ms between reads makes about 30.
    EXPECT_LE(sim.reads.load() - reads_before, 150);
    EXPECT_GE(sim.reads.load() - reads_before, 1) << "the loop still asks";
    EXPECT_LE(main.all() - notices_before, 2);

    sim.set_exposure(2);
    const int frames_before = main.of(Ids::msg_frame_time);
    EXPECT_TRUE(wait_until([&] { return main.of(Ids::msg_frame_time) >= frames_before + 3; }));
}
