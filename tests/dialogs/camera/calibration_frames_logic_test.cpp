// The calibration frames dialog's decisions without a window: the master-file names, the flat
// factors, the mean level, starting, pausing and stopping a run, the calibration mode codes,
// the order of the compatibility checks, and what OK and Cancel leave in the calibration engine.
#include "../../camera/fake_camera.h"
#include "../../drivers/test_folder.h"

#include "app/capture_state.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/orv_ids.h"
#include "camera/calibration_engine.h"
#include "dialogs/camera/calibration_frames_logic.h"
#include "output/tiff_processor.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include <fstream>
#include <vector>

using namespace Orvantel;
using Orvantel::Testing::Fake_Camera;
using Orvantel::Testing::Test_Folder;

namespace {

// Stands in for the window around the logic. Posts, exposure texts and engine releases are
// recorded, the two choosers return whatever the test put in the answer fields, and the timer is
// only a flag, so a test has to call the periodic update itself.
class Fake_Host : public Calibration_Frames_Host {
public:
    std::vector<int> posts;
    std::vector<std::string> exposures;
    std::string folder_answer;
    std::string file_answer;
    bool timer_running = false;
    // A negative level means that no mean could be had; the dialog shows it as "Error".
    int32_t mean = -1;
    int releases = 0;

    void post_to_main(Orvantel::Ids::Message_Id id) override { posts.push_back(id); }
    void forward_exposure(const std::string& text) override { exposures.push_back(text); }
    std::string choose_folder(const std::string&) override { return folder_answer; }
    std::string choose_master_file() override { return file_answer; }
    void start_brightness_timer() override { timer_running = true; }
    void stop_brightness_timer() override { timer_running = false; }
    int32_t mean_level() override { return mean; }
    int32_t bayer_pattern() override { return 0; }
    int32_t adc_bit_depth() override { return 12; }
    // Only counts. The engine a test passed in stays alive, so its contents can still be examined
    // after a release was asked for.
    void release_calibration_engine() override { ++releases; }
};

// Supplies a main capture whose path, prefix, index and output format differ from those of a
// calibration run, so a test can tell whether the dialog put them back. The camera is 8 x 4, 8-bit
// and mono unless a test changes it before building the logic.
struct Calibration_Logic_Test : ::testing::Test {
    Main_Settings settings;
    Capture_State state;
    Calibration_Status status;
    Fake_Host host;
    Fake_Camera camera{8, 4, Ids::zwo_raw8};
    std::shared_ptr<Scripted_Message_Service> messages = std::make_shared<Scripted_Message_Service>();
    // Declared after messages because it is built from it, and members are initialised in
    // declaration order.
    Scoped_Message_Service scoped{messages};
    Test_Folder folder{"calibration-logic"};

    Calibration_Logic_Test()
    {
        camera.colour = false;
        settings.Filename_Parameters.path = "/data/captures";
        settings.Filename_Parameters.prefix = "Jupiter";
        settings.Filename_Parameters.index = 17;
        // With this on, the notice about saving into the root folder stays away; the test of that
        // notice switches it off.
        settings.Capture_Parameters.save_directory_toggle = true;
        state.output_format = Ids::output_ser;
    }

    // The setup holds pointers to the fixture's own members, so a test may change settings, state
    // or status and see the dialog's writes in them. The engine may be null for tests that need
    // only decisions and texts; load asks for the page that loads a master.
    Calibration_Frames_Setup setup(Calibration_Kind kind, Calibration_Engine* engine = nullptr, bool load = false)
    {
        Calibration_Frames_Setup s;
        s.settings = &settings;
        s.status = &status;
        s.state = &state;
        s.camera = &camera;
        s.calibration = engine;
        s.kind = kind;
        s.open_on_load_page = load;
        return s;
    }

    std::string last_text() const
    {
        const auto requests = messages->requests();
        // With no message recorded this gives an empty text, so a missing message fails the
        // comparison instead of reading the back of an empty list.
        return requests.empty() ? std::string() : requests.back().text;
    }

    // The samples must hold w x h x spp values, interleaved when spp is 3. The returned path can
    // be used directly as the file chooser's answer.
    std::string write_tiff(const std::string& name, const std::vector<uint8_t>& samples, uint32_t w, uint32_t h,
                           uint16_t spp)
    {
        const std::string path = folder / name;
        TIFF_Processor().save_tiff_8bit(samples.data(), w, h, spp, 8, path);
        return path;
    }
};

// What the engine's dark values do to a frame of 200s.
std::vector<uint8_t> after_dark(Calibration_Engine& engine, size_t samples)
{
    // The engine gives no access to its dark here, so it is seen through its effect: a dark value
    // of 5 turns 200 into 195. Dark values up to 200 can be read back this way without going below
    // zero.
    std::vector<uint8_t> frame(samples, 200);
    engine.subtract_dark_8(frame.data(), 1);
    return frame;
}

} // namespace

