// End to end: the connection dialog's logic lists a scripted DSLR among every library's
// cameras and opens it through the camera table's DSLR row; the DSLR capture engine takes one
// exposure on request in a capture run that keeps both the camera's RAW file and the decoded
// frame, written by the TIFF writer; both are read back.
#include "drivers/dslr_processor.h"

#include "app/advanced_config.h"
#include "app/capture_state.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/orv_ids.h"
#include "camera/engine_ports.h"
#include "camera/family_engines.h"
#include "dialogs/camera/camera_connection_logic.h"
#include "dialogs/camera/camera_sdk.h"
#include "dslr_fake_camera.h"
#include "engine_fakes.h"
#include "dslr_test_files.h"
#include "output/tiff_processor.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace Orvantel;
using namespace Orvantel::Testing;

// The order matters: the dialog puts an opened driver into slot, the driver gets the capture
// state, the engine thread runs and is joined, the camera is closed, and only then are the files
// looked for. Steps that later ones depend on use ASSERT, so a failed connection does not go on to
// a null driver.
TEST(DslrCapture, OneExposureSavedAsCameraRawAndAsTheDecodedFrame)
{
    console_log_enabled = std::getenv("ORV_TEST_LOG") != nullptr;
    Test_Folder dir("dslr-capture");
    Fake_Dslr camera;
    const auto samples = cfa_star_field(64, 48, "RGGB");
    write_cfa_dng(dir / "source.dng", 64, 48, "RGGB", samples);
    // The fake gives these bytes for each download under its default name IMG_0001.CR2, so the
    // kept file is a DNG by content and a .CR2 by name. That is why the search at the end looks
    // for .CR2.
    camera.file_data = read_file(dir / "source.dng");
    // One event serves one capture. Once it is used up the fake answers with time-outs.
    camera.events = {{GP_EVENT_CAPTURE_COMPLETE}};

    Capture_State state;
    state.output_format = Ids::output_tiff;
    state.capture_kind = Ids::capture_frames;
    state.dslr_save_target = 1;          // the camera's RAW file and the chosen format
    state.dslr_processing = false;       // the sensor's values untouched
    state.debayer_saved_data = false;
    state.exposure = 500;
    Main_Settings settings;
    settings.Filename_Parameters.path = (dir.path() / "run").string();
    settings.Filename_Parameters.prefix = "M42";
    settings.Filename_Parameters.extension = ".tif";
    settings.Capture_Parameters.run_duration_frames = 1;
    Advanced_Config config;

    auto messages = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scope{messages};
    // Declared outside the dialog's block because the logic fills it by reference and the opened
    // driver has to outlive the dialog. It also comes after camera and state, so it is destroyed
    // before them.
    std::unique_ptr<Cam_Processor> slot;
    {
        Camera_Connection_Options options;
        Connection_Choice choice;
        options.choice = &choice;
        // This maker puts a driver on the scripted call table in the DSLR row, so listing and
        // opening run the normal path without hardware.
        options.factory.set_maker(sdk_dslr, [&]() -> std::unique_ptr<Cam_Processor> {
            return std::make_unique<dslr_Processor>(camera.calls());
        });
        int monitor_class = 2;
        bool monitor_on = false;
        Camera_Connection_Logic logic(nullptr, slot, settings, config, monitor_class, monitor_on, std::move(options));
        logic.start();
        const auto& cams = logic.view().cameras;
        // Stays -1 when no entry matches. The match is on part of the text, so an entry may carry
        // more than the model name, and the last match wins.
        int item = -1;
        for (size_t i = 0; i < cams.size(); ++i)
            if (cams[i].find("Canon EOS 600D") != std::string::npos)
                item = int(i);
        ASSERT_GE(item, 0) << "camera list: " << ::testing::PrintToString(cams);
        logic.on_camera_chosen(item);
        ASSERT_NE(slot, nullptr);
        // The order of this list gives the index its meaning: 0, chosen next, is Camera RAW.
        ASSERT_EQ(logic.view().formats, (std::vector<std::string>{"Camera RAW", "JPEG"}));
        logic.on_format_selected(0);
        logic.on_resolution_selected(0);
        ASSERT_TRUE(logic.on_connect());
        EXPECT_EQ(choice.sdk, sdk_dslr);
    }
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->get_engine_mode(), Ids::engine_dslr);
    slot->set_capture_state(&state);

    std::string error;
    {
        Recording_Sink main_window;
        auto engine = make_native_engine(Ids::engine_dslr, &main_window, &settings, &state, slot.get(), nullptr, nullptr);
        ASSERT_NE(engine, nullptr);
        Engine_Services services;
        // A request for another format gets no writer, so a wrong format shows up as a missing
        // frame and not as a file of another kind.
        services.make_writer = [](const Writer_Request& r) -> std::unique_ptr<Output_Engine> {
            if (r.output_format != Ids::output_tiff)
                return nullptr;
            return std::make_unique<TIFF_Processor>(*r.settings, *r.state, r.width, r.height, r.bit_depth, r.channels,
                                                    r.error_text);
        };
        engine->set_services(std::move(services));
        engine->setup(nullptr);
        // Both flags are set before the thread starts, so the engine sees the running capture and
        // the photo request from its first look.
        state.capture_running = true;
        state.dslr_take_photo = true;
        std::thread capture(&Video_Engine::video_engine_thread_main, engine.get());
        // Limits the polling, so a still that never arrives ends as "no still completed" and not
        // as an endless loop.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The still is done when the engine tells the main window so.
        while (main_window.with_id(1000053).empty() && main_window.with_id(Ids::msg_engine_error_text).empty() &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Cleared before the join, since joining a thread that has not been told to stop could
        // block for ever.
        state.stream_active = false;
        capture.join();
        // Error texts are collected here but asserted after close_camera(), because a failing
        // ASSERT leaves the test at once and would skip the closing.
        for (const auto& n : main_window.with_id(Ids::msg_engine_error_text))
            error += n.text;
        if (main_window.with_id(1000053).empty())
            error += "no still completed: " + engine->get_last_error();
        EXPECT_EQ(engine->get_frames_saved(), 1);
        // The engine takes the request back after one exposure; left set, it would still be asking
        // for another.
        EXPECT_FALSE(state.dslr_take_photo.load());
        state.capture_running = false;
        EXPECT_EQ(engine->get_width(), 64);
        EXPECT_EQ(engine->get_height(), 48);
    }
    slot->close_camera();
    ASSERT_EQ(error, "");
    EXPECT_EQ(camera.captures, 1);
    EXPECT_EQ(camera.deletes, 1);

    std::string raw_file, frame_file;
    // The search is recursive because the RAW file lies in a DSLR_RAW folder below the run, and
    // goes by extension so the generated names need not be known.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path() / "run")) {
        if (e.path().extension() == ".CR2")
            raw_file = e.path().string();
        else if (e.path().extension() == ".tif")
            frame_file = e.path().string();
    }
    ASSERT_FALSE(raw_file.empty()) << "no camera RAW file kept";
    EXPECT_NE(raw_file.find("/DSLR_RAW/"), std::string::npos) << raw_file;
    EXPECT_EQ(read_file(raw_file), camera.file_data);

    ASSERT_FALSE(frame_file.empty()) << "no frame written";
    TIFF* tif = TIFFOpen(frame_file.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint32_t w = 0, h = 0;
    uint16_t bits = 0, spp = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    // The tag may be absent from a TIFF file; the defaulted getter then gives 1, where the plain
    // one would leave 0.
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 48u);
    EXPECT_EQ(bits, 16);
    ASSERT_EQ(spp, 1);
    // Room for one value per pixel, 64 x 48 = 3072. Rows of three samples would not fit, hence the
    // ASSERT on spp.
    std::vector<uint16_t> frame(size_t(w) * h);
    for (uint32_t y = 0; y < h && y < 48; ++y)
        TIFFReadScanline(tif, frame.data() + size_t(y) * w, y);
    TIFFClose(tif);
    EXPECT_EQ(frame, samples) << "the decoded sensor values, unchanged";
    slot.reset();
}
