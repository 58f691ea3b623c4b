// A close signal (SIGTERM) during a SER run of long exposures with a ZWO camera (the stand-in
// library), on the real main window: the exposure typed as a user types it, the run started
// with the capture dialog's Start button, the signal sent while an exposure is running. The run
// ends as Stop ends it: the file counts every frame in it and ends in their time stamps, the
// capture log stands beside it, and the program closes with the options written.
// The stand-ins' sensors first: Xlib (below) defines Status as a macro.
#include "sdk/simcore/sim_core.h"

#include "mainwindow/road_fixture.h"

#include "app/message_service.h"
#include "camera/video_engine.h"
#include "dialogs/camera/ui_capture_dialog.h"
#include "entry/startup.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

using namespace Orvantel;
namespace fs = std::filesystem;

namespace {

using frame_test::home;
using window_test::pump;
using window_test::pump_until;
using frame_test::read_file;

class Long_Exposure_Close : public frame_test::Road_Fixture {
protected:
    Long_Exposure_Close() : Road_Fixture("Orvantel Zivizuv long exposure close test", "long-exposure-close.log") {}

    void SetUp() override
    {
        Road_Fixture::SetUp();
    }
    void TearDown() override
    {
        remove_close_signals();
        if (main_frame == nullptr)
            frame = nullptr;   // the signal closed it
        Road_Fixture::TearDown();
    }

    // A settings file from an earlier session: FITS stills, SER time stamps on, long runs.
    void write_user_settings() const
    {
        fs::create_directories(home() + "/.Orvantel");
        std::ofstream out(home() + "/.Orvantel/orvantel_settings.conf");
        out << "[Filename_Parameters]\npath=" << captures << "\nprefix=Jupiter\nindex=1\n"
            << "[Capture_Parameters]\nsave_options_8bit=4\nsave_options_16bit=2\nsave_directory_toggle=1\n"
            << "timestamp_toggle=0\nrun_duration_opt=0\nrun_duration_frames=1000\n"
            << "[Metadata_SER]\nser_time_stamps=1\n";
    }

    // Types `text` into the exposure field and presses Enter.
    void type_exposure(const std::string& text)
    {
        auto* field = dynamic_cast<wxTextCtrl*>(frame->FindWindow(16001));
        ASSERT_NE(field, nullptr);
        field->SetValue(text);
        window_test::press_enter(field);
    }

    fs::path ser_file() const
    {
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(captures, ec))
            if (e.path().extension() == ".ser")
                return e.path();
        return {};
    }

    const std::string captures = home() + "/Captures";
};

uint32_t u32_at(const std::string& bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

} // namespace

// The stand-in's frames are 8-bit (1920x1080 mono): SER is chosen for them in the capture dialog.
// Exposures from 1 s on are long exposures (each one started, waited out and read on its own);
// the signal comes once two frames are in the file, during the exposures after them.
TEST_F(Long_Exposure_Close, ASignalDuringARunOfLongExposuresEndsItAsStopDoes)
{
    struct Case {
        const char* typed;
        int64_t ms;
    };
    for (const Case& c : {Case{"1s", 1000}, Case{"2500ms", 2500}}) {
        SCOPED_TRACE(c.typed);
        const size_t log_from = capture.text().size();
        boxes->clear();
        fs::remove_all(captures);
        fs::remove_all(home() + "/.Orvantel");
        write_user_settings();
        ::setenv("ORV_SIM_CAMERAS", "zwo:1", 1);
        ASSERT_NO_FATAL_FAILURE(start(sdk_zwo, "ZWO Sim Colour USB3 ( ZWO )"));
        install_close_signals();
        const int64_t units = frame->current_camera()->get_exposure_units_per_ms();
        ASSERT_NO_FATAL_FAILURE(type_exposure(c.typed));
        ASSERT_TRUE(pump_until([&] { return frame->capture_state.exposure.load() == c.ms * units; }))
            << "the typed exposure reached the camera: " << frame->capture_state.exposure.load();

        click(frame, 12010);
        UI__Capture_Dialog* dialog = frame->capture_dialog;
        ASSERT_NE(dialog, nullptr);
        wxChoice* formats = dialog->format_choice();
        const int ser_entry = formats->FindString("SER");
        ASSERT_NE(ser_entry, wxNOT_FOUND);
        window_test::choose(formats, ser_entry);
        click(dialog, UI__Capture_Dialog::id_start);
        ASSERT_TRUE(dialog->logic().capturing());

        fs::path ser;
        uint64_t frame_bytes = 0;
        ASSERT_TRUE(pump_until(
            [&] {
                ser = ser_file();
                if (ser.empty())
                    return false;
                const std::string bytes = read_file(ser.string());
                if (bytes.size() < 178)
                    return false;
                frame_bytes = uint64_t(u32_at(bytes, 26)) * u32_at(bytes, 30) * (u32_at(bytes, 34) > 8 ? 2 : 1) *
                              (u32_at(bytes, 18) >= 100 ? 3 : 1);
                return frame_bytes > 0 && bytes.size() >= 178 + 2 * frame_bytes;
            },
            60))
            << "two frames in the SER file";
        ASSERT_TRUE(frame->capture_state.long_exposure_active.load()) << "the run is one of long exposures";

        const auto signalled = fs::file_time_type::clock::now();
        ::kill(::getpid(), SIGTERM);
        ASSERT_TRUE(frame_test::main_frame_closes(60))
            << "the window did not close";
        frame = nullptr;
        remove_close_signals();
        const std::string text = capture.text().substr(log_from);
        EXPECT_NE(text.find("[INIT] Close signal 15 received"), std::string::npos);
        EXPECT_EQ(text.find("Force terminating"), std::string::npos) << "the run ended, not given up";
        for (const auto& r : boxes->requests())
            EXPECT_EQ(r.text.find("unable to cancel the exposure"), std::string::npos) << r.text;

        // Every whole frame counted, then one stamp each; the capture log beside the file.
        const std::string bytes = read_file(ser.string());
        ASSERT_GE(bytes.size(), 178u);
        const uint32_t counted = u32_at(bytes, 38);
        EXPECT_GE(counted, 2u);
        EXPECT_EQ(178 + counted * frame_bytes + 8 * counted, bytes.size());
        std::string capture_log;
        for (const auto& e : fs::directory_iterator(ser.parent_path()))
            if (e.path().filename().string().find("__log.txt") != std::string::npos)
                capture_log = read_file(e.path().string());
        ASSERT_FALSE(capture_log.empty()) << "a normal Stop writes the capture log";
        EXPECT_NE(capture_log.find("Frames Captured           = " + std::to_string(counted) + "\n"),
                  std::string::npos)
            << capture_log;
        // The options written by the close: the SER choice of this session among them.
        const fs::path settings = home() + "/.Orvantel/orvantel_settings.conf";
        std::error_code ec;
        EXPECT_GE(fs::last_write_time(settings, ec), signalled) << "written by the close";
        EXPECT_NE(read_file(settings.string()).find("save_options_8bit=2"), std::string::npos);
    }
}