TEST(Calibration_Masters, FileTypeFromTheFirstTwoLettersOfTheExtension)
{
    struct Case { const char* name; Master_File_Type type; };
    // Both letters must have the same case: "FI" and "fi" pass, while the "Fi" of "flat.Fits" does
    // not. In "a.b/dark" the dot belongs to the folder, so the name has no extension.
    for (const Case c : {Case{"flat.FTS", Master_File_Type::fits}, Case{"flat.fts", Master_File_Type::fits},
                         Case{"flat.FIT", Master_File_Type::fits}, Case{"flat.Fits", Master_File_Type::invalid},
                         Case{"dark.TIF", Master_File_Type::tiff}, Case{"dark.tiff", Master_File_Type::tiff},
                         Case{"dark.png", Master_File_Type::invalid}, Case{"a.b/dark", Master_File_Type::invalid},
                         Case{"dark", Master_File_Type::invalid}}) {
        EXPECT_EQ(master_file_type(c.name), c.type) << c.name;
    }
}

TEST(Calibration_Masters, FlatFactorsAreTheMedianOverEachSample)
{
    const uint8_t mono[] = {10, 20, 30, 40};
    // With an even count the median is the upper of the two middle values, 30 and not 25. Each
    // factor is the median divided by the sample: 30/10 = 3, 30/20 = 1.5, 30/40 = 0.75.
    auto factors = flat_factors_from_master(mono, 4, 1);
    EXPECT_DOUBLE_EQ(factors[0], 3.0);
    EXPECT_DOUBLE_EQ(factors[1], 1.5);
    EXPECT_DOUBLE_EQ(factors[2], 1.0);
    EXPECT_DOUBLE_EQ(factors[3], 0.75);

    // A dead (zero) sample is left alone instead of becoming an infinite gain.
    const uint16_t with_zero[] = {0, 500, 1000};
    // The zero still counts towards the median, which is 500 of three samples. Were it left out,
    // the upper of 500 and 1000 would be taken and the factors would be 2 and 1.
    factors = flat_factors_from_master(with_zero, 3, 1);
    EXPECT_DOUBLE_EQ(factors[0], 1.0);
    EXPECT_DOUBLE_EQ(factors[1], 1.0);
    EXPECT_DOUBLE_EQ(factors[2], 0.5);

    // Three channels, interleaved: each channel has its own median (red 20, green 200, blue 2).
    const uint8_t rgb[] = {10, 100, 1, 20, 200, 2, 40, 250, 4};
    // The count passed is pixels, not samples: 3 pixels of 3 channels give 9 factors, in the same
    // interleaved order. The last green one is 200/250 = 0.8.
    factors = flat_factors_from_master(rgb, 3, 3);
    const double expected[] = {2.0, 2.0, 2.0, 1.0, 1.0, 1.0, 0.5, 0.8, 0.5};
    for (int i = 0; i < 9; ++i)
        EXPECT_DOUBLE_EQ(factors[i], expected[i]) << i;
}

TEST_F(Calibration_Logic_Test, AveragePixelValueAgainstTheCamerasFullScale)
{
    // The camera is set up before the logic is built. 12-bit samples that are not mapped to 16
    // bits have a full scale of 4095, so a mean of 2048 is 50.01% and shows as "50%".
    camera.set_sixteen(true);
    camera.set_adc(12);
    state.sixteen_bit_mapping = 0;
    Calibration_Frames_Logic logic(host, setup(Calibration_Kind::flat));
    // Building the logic is enough to start the timer and to ask the capture side to measure the
    // mean.
    EXPECT_TRUE(host.timer_running);
    EXPECT_TRUE(state.measure_mean.load());
    host.mean = 2048;
    logic.update_average_pixel_value();
    EXPECT_EQ(logic.view().average_text, "50%");
    host.mean = -1;
    logic.update_average_pixel_value();
    EXPECT_EQ(logic.view().average_text, "Error");
    // 16-bit data mapped to the full range uses 65535 whatever the ADC has. Unmapped data uses the
    // ADC's own range, 2^14 - 1 = 16383, and 8-bit data stays at 255 even with a 12-bit ADC.
    EXPECT_EQ(mean_full_scale(true, 1, 12), 65535);
    EXPECT_EQ(mean_full_scale(true, 0, 14), 16383);
    EXPECT_EQ(mean_full_scale(false, 0, 12), 255);
}

