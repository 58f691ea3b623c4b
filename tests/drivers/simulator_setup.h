#pragma once
// The simulated camera opened on a folder of sample frames at its first format and size, as
// the connection dialog leaves it, and its engine streaming with the program's writers.
#include "app/capture_state.h"
#include "preview/engine_services_default.h"
#include "camera/video_engine.h"
#include "drivers/cam_simulator.h"

#include <string>
#include <thread>

namespace Orvantel::Testing {

inline void open_simulator(cam_Simulator& sim, Capture_State& state, const std::string& source, int exposure)
{
    sim.set_capture_state(&state);
    sim.set_folder(source);
    sim.open_camera(0);
    sim.list_pixel_formats();
    sim.list_resolutions();
    sim.set_pixel_format(0);
    const auto [w, h] = sim.get_resolution_at(0);
    sim.set_resolution(w, h, 1);
    sim.set_exposure(exposure);
}

using Capture_Log_Maker = decltype(Engine_Services::make_capture_log);

// The program's writers and capture log (nothing else of the window's); the log `make_log`
// makes in place of the program's where one is given.
inline Engine_Services program_writers(Capture_State& state, Capture_Log_Maker make_log = {})
{
    Engine_Services all = default_engine_services_core(nullptr, &state);
    Engine_Services services;
    services.make_writer = all.make_writer;
    services.make_capture_log = make_log ? std::move(make_log) : all.make_capture_log;
    return services;
}

// The engine with the program's writers and capture log, streaming on its thread.
inline std::thread start_engine(Video_Engine& engine, Capture_State& state)
{
    engine.set_services(program_writers(state));
    engine.setup(nullptr);
    state.stream_active = true;
    return std::thread(&Video_Engine::video_engine_thread_main, &engine);
}

} // namespace Orvantel::Testing
