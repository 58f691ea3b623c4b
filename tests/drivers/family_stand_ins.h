#pragma once
// Every camera family's stand-in, opened as the connection dialog opens it, and a run of the
// family's own engine with the program's writers: what the tests that take each family in
// turn through one run share.
#include "capture_run.h"
#include "simulator_setup.h"
#include "test_folder.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/orv_ids.h"
#include "camera/family_engines.h"
#include "camera/video_engine.h"
#include "dialogs/camera/camera_sdk.h"
#include "drivers/cam_simulator.h"
#include "drivers/sample_frames/sample_frames.h"
#include "sdk/simcore/sim_core.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace Orvantel::Testing {

// A round of every family in turn: the stand-ins' long default exposures pass quickly, message
// boxes are scripted, and `dir` holds the sample frames the simulated camera serves.
struct Family_Round {
    explicit Family_Round(const std::string& name) : dir(name)
    {
        console_log_enabled = std::getenv("ORV_TEST_LOG") != nullptr;
        Orv_Sim::set_time_scale(0.05);
        Samples::write_sample_set(dir.path() / "source", 4);
    }
    ~Family_Round()
    {
        ::unsetenv("ORV_SIM_CAMERAS");
        Orv_Sim::set_time_scale(1.0);
    }
    std::string source() const { return (dir.path() / "source" / "mono").string(); }

    std::shared_ptr<Scripted_Message_Service> messages = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scope{messages};
    Test_Folder dir;
};

struct Stand_In {
    const char* cameras;   // ORV_SIM_CAMERAS; empty for the simulated camera
    const char* entry;
    const char* format;
};

inline constexpr Stand_In family_stand_ins[] = {
    {"zwo:1", "ZWO Sim Colour USB3 ( ZWO )", "RAW 8"},
    {"qhy:1", "QHY5III462C ( QHY )", "RAW 8"},
    {"touptek:1", "ToupTek Sim Colour ( Toupcam )", "RAW 8"},
    {"svbony:1", "SVBONY SV305 ( SVBONY )", "RAW 8"},
    {"playerone:1", "Mars-C II ( PlayerCam )", "RAW-8"},
    {"atik:1", "Atik 414EX ( ATIK Artemis )", "MONO 16-Bit"},
    {"lumenera:1", "LuCam: Infinity 2-2C ( LuCam )", "RAW 8"},
    {"tis:1", "DFK 33UX252 ( TIS )", "RAW8 (640x480)"},
    {"", "Orv Camera Simulator ( Simulated Camera )", ""},
};

// The stand-in in `slot`: a maker's camera through the connection dialog's decisions (the
// camera listed as its entry, its format, 640 x 480 where the camera lists it, its first
// resolution otherwise), or the simulated camera on the sample frames in `source`.
inline void open_stand_in(std::unique_ptr<Cam_Processor>& slot, const Stand_In& stand_in, Main_Settings& settings,
                          Capture_State& state, const std::string& source)
{
    ::setenv("ORV_SIM_CAMERAS", stand_in.cameras, 1);
    if (*stand_in.cameras) {
        Camera_Factory factory;
        for (int sdk = 0; sdk < camera_sdk_count; ++sdk)
            if (sdk == sdk_dslr || sdk == sdk_v4l2 || sdk == sdk_winuvc)
                factory.set_maker(sdk, nullptr);   // no real devices of this machine
        Dialog_Pick pick{stand_in.entry, stand_in.format};
        pick.any_size = true;
        connect_in_dialog(slot, settings, factory, pick);
        return;
    }
    auto sim = std::make_unique<cam_Simulator>();
    open_simulator(*sim, state, source, 30);
    sim->set_engine_mode(Ids::engine_simulator);
    slot = std::move(sim);
}

// The engine of the camera's engine mode, set up for a run of `frames` frames in
// `output_format` with the program's writers and the capture log `make_log` makes (the
// program's own without one), the stream on. Null where the mode has no native engine.
inline std::unique_ptr<Video_Engine> family_run_engine(Cam_Processor& camera, Main_Settings& settings,
                                                       Capture_State& state, int output_format, int frames,
                                                       Capture_Log_Maker make_log = {})
{
    camera.set_capture_state(&state);
    std::unique_ptr<Video_Engine> engine =
        make_native_engine(camera.get_engine_mode(), nullptr, &settings, &state, &camera, nullptr, nullptr);
    if (!engine)
        return nullptr;
    engine->set_services(program_writers(state, std::move(make_log)));
    state.output_format = output_format;
    state.capture_kind = Ids::capture_frames;
    Video_Engine::Run_Limits limits;
    limits.frames = frames;
    engine->set_run_limits(limits);
    engine->setup(nullptr);
    state.stream_active = true;
    return engine;
}

} // namespace Orvantel::Testing