TEST_F(Calibration_Logic_Test, StartSetsTheTargetAndANeutralRunAndTheDialogRestoresTheMainCapture)
{
    // Setting and state both say timelapse, so the run has to switch the kind for itself and the
    // dialog has to switch it back.
    settings.Capture_Parameters.run_duration_opt = Ids::capture_timelapse;
    state.capture_kind = Ids::capture_timelapse;
    {
        // The inner scope matters: the main capture's values are put back by the time the logic is
        // destroyed, and the checks after the scope rely on that.
        Calibration_Frames_Logic logic(host, setup(Calibration_Kind::dark));
        EXPECT_EQ(logic.view().title, "Calibration Frames - Dark Frames");
        EXPECT_EQ(logic.view().file_name, "dark_");
        EXPECT_EQ(logic.view().frames, "20");
        // The text is read as the decimal number 7. The target counts from zero, so it becomes 6.
        logic.set_frames("007");
        // A flag left over from an earlier capture; starting must clear it or the new run would
        // look finished already.
        state.capture_complete = true;
        logic.start_capture();
        ASSERT_TRUE(logic.capturing());
        EXPECT_EQ(state.master_frame_target.load(), 6);
        EXPECT_EQ(state.master_build.load(), Ids::master_collect);
        EXPECT_EQ(state.capture_kind.load(), Ids::capture_by_hand);
        EXPECT_FALSE(state.capture_complete.load());
        EXPECT_EQ(state.output_format.load(), Ids::output_fits);
        EXPECT_EQ(settings.Filename_Parameters.prefix, "dark_");
        EXPECT_EQ(settings.Filename_Parameters.index, 0);
        EXPECT_EQ(settings.Filename_Parameters.extension, ".fits");
        EXPECT_EQ(logic.view().info[1], "Capturing: 1 of 7 frames");
        EXPECT_FALSE(logic.view().fields_enabled);
        EXPECT_TRUE(logic.view().stop_enabled);
        // Progress is the number of frames done, and the line names the one being taken: 3 done
        // shows "4 of 7".
        logic.on_progress(3);
        EXPECT_EQ(logic.view().info[1], "Capturing: 4 of 7 frames");
        // The engine names the master it wrote (here one that cannot be read back as a master).
        logic.on_capture_end(7, "/data/captures/dark__master__000007__data.fits");
        EXPECT_FALSE(logic.capturing());
        const auto shown = messages->requests();
        // The message is looked for anywhere in the list, because the attempt to read the named
        // master back may add a message of its own after it.
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const Message_Request& r) {
            return r.title == "Complete" && r.text == "Calibration Zivizuv complete.\n\n7 frames have been saved "
                                                      "together with the average into the path specified.";
        }));
        // The format is the one choice that is meant to last: it is still 1 in the settings after
        // the scope, while path, prefix and index return.
        logic.set_format(1);
    }
    EXPECT_EQ(settings.Filename_Parameters.path, "/data/captures");
    EXPECT_EQ(settings.Filename_Parameters.prefix, "Jupiter");
    EXPECT_EQ(settings.Filename_Parameters.index, 17);
    EXPECT_EQ(state.output_format.load(), Ids::output_ser);
    EXPECT_EQ(state.capture_kind.load(), Ids::capture_timelapse);
    EXPECT_EQ(settings.Capture_Parameters.calibration_frame_format, 1);
}

TEST_F(Calibration_Logic_Test, StartRefusesWhatCannotMakeAMaster)
{
    struct Case { const char* name; const char* frames; const char* text; };
    // The two empty fields share a text, as do the counts 1 and 0. "../dark" breaks both prefix
    // rules, and the forbidden character is reported before the double dot.
    for (const Case c : {Case{"dark_", "", "Please complete all fields before capturing calibration frames."},
                         Case{"", "20", "Please complete all fields before capturing calibration frames."},
                         Case{"dark_", "1", "Please enter a number of frames of 2 or more: the average is made of at "
                                            "least two frames."},
                         Case{"dark_", "0", "Please enter a number of frames of 2 or more: the average is made of at "
                                            "least two frames."},
                         Case{"../dark", "20", "Invalid characters in the prefix name. The following characters are "
                                               "not allowed:\n\n<>:\"/\\|?*"},
                         Case{"dark..x", "20", "Invalid prefix name. The prefix cannot contain \"..\"."}}) {
        SCOPED_TRACE(std::string(c.name) + "|" + c.frames);
        // Every case has a logic of its own, so a refusal cannot be caused by what the previous
        // case typed.
        Calibration_Frames_Logic logic(host, setup(Calibration_Kind::dark));
        logic.set_file_name(c.name);
        logic.set_frames(c.frames);
        logic.start_capture();
        EXPECT_FALSE(logic.capturing());
        // A refused start must leave the engine's build order untouched, not set it and take it
        // back.
        EXPECT_EQ(state.master_build.load(), 0);
        EXPECT_EQ(last_text(), c.text);
    }
}

TEST_F(Calibration_Logic_Test, SaveIntoTheRootNoticeCancelsOrIsSwitchedOff)
{
    settings.Capture_Parameters.save_directory_toggle = false;
    // These flags are global to the process, so the flag is set on explicitly here and again at
    // the end; otherwise the switched-off notice would carry over to later tests.
    message_show_flags().show[5] = true;
    Calibration_Frames_Logic logic(host, setup(Calibration_Kind::bias));
    messages->push_answer(Message_Answer_Button::cancel);
    logic.start_capture();
    EXPECT_FALSE(logic.capturing());
    // The second argument is the box that stops the notice from being shown again. It is acted on
    // together with OK: the run starts and flag 5 goes off.
    messages->push_answer(Message_Answer_Button::ok, true);
    logic.start_capture();
    EXPECT_TRUE(logic.capturing());
    EXPECT_FALSE(message_show_flags().show[5]);
    message_show_flags().show[5] = true;
}

// A stopped run is reported once the engine has ended it: the box counts the frames the
// engine saved (the frame in hand at Stop included), and realtime calibration comes back on only
// then, not while the engine still adds frames to the average.
TEST_F(Calibration_Logic_Test, AStoppedRunIsReportedWithTheFramesOnDiskOnceTheEngineEndsIt)
{
    // Flat calibration is on when the dialog opens, so the test can follow it being switched off
    // for the run and restored afterwards.
    status.flat_in_use = status.flat_active = true;
    state.calibration_mode = Ids::calibration_flat;
    Calibration_Frames_Logic logic(host, setup(Calibration_Kind::dark));
    logic.start_capture();
    EXPECT_EQ(state.calibration_mode.load(), Ids::calibration_off);
    // Pausing tells the engine to abandon the build, and unpausing puts it back to collecting.
    // Stop is disabled while paused.
    logic.toggle_pause();
    EXPECT_EQ(state.master_build.load(), Ids::master_abandon);
    EXPECT_EQ(logic.view().pause_label, "Unpause");
    EXPECT_FALSE(logic.view().stop_enabled);
    logic.toggle_pause();
    EXPECT_EQ(state.master_build.load(), Ids::master_collect);
    EXPECT_TRUE(logic.view().stop_enabled);

    logic.on_progress(5);
    // Counted here because only the messages that come after Stop matter.
    const size_t before = messages->requests().size();
    logic.stop_capture();
    EXPECT_EQ(state.master_build.load(), Ids::master_finish);
    EXPECT_EQ(camera.cancels.load(), 1);
    EXPECT_EQ(messages->requests().size(), before) << "nothing is reported before the run has ended";
    EXPECT_EQ(logic.view().info[1], "Cancelling, please wait");
    // A progress report can already be under way when Stop is pressed; it must not replace the
    // cancelling text with a frame count.
    logic.on_progress(6);
    EXPECT_EQ(logic.view().info[1], "Cancelling, please wait") << "a count on its way after Stop";
    EXPECT_FALSE(logic.view().capture_enabled);
    EXPECT_EQ(state.calibration_mode.load(), Ids::calibration_off) << "still off while the run ends";
    EXPECT_TRUE(logic.can_close()) << "the dialog may go; the run ends without it";
    // The engine's number wins over the last progress: 6 had been reported, yet 7 frames are on
    // disk. No master path is passed, and the text says that none was made.
    logic.on_capture_end(7);
    ASSERT_EQ(messages->requests().size(), before + 1);
    EXPECT_EQ(last_text(), "Calibration Zivizuv has been cancelled.\n\n7 frames have been saved.\n\nNo master "
                           "frame has been made of them.");
    EXPECT_EQ(messages->requests().back().title, "Cancelled");
    EXPECT_EQ(state.calibration_mode.load(), Ids::calibration_flat);
    EXPECT_TRUE(logic.view().ok_enabled);
    EXPECT_TRUE(logic.view().capture_enabled);

    // Stopped before any frame: the engine's notice of none.
    logic.start_capture();
    // Stop is pressed without any progress, and the engine then reports zero frames. This is the
    // second cancelled exposure of the test.
    logic.stop_capture();
    logic.on_capture_end(0);
    EXPECT_EQ(last_text(), "Calibration Zivizuv Cancelled, no frames saved.");

    // A run that ends at its target without a master says so, and not "together with the average".
    logic.start_capture();
    // The run was not stopped, so a missing master path is no cancellation but a warning; 20 is
    // the dialog's default number of frames.
    logic.on_capture_end(20);
    EXPECT_EQ(messages->requests().back().title, "Warning");
    EXPECT_EQ(last_text(), "Calibration Zivizuv complete.\n\n20 frames have been saved into the path specified, "
                           "but no average could be made of them: no master frame has been saved.\n\nThe log "
                           "tells why.");

    // A Stop that comes after the run has ended stops nothing, and the next run is no stopped one.
    const int build = state.master_build.load();
    logic.stop_capture();
    EXPECT_EQ(state.master_build.load(), build);
    EXPECT_EQ(camera.cancels.load(), 2) << "no exposure is cancelled";
    // If the late Stop were remembered, this run would be reported as cancelled; it must end with
    // the "Complete" message.
    logic.start_capture();
    logic.on_capture_end(4, "/data/captures/dark__master__000004__data.fits");
    const auto shown = messages->requests();
    // Only the last two messages are searched, since reading the named master may add one after
    // the completion text, and older messages must not satisfy the check.
    EXPECT_TRUE(std::any_of(shown.end() - 2, shown.end(), [](const Message_Request& r) {
        return r.title == "Complete" && r.text == "Calibration Zivizuv complete.\n\n4 frames have been saved "
                                                  "together with the average into the path specified.";
    }));
}

TEST_F(Calibration_Logic_Test, DslrRunsKeepPauseOffAndAskForEachPhoto)
{
    auto s = setup(Calibration_Kind::dark);
    // The mode is set in the setup before the logic is built, since the logic receives it there.
    s.engine_mode = Ids::engine_dslr;
    Calibration_Frames_Logic logic(host, s);
    logic.start_capture();
    EXPECT_FALSE(logic.view().pause_enabled);
    logic.on_progress(1);
    logic.on_capture_end(2);
    // The list is compared whole, so a missing, extra or reordered post fails: the same id twice,
    // then another for the end of the run.
    EXPECT_EQ(host.posts, (std::vector<int>{1000023, 1000023, 1000017}));
}

TEST_F(Calibration_Logic_Test, BiasOrUnavailableRealtimeAlwaysOpensTheCapturePage)
{
    // All three dialogs here ask for the load page. Bias never gets it, flat loses it through
    // realtime_unavailable, and the dark one shows that the request is honoured otherwise.
    Calibration_Frames_Logic bias(host, setup(Calibration_Kind::bias, nullptr, true));
    EXPECT_TRUE(bias.view().capture_page);
    EXPECT_FALSE(bias.view().load_radio_enabled);
    EXPECT_EQ(bias.view().load_radio_tooltip, "Not supported in current configuration");
    auto s = setup(Calibration_Kind::flat, nullptr, true);
    s.realtime_unavailable = true;
    Calibration_Frames_Logic flat(host, s);
    EXPECT_TRUE(flat.view().capture_page);
    Calibration_Frames_Logic dark(host, setup(Calibration_Kind::dark, nullptr, true));
    EXPECT_FALSE(dark.view().capture_page);
    EXPECT_TRUE(dark.view().ok_enabled);
    EXPECT_EQ(dark.view().info[0], "Calibration Frame Requirements");
}

// Dark dialog, its dark loaded and active, the flat active too.
TEST_F(Calibration_Logic_Test, ModeCodesFollowTheControlsAtOnce)
{
    // Both masters start in use and active with mode index 0. The first path is the flat's and the
    // second the dark's, which is why the dark dialog shows the second.
    status = {true, true, true, true, 0, "/m/flat.fits", "/m/dark.fits"};
    {
        Calibration_Frames_Logic logic(host, setup(Calibration_Kind::dark, nullptr, true));
        EXPECT_TRUE(logic.view().activate_checked);
        EXPECT_EQ(logic.view().master_path, "/m/dark.fits");
        // The new mode code reaches the capture state at once, without waiting for OK. That is why
        // closing is then refused until the change has been confirmed.
        logic.on_mode_choice(1);
        EXPECT_EQ(state.calibration_mode.load(), Ids::calibration_preview_dark_flat);
        EXPECT_FALSE(logic.can_close());
        EXPECT_EQ(last_text(), "You have changed the calibration mode, please press OK to confirm.");
    }
    // The second dialog opens as if mode 1 had been confirmed, so taking the dark away must lead
    // to the preview code for the flat alone and not to the ordinary flat code.
    status.mode_index = 1;
    Calibration_Frames_Logic logic(host, setup(Calibration_Kind::dark, nullptr, true));
    // Answers the question asked by deactivate; without a yes the dark would stay.
    messages->push_answer(Message_Answer_Button::yes);
    logic.deactivate();
    EXPECT_EQ(state.calibration_mode.load(), Ids::calibration_preview_flat);
    EXPECT_TRUE(logic.view().locate_enabled);
    EXPECT_FALSE(logic.view().activate_enabled);
    // Only now is status brought up to date: in use, active and path are all cleared for the dark.
    ASSERT_TRUE(logic.on_ok());
    EXPECT_FALSE(status.dark_in_use);
    EXPECT_FALSE(status.dark_active);
    EXPECT_EQ(status.dark_path, "");
    EXPECT_EQ(host.releases, 0);   // the flat is still in use
}

TEST_F(Calibration_Logic_Test, CompatibilityChecksRunInOrder)
{
    // Each call below removes the mismatch that was reported before it, so the next check in line
    // becomes visible: size, then colour, then bit depth, then acceptance.
    camera.set_size(1920, 1200);
    Calibration_Frames_Logic logic(host, setup(Calibration_Kind::dark, nullptr, true));
    // Wrong size and wrong depth: the size is named first.
    EXPECT_FALSE(logic.check_master_compatibility(1920, 1080, 3, 16));
    EXPECT_EQ(messages->requests().back().title, "Notice");
    EXPECT_EQ(last_text(), "The resolution of your calibration frame does not match your current settings.\n\n"
                           "Supplied: 1920 x 1080 but should be: 1920 x 1200\n\nPlease load a calibration frame "
                           "to match your intended capture.");
    // The depth is still wrong here too, but the channel count is named first.
    EXPECT_FALSE(logic.check_master_compatibility(1920, 1200, 3, 16));
    EXPECT_EQ(last_text(), "You are currently configured to capture greyscale data but the supplied calibration "
                           "frame is RGB.\n\nPlease load a calibration frame to match your intended capture.");
    EXPECT_FALSE(logic.check_master_compatibility(1920, 1200, 1, 16));
    EXPECT_EQ(last_text(), "You are currently configured to capture 8-bit data but the supplied calibration frame "
                           "is 16-bit.\n\nPlease load a calibration frame to match your intended capture.");
    EXPECT_TRUE(logic.check_master_compatibility(1920, 1200, 1, 8));
}

TEST_F(Calibration_Logic_Test, SixteenBitIntegrationAndRawStreamMessages)
{
    camera.set_sixteen(true);
    // The camera is a colour one and debayering is on, yet with 16-bit data the dialog expects
    // RAW. A three-channel master is therefore refused although its depth fits.
    camera.colour = true;
    state.integration_active = true;
    state.debayer_enabled = true;
    state.debayer_output = 1;
    Calibration_Frames_Logic logic(host, setup(Calibration_Kind::dark, nullptr, true));
    // The mode choice is not offered in this configuration.
    EXPECT_FALSE(logic.view().mode_enabled);
    EXPECT_EQ(logic.view().info[1], "---> 16-bit RAW");
    EXPECT_FALSE(logic.check_master_compatibility(8, 4, 3, 16));
    EXPECT_EQ(last_text(), "You are currently configured to capture RAW data but the supplied calibration frame is "
                           "colour.\n\nPlease load a calibration frame to match your intended capture.");
    // The depth message has an extra paragraph while integration is active; the 8-bit case of the
    // previous test has none.
    EXPECT_FALSE(logic.check_master_compatibility(8, 4, 1, 8));
    EXPECT_EQ(last_text(), "You are currently configured to capture 16-bit data but the supplied calibration frame "
                           "is 8-bit.\n\nFrame integration operates in 16-Bit mode. If you would like to calibrate "
                           "frame integrated data then capture the calibration frames with your required integration "
                           "level already set.\n\nPlease load a calibration frame to match your intended capture.");
}

// The engine keeps its old dark until OK; Cancel leaves it there.
TEST_F(Calibration_Logic_Test, LoadedMasterReachesTheEngineOnlyAtOk)
{
    // One channel of 8 x 4 makes 32 samples, the length that the dark and the master file must
    // both have.
    Calibration_Engine engine(&state, 8, 4, 1, 8);
    std::unique_ptr<int32_t[]> old_dark(new int32_t[32]);
    std::fill_n(old_dark.get(), 32, 5);
    // The engine takes ownership of the array, so old_dark is empty afterwards.
    engine.set_dark_frame(std::move(old_dark));
    // Status says that no dark is in use although the engine holds one. Leaving the dialog without
    // OK therefore finds nothing in use and asks the host for a release.
    status.dark_in_use = false;

    std::vector<uint8_t> samples(32);
    for (int i = 0; i < 32; ++i)
        samples[size_t(i)] = uint8_t(i * 3);
    // The samples run from 0 to 93 in steps of 3, so each position has a value of its own and a
    // shifted or reordered master would be noticed.
    host.file_answer = write_tiff("dark.TIF", samples, 8, 4, 1);
    {
        Calibration_Frames_Logic logic(host, setup(Calibration_Kind::dark, &engine, true));
        logic.locate();
        ASSERT_TRUE(logic.master_loaded()) << last_text();
        EXPECT_EQ(logic.view().master_path, host.file_answer);
        EXPECT_EQ(logic.view().info[1], "Dark Calibration Frame: Loaded");
        EXPECT_FALSE(logic.view().locate_enabled);
        EXPECT_TRUE(logic.view().activate_enabled);
        // Until OK the loaded dark waits in the dialog, widened to 32 bits but with unchanged
        // values.
        EXPECT_EQ(std::vector<int32_t>(logic.pending_dark(), logic.pending_dark() + 32),
                  std::vector<int32_t>(samples.begin(), samples.end()));
        // Agrees to leave without confirming the loaded master.
        messages->push_answer(Message_Answer_Button::yes);
        ASSERT_TRUE(logic.can_close());
    }
    // 200 - 5 = 195 everywhere: the old dark is still in the engine and nothing of the file has
    // reached it.
    EXPECT_EQ(after_dark(engine, 32), std::vector<uint8_t>(32, 195));
    EXPECT_EQ(host.releases, 1);
    EXPECT_FALSE(status.dark_in_use);

    Calibration_Frames_Logic logic(host, setup(Calibration_Kind::dark, &engine, true));
    logic.locate();
    // Activating changes the mode code immediately, while the dark itself is handed over in on_ok.
    logic.on_activate(true);
    EXPECT_EQ(state.calibration_mode.load(), Ids::calibration_dark);
    ASSERT_TRUE(logic.on_ok());
    EXPECT_TRUE(status.dark_in_use);
    EXPECT_TRUE(status.dark_active);
    EXPECT_EQ(status.dark_path, host.file_answer);
    // The file's values are now subtracted: the last sample is 200 - 31 x 3 = 107.
    const std::vector<uint8_t> frame = after_dark(engine, 32);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(frame[size_t(i)], 200 - i * 3) << i;
}

TEST_F(Calibration_Logic_Test, RefusedOrUnreadableMastersChangeNothing)
{
    // One dialog serves all the cases, so each refusal must also leave it fit for the next
    // attempt.
    Calibration_Frames_Logic logic(host, setup(Calibration_Kind::flat, nullptr, true));
    struct Case { std::string file; const char* text; };
    // 2 x 2 pixels against the camera's 8 x 4, in an otherwise readable file.
    const std::string wrong_size = write_tiff("small.tif", std::vector<uint8_t>(4, 9), 2, 2, 1);
    // The stream on the next line is a temporary, so the text is flushed and the file closed
    // before the dialog tries to read it.
    const std::string broken = folder / "broken.tiff";
    { std::ofstream(broken) << "not a tiff"; }
    // A null text means that only the number of messages is checked and not their wording.
    for (const Case& c : {Case{"", "Warning\n\nPlease select a valid calibration frame before clicking OK"},
                          Case{folder / "flat.Fits", "Invalid calibration frame"},
                          Case{wrong_size, nullptr}, Case{broken, nullptr}}) {
        SCOPED_TRACE(c.file);
        host.file_answer = c.file;
        const size_t before = messages->requests().size();
        logic.locate();
        // Exactly one message for each attempt: a failure must be neither silent nor reported
        // twice.
        EXPECT_EQ(messages->requests().size(), before + 1);
        if (c.text) {
            EXPECT_EQ(last_text(), c.text);
        }
        EXPECT_FALSE(logic.master_loaded());
        EXPECT_FALSE(logic.changes_pending());
        EXPECT_EQ(logic.pending_flat(), nullptr);
    }
    // The path field ends with this text and not with the name of the file that was refused.
    EXPECT_EQ(logic.view().master_path, "Invalid Calibration Frame");
}

// A master typed or chosen by name that is no plain file (a pipe, a device, a folder) is refused
// at once with its name: the reader's open never waits on it.
TEST_F(Calibration_Logic_Test, AMasterThatIsNoPlainFileIsRefusedAtOnceByName)
{
    // The names end in .fits or .tif on purpose, so it is the kind of file that is refused and not
    // the extension.
    Calibration_Frames_Logic logic(host, setup(Calibration_Kind::flat, nullptr, true));
    const std::string fifo = folder / "flat.fits";
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here,
    // so the check has to come before the open or this test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = folder / "null.fits";
    // The link must be followed: the message speaks of the device behind it, but names the path
    // that was chosen.
    std::filesystem::create_symlink("/dev/null", device);
    const std::string directory = folder / "masters.tif";
    std::filesystem::create_directory(directory);
    struct Case { std::string file; std::string why; };
    for (const Case& c : {Case{fifo, "is a named pipe (FIFO), not a file"},
                          Case{device, "is a device or socket, not a file"},
                          Case{directory, "is a folder, not a file"},
                          Case{folder / "gone.fits", "does not exist"}}) {
        SCOPED_TRACE(c.file);
        host.file_answer = c.file;
        logic.locate();
        // The full path is quoted, so the user can tell which file was refused.
        EXPECT_EQ(last_text(), "The calibration frame \"" + c.file + "\" " + c.why + ".");
        EXPECT_FALSE(logic.master_loaded());
        EXPECT_EQ(logic.view().master_path, "Invalid Calibration Frame");
    }
}

// AVI as the 8-bit format: the engine keeps blue first. A flat loaded after a dark that has
// already been turned must not turn the dark back.
TEST_F(Calibration_Logic_Test, SecondMasterDoesNotSwapRedAndBlueAgain)
{
    // Colour camera, debayer output and 8-bit save option are set before either dialog is built,
    // because they decide that masters have three channels and are kept blue first.
    camera.colour = true;
    state.debayer_output = 2;
    settings.Capture_Parameters.save_options_8bit = 0;
    Calibration_Engine engine(&state, 8, 4, 3, 8);
    // 8 x 4 pixels of 3 samples make 96 values. The three colours differ, so a swap of red and
    // blue shows in the result.
    std::vector<uint8_t> rgb(96);
    for (size_t p = 0; p < 32; ++p) {
        rgb[p * 3] = 30;        // red
        rgb[p * 3 + 1] = 20;
        rgb[p * 3 + 2] = 10;    // blue
    }
    host.file_answer = write_tiff("dark.tif", rgb, 8, 4, 3);
    {
        // The scope ends before the next dialog is built, so the second one meets an engine whose
        // dark is already turned.
        Calibration_Frames_Logic logic(host, setup(Calibration_Kind::dark, &engine, true));
        logic.locate();
        ASSERT_TRUE(logic.on_ok()) << last_text();
    }
    // The engine itself remembers the order of what it holds; this is what the second dialog has
    // to respect.
    EXPECT_FALSE(engine.is_rgb_order());
    for (size_t p = 0; p < 32; ++p) {
        rgb[p * 3] = 40;
        rgb[p * 3 + 1] = 40;
        rgb[p * 3 + 2] = 40;
    }
    // The red median stays 40 because only one sample of 32 differs, so the first pixel's red
    // factor is 40/20 = 2 and the others are 1.
    rgb[0] = 20;   // red of the first pixel: factor 2 in red
    host.file_answer = write_tiff("flat.tif", rgb, 8, 4, 3);
    {
        Calibration_Frames_Logic logic(host, setup(Calibration_Kind::flat, &engine, true));
        logic.locate();
        ASSERT_TRUE(logic.on_ok()) << last_text();
    }
    // A blue-first frame of 100s: the dark takes blue 10, red 30; the flat doubles red.
    std::vector<uint8_t> frame(96, 100);
    // First pixel: blue 100 - 10 = 90, green 100 - 20 = 80. Had the flat's OK turned the dark
    // back, blue would give 70 and red (100 - 10) x 2 = 180.
    engine.calibrate_8(frame.data(), 1);
    EXPECT_EQ(frame[0], 90);     // blue
    EXPECT_EQ(frame[1], 80);
    EXPECT_EQ(frame[2], 140);    // red: (100 - 30) x 2
    // Red of the second pixel: its flat factor is 1, so only the dark acts, 100 - 30.
    EXPECT_EQ(frame[5], 70);
}
