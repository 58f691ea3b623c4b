// The DSLR driver against a scripted camera behind its libgphoto2 call table: discovery and
// opening, reading and writing every kind of camera setting, busy retries, minor errors and
// battery notices, timed and bulb exposures with their events, the wait for the camera's
// picture, RAW saving and decoding, the frame-size protocol, JPEG stills and live view.
#include "drivers/dslr_processor.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_ids.h"
#include "engine_fakes.h"
#include "dslr_fake_camera.h"
#include "dslr_test_files.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <tuple>

using namespace Orvantel;
using namespace Orvantel::Testing;

namespace {

// Returns what f writes to the console with logging on and colour off, so that texts can be
// compared without escape codes. f must not throw, because the capture is ended and logging
// switched off after it returns. Calls cannot be nested, since gtest captures stdout once at a
// time.
template <typename F>
std::string log_of(F&& f)
{
    console_log_enabled = true;
    console_colour_enabled = false;
    testing::internal::CaptureStdout();
    f();
    std::string out = testing::internal::GetCapturedStdout();
    console_log_enabled = false;
    return out;
}

// Returns the text of the error that f throws, or "(no error)", which then shows up in the failed
// comparison. Exceptions not derived from std::runtime_error pass through and fail the test.
template <typename F>
std::string error_of(F&& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

// Goes through a file because the DNG writer takes a path. The bytes are read while the folder
// object still exists.
std::vector<char> dng_bytes(const std::string& pattern, int w = 64, int h = 48)
{
    Test_Folder folder("dslr-dng");
    const std::string path = folder / "frame.dng";
    write_cfa_dng(path, w, h, pattern, cfa_star_field(w, h, pattern));
    return read_file(path);
}

std::vector<char> jpeg_bytes(int w, int h)
{
    auto j = make_jpeg(w, h);
    return {j.begin(), j.end()};
}

// The ending expected on many of the driver's errors. The initialisation error and the two JPEG /
// RAW mismatch texts come without it.
const char* const advice = "\n\nYou may need to close the software and power cycle your camera.";

// camera, state and sink are declared before driver, so the driver is destroyed first and its
// pointers to them stay valid to the end.
class Dslr : public ::testing::Test {
protected:
    // The driver is ready but no camera is scanned or opened yet, so a test can still change the
    // script before it calls open(). An exposure of 100 ms stays below the limit for start and end
    // messages.
    void SetUp() override
    {
        state.exposure = 100;
        state.output_format = 4;
        driver = std::make_unique<dslr_Processor>(camera.calls());
        driver->set_capture_state(&state);
        driver->set_event_handler(&sink);
    }
    // Index 0 refers to the list that the scan filled, so the scan comes first. A failed ASSERT
    // here leaves just this helper and not the test that called it.
    void open()
    {
        ASSERT_EQ(driver->scan_cameras(), 1);
        driver->open_camera(0);
        driver->list_pixel_formats();
        driver->list_resolutions();
    }
    // A picture uses up its event, so this is called again before each one.
    void complete_after_capture() { camera.events = {{GP_EVENT_CAPTURE_COMPLETE}}; }
    // In bulb mode no capture call returns a path, so the driver learns the file name from the
    // file event, which has to come before the completion.
    void bulb_events()
    {
        camera.events = {{GP_EVENT_FILE_ADDED, camera.folder, "IMG_0002.CR2"}, {GP_EVENT_CAPTURE_COMPLETE}};
    }

    Fake_Dslr camera;
    Capture_State state;
    Recording_Sink sink;
    std::unique_ptr<dslr_Processor> driver;
    // The capture calls allocate into these pointers and reuse or replace the buffer on later
    // frames. The test owns the last one, and TearDown() releases it with delete[].
    uint16_t* raw = nullptr;
    uint8_t* rgb = nullptr;
    void TearDown() override
    {
        delete[] raw;
        delete[] rgb;
    }
};

// ---- discovery and opening ----------------------------------------------------------------------

TEST_F(Dslr, DiscoveryKeepsNamesWhenNothingIsFoundAndReportsALibraryThatCannotLoad)
{
    EXPECT_EQ(driver->scan_cameras(), 1);
    EXPECT_EQ(driver->get_camera_entry(0), "Canon EOS 600D");
    camera.detected.clear();
    // Nothing is found now, yet entry 0 keeps its name from the earlier scan.
    EXPECT_EQ(driver->scan_cameras(), 0);
    EXPECT_EQ(driver->get_camera_entry(0), "Canon EOS 600D");
    camera.autodetect_result = GP_ERROR_LIBRARY;
    EXPECT_EQ(error_of([&] { driver->scan_cameras(); }),
              "DSLR Initialisation Error\n\nThe application has been unable to initialise libgphoto2, this could be "
              "because camlibs or iolibs are not being loaded.\n\nYou should start the application with the launcher "
              "and not the orvantel_capture binary. The exact error is detailed below:\n\nError loading a library");
    // Index 1 is past the single entry and gives an error, not an out-of-range read.
    EXPECT_EQ(error_of([&] { driver->get_camera_entry(1); }),
              std::string("Internal error in the DSLR subsystem") + advice);
}

// To replace a generic name the scan itself has to open the camera and read its model, which is
// why the camera is open without a call to open_camera().
TEST_F(Dslr, GenericUsbNameIsReplacedByTheModelOrGivesError)
{
    camera.detected = {{"USB PTP Class Camera", "usb:002,007"}};
    ASSERT_EQ(driver->scan_cameras(), 1);
    EXPECT_EQ(driver->get_camera_entry(0), "Canon EOS 600D");
    EXPECT_TRUE(driver->camera_open());

    // A second driver on the same fake, whose init fails. The model cannot be read, so the entry
    // becomes "Error", but the camera still counts as found.
    dslr_Processor other(camera.calls());
    camera.init_result = GP_ERROR_IO_USB_CLAIM;
    ASSERT_EQ(other.scan_cameras(), 1);
    EXPECT_EQ(other.get_camera_entry(0), "Error");
    EXPECT_FALSE(other.camera_open());
}

TEST_F(Dslr, OpenReadsTheImageSizeOnceAndFallsBackTo640x480)
{
    open();
    uint16_t w, h;
    driver->get_resolution(w, h);
    EXPECT_EQ(w, 5184);
    EXPECT_EQ(h, 3456);
    // A second open is logged and otherwise ignored; inits staying at 1 shows that the camera was
    // not initialised again.
    EXPECT_NE(log_of([&] { driver->open_camera(0); }).find("[DSLR] Camera already open 0"), std::string::npos);
    EXPECT_EQ(camera.inits, 1);

    driver->close_camera();
    EXPECT_FALSE(driver->camera_open());
    // With no image size to read, the driver must not keep 5184 x 3456 from the first opening.
    camera.remove("imagesize");
    driver->open_camera(0);
    driver->get_resolution(w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
}

TEST_F(Dslr, FailedInitLeavesTheCameraClosedAndCleanupAllowsReopening)
{
    ASSERT_EQ(driver->scan_cameras(), 1);
    camera.init_result = GP_ERROR_IO_USB_CLAIM;
    EXPECT_EQ(error_of([&] { driver->open_camera(0); }),
              "Error = Could not claim the USB device\n\nMake sure that you have changed the DSLR drivers. For more "
              "information please see the Orvantel Zivizuv website." + std::string(advice));
    EXPECT_FALSE(driver->camera_open());
    EXPECT_FALSE(driver->handle_valid());

    // The failed attempt left nothing behind that stops the next one, and no new scan is needed
    // for it.
    camera.init_result = GP_OK;
    driver->open_camera(0);
    // cleanup() drops the handle and the open flag together; if the flag stayed set, the next open
    // would be ignored as already open.
    driver->cleanup();
    EXPECT_FALSE(driver->handle_valid());
    EXPECT_FALSE(driver->camera_open());   // the open flag goes with the handle
    ASSERT_EQ(driver->scan_cameras(), 1);
    driver->open_camera(0);
    EXPECT_TRUE(driver->handle_valid());
    // Three inits: the refused one, the one before cleanup and the one after it.
    EXPECT_EQ(camera.inits, 3);
}

// ---- settings -------------------------------------------------------------------------------------

TEST_F(Dslr, EveryChoiceSettingIsReadByNameOrLabel)
{
    open();
    // id is the driver's control number and kind the index used by choices(). They do not run in
    // step: 11504 is kind 6, but 11506 is kind 7 and 11508 is kind 11.
    struct Case {
        int32_t id;
        int kind;
        int count;
        int current;
        const char* text;
    };
    for (const Case& c : {Case{11500, 2, 5, 4, "1/100"}, Case{11501, 3, 3, 1, "5.6"}, Case{11502, 4, 4, 2, "400"},
                          Case{11503, 5, 2, 1, "RAW"}, Case{11504, 6, 2, 0, "Auto"},
                          Case{11506, 7, 2, 0, "Internal RAM"}, Case{11507, 8, 2, 0, "sRGB"},
                          Case{11508, 11, 2, 0, "0"}}) {
        SCOPED_TRACE(c.id);
        driver->select_dslr_parameter(c.id);
        // No valid index, so a driver that forgets to write the result is noticed.
        int32_t current = -5;
        EXPECT_EQ(driver->get_dslr_parameter(c.id, current), c.count);
        EXPECT_EQ(current, c.current);
        EXPECT_EQ(driver->get_dslr_value_text(c.id), c.text);
        EXPECT_EQ(driver->get_dslr_choice_text(c.id, c.current), c.text);
        EXPECT_EQ(int(driver->choices(c.kind).size()), c.count);
    }
    // 11505 is the bulb release, which has no list of choices. The count is then -1 and the output
    // is left as it was.
    int32_t untouched = 42;
    EXPECT_EQ(driver->get_dslr_parameter(11505, untouched), -1);
    EXPECT_EQ(untouched, 42);
    EXPECT_EQ(driver->get_dslr_choice_text(11505, 0), "Err");
    // The text kinds.
    driver->query_dslr_param(dslr_battery);
    EXPECT_EQ(driver->battery_level(), 80);
    driver->query_dslr_param(dslr_model);
    EXPECT_EQ(driver->camera_model(), "Canon EOS 600D");
    driver->query_dslr_param(dslr_bulb_press);   // finding the release is the whole read
    EXPECT_TRUE(driver->has_control(11505));
    EXPECT_EQ(driver->get_dslr_value_text(11505), "Inactive");
    // The text shown for the release follows the driver's exposure mode; no setting was written in
    // between.
    driver->set_long_exposure_mode(1);
    EXPECT_EQ(driver->get_dslr_value_text(11505), "Active");
}

// Kinds 6 and 11 are settings that can be read, as the test above shows, but they have no label
// and give the same "Undefined" as numbers out of range.
TEST_F(Dslr, LabelsOfTheSettingKinds)
{
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "0: Battery Level"}, {1, "1: Image Size"}, {2, "2: Shutter Speed"}, {3, "3: F-Stop"},
        {4, "4: ISO"}, {5, "5: Image Quality"}, {6, "Undefined"}, {7, "7: Zivizuv Target"},
        {8, "8: Colour Mode"}, {9, "9: Bulb/open"}, {10, "10: Bulb/close"}, {11, "Undefined"},
        {12, "Undefined"}, {13, "Undefined"}, {-1, "Undefined"}};
    for (const auto& [kind, label] : cases)
        EXPECT_EQ(dslr_Processor::parameter_label(kind), label) << kind;
}

// The driver may try several widget names for one setting. The error lists them all, here F-Number
// and aperture, so the user can see what was looked for.
TEST_F(Dslr, AMissingSettingNamesEveryWidgetTried)
{
    open();
    camera.remove("aperture");
    EXPECT_EQ(error_of([&] { driver->select_dslr_parameter(11501); }),
              "An error occurred while looking up a camera id. ( F-Number aperture )\n\nError = 3: F-Stop: Bad "
              "parameters" + std::string(advice));
    EXPECT_FALSE(driver->has_control(11501));
    // With the remote release gone and no bulb toggle in its place, no way to hold the shutter is
    // left.
    camera.remove("eosremoterelease");
    std::string log = log_of([&] { EXPECT_FALSE(driver->has_control(11505)); });
    EXPECT_NE(log.find("[DSLR] tethered bulb does not appear to be supported for by the camera: "), std::string::npos);
    EXPECT_EQ(driver->get_dslr_value_text(11505), "Not supported by camera");
}

// A first good read fills the list with four values and index 2. The failing second read must
// throw without clearing them.
TEST_F(Dslr, AFailedListReadKeepsTheEarlierListAndANegativeCountIsAnError)
{
    open();
    driver->select_dslr_parameter(11502);
    camera.count_choices_result = GP_ERROR_NOT_SUPPORTED;
    EXPECT_EQ(error_of([&] { driver->select_dslr_parameter(11502); }),
              "An error occurred while counting the choices of a camera setting.\n\nError = 4: ISO: Unsupported "
              "operation" + std::string(advice));
    int32_t current = 0;
    EXPECT_EQ(driver->get_dslr_parameter(11502, current), 4);
    EXPECT_EQ(current, 2);
}

// The camera now reports "Auto", which is not among its own choices, so no index fits. The driver
// keeps 2 and does not jump to 0 or to an invalid number.
TEST_F(Dslr, ACurrentValueOutsideTheChoicesKeepsThePreviousIndex)
{
    open();
    driver->select_dslr_parameter(11502);   // 400, index 2
    camera.remove("iso");
    camera.add_radio("iso", "ISO Speed", {"100", "200", "400", "800"}, "Auto");
    driver->select_dslr_parameter(11502);
    int32_t current = 0;
    driver->get_dslr_parameter(11502, current);
    EXPECT_EQ(current, 2);
}

TEST_F(Dslr, BatteryTextsAndTheirMinorErrors)
{
    open();
    // The number counts with or without a percent sign, and "Low" in either spelling becomes 1.
    for (auto [text, level] : {std::pair{"80%", 80}, std::pair{"Low", 1}, std::pair{"LOW", 1}, std::pair{"35", 35}}) {
        camera.remove("batterylevel");
        camera.add_text("batterylevel", "Battery Level", text);
        driver->query_dslr_param(dslr_battery);
        EXPECT_EQ(driver->battery_level(), level) << text;
    }
    camera.remove("batterylevel");
    // A text without a number fails to convert and leaves the last good level, 35, in place.
    camera.add_text("batterylevel", "Battery Level", "unknown");
    for (int i = 0; i < 4; ++i)
        driver->query_dslr_param(dslr_battery);
    EXPECT_EQ(driver->battery_level(), 35);
    // Four failed reads give three notices, and the third announces the silence. The word stoi in
    // the text is what the standard library's conversion error reports.
    const auto notices = sink.with_id(1000021);
    ASSERT_EQ(notices.size(), 3u);   // three notices, then silence
    EXPECT_EQ(notices[0].text, "Unable to get the battery level from the camera.\n\nstoi");
    EXPECT_EQ(notices[2].text, "Unable to get the battery level from the camera.\n\nstoi\n\nThere will be no further warnings.");
}

// Each picture reads the battery again, so the level is changed and one picture taken per step.
TEST_F(Dslr, BatteryWarningsComeOnceAtEachStepAndErrorsCarryTheLowBatteryHint)
{
    open();
    complete_after_capture();
    camera.file_data = dng_bytes("RGGB");
    auto picture_at = [&](const char* level) {
        camera.remove("batterylevel");
        camera.add_text("batterylevel", "Battery Level", level);
        complete_after_capture();
        driver->capture_raw_frame(&raw);
    };
    // Seven pictures give three warnings: one at 50%, one at 25% and a single critical one for the
    // last three levels. 40% lies between two steps and adds none.
    for (const char* level : {"80%", "50%", "40%", "25%", "10%", "9%", "5%"})
        picture_at(level);
    std::vector<std::string> warnings;
    for (const auto& n : sink.with_id(1000022))
        warnings.push_back(n.text);
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "Battery Level: 50%\n\nThe next battery warning will be at 25%.",
                            "Battery Level: 25%\n\nThe next battery warning will be at 10%.",
                            "Battery Level: Less than 10% (CRITICAL)\n\nThe battery is critical."}));
    const auto progress = sink.with_id(Ids::msg_dslr_progress);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().value, 5);
    // This call is not supported for a DSLR and so is a sure way to get an error. At 5%, below the
    // 20% limit, the hint about the battery is added to it.
    EXPECT_EQ(error_of([&] { driver->force_connection_reset(); }),
              "Connection reset not implemented for this camera type\n\nThe battery change is below 20%, this could be "
              "the reason for this error message." + std::string(advice));
}

// The driver compares the new index with the one it has stored. Index 3 means "800" and is written
// once; the same index again is logged but does not reach the camera.
TEST_F(Dslr, SetControlWritesOnlyAChangedChoice)
{
    open();
    driver->select_dslr_parameter(11502);
    driver->set_control(11502, 3);
    EXPECT_EQ(camera.value_of("iso"), "800");
    EXPECT_EQ(camera.set_config_calls, 1);
    std::string log = log_of([&] { driver->set_control(11502, 3); });
    EXPECT_EQ(camera.set_config_calls, 1);
    EXPECT_NE(log.find("[DSLR] Set control: 11502 Value: 3"), std::string::npos);
    log = log_of([&] { driver->set_control(11505, 1); });
    EXPECT_LT(log.find("[DSLR] Unable to set parameters, fallen though function"), log.find("[DSLR] Set control: 11505"));
    // The id for "no such control" is dropped before anything is logged.
    EXPECT_EQ(log_of([&] { driver->set_control(Cam_Processor::no_control, 1); }), "");
}

TEST_F(Dslr, ABusyCameraIsTriedFiveTimesBeforeTheError)
{
    open();
    driver->select_dslr_parameter(11501);
    // Five busy answers use up the five tries. There is a pause of 500 ms after each, the last one
    // included, which makes 2500 ms of virtual time.
    camera.set_config_results = {-110, -110, -110, -110, -110};
    EXPECT_EQ(error_of([&] { driver->set_control(11501, 2); }),
              "An error occurred while trying to set the camera's configuration (char).\n\nError = 3: F-Stop: I/O in "
              "progress" + std::string(advice));
    EXPECT_EQ(camera.set_config_calls, 5);
    EXPECT_EQ(camera.sleeps, (std::vector<int>{500, 500, 500, 500, 500}));
    int32_t current = 0;
    driver->get_dslr_parameter(11501, current);
    EXPECT_EQ(current, 1);   // a failed write leaves the stored choice

    // Two busy answers, then the empty queue gives success on the third try, with two pauses.
    // Index 2 still counts as a change because the failed write left the stored index at 1.
    camera.set_config_results = {-110, -110};
    camera.sleeps.clear();
    driver->set_control(11501, 2);
    EXPECT_EQ(camera.sleeps.size(), 2u);
    EXPECT_EQ(camera.value_of("aperture"), "8");
}

// ---- exposures ------------------------------------------------------------------------------------

TEST_F(Dslr, TimedExposurePostsStartAndEndOnlyAboveOneSecond)
{
    open();
    camera.file_data = dng_bytes("RGGB");
    // The limit is exclusive: 1000 ms posts nothing and 1001 ms posts one start and one end.
    for (auto [ms, posted] : {std::pair{1000, false}, std::pair{1001, true}}) {
        SCOPED_TRACE(ms);
        sink.clear();
        state.exposure = ms;
        complete_after_capture();
        driver->capture_raw_frame(&raw);
        const auto ids = sink.ids();
        EXPECT_EQ(std::count(ids.begin(), ids.end(), Ids::msg_exposure_started), posted ? 1 : 0);
        // The driver uses the "cancelled" id for the normal end of an exposure as well, so
        // receiving it does not mean that someone cancelled.
        EXPECT_EQ(std::count(ids.begin(), ids.end(), Ids::msg_exposure_cancelled), posted ? 1 : 0);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), 1000054), 1);
        ASSERT_FALSE(ids.empty());
        // The progress message, which carries the battery level, comes before the exposure
        // messages.
        EXPECT_EQ(ids.front(), Ids::msg_dslr_progress);
    }
    EXPECT_EQ(camera.downloads, 2);
    EXPECT_EQ(camera.deletes, 2);
    EXPECT_EQ(camera.last_download, camera.folder + "/IMG_0001.CR2");
    EXPECT_EQ(driver->raw_extension(), ".CR2");
    EXPECT_EQ(camera.open_files, 0);
}

// Holding the shutter open takes two configuration writes and no capture call. The picture's name
// therefore comes from the file event, IMG_0002.CR2, and not from the capture path, IMG_0001.CR2.
TEST_F(Dslr, BulbExposurePressesAndLetsGoOfTheRelease)
{
    open();
    camera.file_data = dng_bytes("BGGR");
    state.exposure = 30;
    driver->set_long_exposure_mode(1);
    bulb_events();
    driver->capture_raw_frame(&raw);
    EXPECT_EQ(camera.captures, 0);
    EXPECT_EQ(camera.released_settings, (std::vector<std::string>{"Press Full", "Release Full"}));
    EXPECT_EQ(camera.last_download, camera.folder + "/IMG_0002.CR2");
    const auto ids = sink.ids();
    EXPECT_NE(std::find(ids.begin(), ids.end(), Ids::msg_exposure_started), ids.end());

    // A camera with a plain bulb toggle: 1 opens the shutter, 0 closes it.
    camera.remove("eosremoterelease");
    camera.add_widget(GP_WIDGET_TOGGLE, "bulb", "Bulb Mode");
    // A new driver on the changed camera, so the search for a release starts without what the
    // first driver found.
    dslr_Processor nikon(camera.calls());
    nikon.set_capture_state(&state);
    ASSERT_EQ(nikon.scan_cameras(), 1);
    nikon.open_camera(0);
    nikon.set_long_exposure_mode(1);
    camera.released_settings.clear();
    bulb_events();
    uint16_t* frame = nullptr;
    nikon.capture_raw_frame(&frame);
    delete[] frame;
    EXPECT_EQ(camera.value_of("bulb"), "0");
    // The counter runs on over both drivers: press and release on the first, open and close on the
    // second.
    EXPECT_EQ(camera.set_config_calls, 2 + 2);
}

// Cancelling ends the exposure early but not the picture: the shutter is closed and the frame is
// downloaded and decoded as usual.
TEST_F(Dslr, CancelledBulbExposureStillYieldsItsFrame)
{
    open();
    camera.file_data = dng_bytes("RGGB");
    state.exposure = 60000;
    driver->set_long_exposure_mode(1);
    bulb_events();
    // A driver that is not in bulb mode has nothing to cancel and answers 0.
    EXPECT_EQ(dslr_Processor(camera.calls()).cancel_exposure(1), 0);   // not in bulb mode: nothing
    std::string log = log_of([&] {
        // capture_raw_frame() blocks for the whole exposure, so the cancel has to come from
        // another thread. Against an exposure of 60 seconds, a return within 10 shows that it was
        // cut short.
        std::thread cancel([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            EXPECT_EQ(driver->cancel_exposure(1), 1);
        });
        const auto t0 = std::chrono::steady_clock::now();
        driver->capture_raw_frame(&raw);
        // Joined inside the lambda, so both threads have finished writing before the captured log
        // is read.
        cancel.join();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    });
    EXPECT_LT(log.find("[DSLR] Cancelling bulb exposure"), log.find("[DSLR] Exposure cancelled, processing data"));
    EXPECT_TRUE(state.exposure_cancelled.load());
    EXPECT_EQ(camera.downloads, 1);
    EXPECT_NE(raw, nullptr);
}

TEST_F(Dslr, EventWaitEndsOnTimeoutUnknownEventsOrCancel)
{
    open();
    camera.file_data = dng_bytes("RGGB");
    // Silence after a timed capture, then after a bulb capture.
    camera.events.clear();
    EXPECT_EQ(error_of([&] { driver->capture_raw_frame(&raw); }),
              std::string("Unable to get image from the camera, event timeout") + advice);
    // The silent waits add up to 15000 ms of virtual time before the driver gives up.
    EXPECT_EQ(camera.now, 15000);
    driver->set_long_exposure_mode(1);
    state.exposure = 1;
    EXPECT_NE(error_of([&] { driver->capture_raw_frame(&raw); })
                  .find("Check that the 'Zivizuv Target' parameter is set correctly."),
              std::string::npos);
    // A bulb picture that completes without telling which file it made.
    camera.events = {{GP_EVENT_CAPTURE_COMPLETE}};
    EXPECT_NE(error_of([&] { driver->capture_raw_frame(&raw); }).find("without reporting a new file"),
              std::string::npos);
    driver->set_long_exposure_mode(0);

    // Events that are not the end keep the wait going, each for as long as it takes.
    camera.events = {{GP_EVENT_UNKNOWN, "", "", GP_OK, 14000}, {GP_EVENT_FOLDER_ADDED, "/a", "", GP_OK, 14000},
                     {GP_EVENT_FILE_ADDED, "/a", "b.CR2", GP_OK, 14000}, {GP_EVENT_CAPTURE_COMPLETE}};
    driver->capture_raw_frame(&raw);
    // Just this picture was downloaded; the failed waits before it never got that far.
    EXPECT_EQ(camera.downloads, 1);

    // A camera that never stops chattering is given up on.
    for (int i = 0; i < 400; ++i)
        camera.events.push_back({GP_EVENT_UNKNOWN, "", "", GP_OK, 1000});
    camera.now = 0;
    EXPECT_EQ(error_of([&] { driver->capture_raw_frame(&raw); }),
              std::string("Unable to get image from the camera, event timeout") + advice);
    EXPECT_LE(camera.now, 121000);

    // A cancel while the camera is silent ends the wait within a slice.
    camera.events.clear();
    camera.event_timeouts.clear();
    // Cancels from inside the third wait. Exactly three recorded waits then prove that no further
    // one was started.
    camera.during_event_wait = [&] {
        if (camera.event_timeouts.size() == 3)
            driver->cancel_exposure(1);
    };
    // Reset first, so that finding it set afterwards is the work of this cancel.
    state.exposure_cancelled = false;
    EXPECT_NE(error_of([&] { driver->capture_raw_frame(&raw); }).find("cancelled while waiting"), std::string::npos);
    EXPECT_EQ(camera.event_timeouts.size(), 3u);
    EXPECT_TRUE(state.exposure_cancelled.load());
    EXPECT_EQ(camera.open_files, 0);
}

TEST_F(Dslr, EventErrorsAndDeleteFailuresWarnOnceAndThePictureGoesOn)
{
    open();
    camera.file_data = dng_bytes("RGGB");
    camera.delete_result = GP_ERROR_CAMERA_ERROR;
    // Two pictures with two failures each make four problems but two notices, because each kind is
    // reported once. Neither failure stops the picture.
    for (int i = 0; i < 2; ++i) {
        camera.events = {{GP_EVENT_UNKNOWN, "", "", GP_ERROR_IO}, {GP_EVENT_CAPTURE_COMPLETE}};
        driver->capture_raw_frame(&raw);
    }
    std::vector<std::string> texts;
    for (const auto& n : sink.with_id(1000021))
        texts.push_back(n.text.substr(0, 40));
    EXPECT_EQ(texts, (std::vector<std::string>{"An error occurred while waiting for an e",
                                               "An error occurred while trying to delete"}));
}

TEST_F(Dslr, ACameraWithoutBatterySettingStillTakesPictures)
{
    // Removed before opening, so the driver never sees a battery level.
    camera.remove("batterylevel");
    open();
    camera.file_data = dng_bytes("RGGB");
    complete_after_capture();
    EXPECT_TRUE(driver->capture_raw_frame(&raw));
    ASSERT_EQ(sink.count(Ids::msg_dslr_progress), 1);
    // The level sent when none is known, which cannot be mistaken for a percentage.
    EXPECT_EQ(sink.with_id(Ids::msg_dslr_progress).front().value, -999);
    complete_after_capture();
    const std::string log = log_of([&] { driver->capture_raw_frame(&raw); });
    // The driver remembers that the setting is missing, so later pictures do not search or log
    // again.
    EXPECT_EQ(log.find("batterylevel"), std::string::npos) << "not looked for again";
    ASSERT_GE(sink.count(Ids::msg_dslr_progress), 1);
    EXPECT_EQ(sink.with_id(Ids::msg_dslr_progress).back().value, -999);
}

// The capture call fails before any event wait, so no events are scripted. Two results have a
// wording of their own; -7 gets the general sentence with the library's text for the error.
TEST_F(Dslr, CaptureErrorsByResult)
{
    open();
    for (auto [rc, ending] : {std::pair{-110, "Error = Camera Busy"}, std::pair{-1, "Error = Unspecified Error"},
                              std::pair{-7, "Unable to start the image capture routine.\n\nError = I/O problem"}}) {
        camera.capture_results = {rc};
        const std::string text = error_of([&] { driver->capture_raw_frame(&raw); });
        EXPECT_NE(text.find(std::string(ending) + advice), std::string::npos) << text;
    }
    EXPECT_EQ(camera.open_files, 0);
}

TEST_F(Dslr, RawFileSavingByOutputMode)
{
    Test_Folder folder("dslr-save");
    open();
    camera.file_data = dng_bytes("RGGB");
    complete_after_capture();
    // The name is given without an extension and holds for one frame. The driver adds the
    // extension of the camera's file.
    driver->set_raw_file_name(folder / "run-000001__data");
    driver->capture_raw_frame(&raw);
    EXPECT_TRUE(std::filesystem::exists(folder / "run-000001__data.CR2"));
    complete_after_capture();
    driver->capture_raw_frame(&raw);   // the next frame is not saved without a new name
    EXPECT_EQ(camera.saved_paths.size(), 1u);

    // A camera file name can never move the file out of its folder.
    camera.file_name = "IMG_7.CR2/../../../x";
    complete_after_capture();
    driver->set_raw_file_name(folder / "run-000002__data");
    driver->capture_raw_frame(&raw);
    ASSERT_EQ(camera.saved_paths.size(), 2u);
    EXPECT_EQ(camera.saved_paths.back(), folder / "run-000002__data.CR2");

    // The same failed save is treated in two ways. With save target 1 the decoded frame is still
    // delivered, so two failures give one notice and no exception; with target 0 the failure is
    // thrown.
    camera.save_result = GP_ERROR_FILE_EXISTS;
    state.dslr_save_target = 1;
    for (int i = 0; i < 2; ++i) {
        complete_after_capture();
        driver->set_raw_file_name(folder / "x");
        EXPECT_NO_THROW(driver->capture_raw_frame(&raw));
    }
    EXPECT_EQ(sink.with_id(1000021).size(), 1u);
    state.dslr_save_target = 0;
    complete_after_capture();
    driver->set_raw_file_name(folder / "x");
    EXPECT_EQ(error_of([&] { driver->capture_raw_frame(&raw); }),
              std::string("Unable to save the camera RAW file. \n\nError = File exists") + advice);
    EXPECT_EQ(camera.open_files, 0);
}

// After the mismatch the decoder has to be set up again, so a good RAW file must decode right
// after the bad one, and both files must be released.
TEST_F(Dslr, AJpegReceivedAsRawIsAMismatchAndTheNextFrameStartsAfresh)
{
    open();
    camera.file_data = jpeg_bytes(64, 48);
    complete_after_capture();
    EXPECT_EQ(error_of([&] { driver->capture_raw_frame(&raw); }),
              "JPEG / RAW Mismatch.\n\nMake sure that the DSLR is configured to use RAW. This value can be changed from "
              "the 'Camera Setup' control group.\n\nThis message could also indiate an unsupported raw format.");
    camera.file_data = dng_bytes("GBRG");
    complete_after_capture();
    EXPECT_TRUE(driver->capture_raw_frame(&raw));
    EXPECT_EQ(driver->get_bayer_pattern(), 2);
    EXPECT_EQ(camera.open_files, 0);
}

// A capture returns true when the frame size differs from the one before, and the save side must
// then be set up again. acknowledge_size_change() answers true once per change, and a second call
// finds nothing to acknowledge.
TEST_F(Dslr, FrameSizeProtocol)
{
    open();
    camera.file_data = dng_bytes("RGGB", 64, 48);
    complete_after_capture();
    EXPECT_TRUE(driver->capture_raw_frame(&raw));
    EXPECT_TRUE(driver->needs_save_reinit());
    EXPECT_TRUE(driver->acknowledge_size_change());
    EXPECT_FALSE(driver->acknowledge_size_change());
    complete_after_capture();
    // The same size again: no change is reported and the request for a new set-up is gone.
    EXPECT_FALSE(driver->capture_raw_frame(&raw));
    EXPECT_FALSE(driver->needs_save_reinit());
    camera.file_data = dng_bytes("RGGB", 80, 60);
    complete_after_capture();
    // From 64 x 48 to 80 x 60 the cycle starts again, and the "handled" flag in the shared state
    // is cleared for the new size.
    EXPECT_TRUE(driver->capture_raw_frame(&raw));
    EXPECT_TRUE(driver->needs_save_reinit());
    EXPECT_FALSE(state.dslr_size_handled.load());
    uint16_t w, h;
    driver->get_resolution(w, h);
    EXPECT_EQ(w, 80);
    EXPECT_EQ(h, 60);
}

// ---- JPEG stills and live view ------------------------------------------------------------------

TEST_F(Dslr, JpegChannelOrderFollowsTheOutputFormat)
{
    open();
    // Index 1 is JPEG in the format list and 0 is Camera RAW.
    driver->set_pixel_format(1);
    camera.file_data = jpeg_bytes(32, 16);
    // AVI and BMP take B, G, R; the others R, G, B. The left half of the picture is red.
    for (auto [format, red_first] : {std::pair{0, false}, std::pair{1, false}, std::pair{2, true}, std::pair{3, true},
                                     std::pair{4, true}, std::pair{5, true}}) {
        state.output_format = format;
        complete_after_capture();
        driver->capture_jpeg_frame(&rgb);
        // The first pixel lies in the red half, so red is at byte 0 or, for the first two formats,
        // at byte 2. The limits allow for JPEG losses.
        EXPECT_GT(rgb[red_first ? 0 : 2], 200) << format;
        EXPECT_LT(rgb[red_first ? 2 : 0], 50) << format;
    }
    EXPECT_EQ(driver->raw_extension(), "");   // a JPEG does not touch the RAW extension
    // The opposite mix-up: a RAW file where a JPEG is expected has its own text, which tells the
    // user to choose JPEG.
    camera.file_data = dng_bytes("RGGB");
    complete_after_capture();
    EXPECT_EQ(error_of([&] { driver->capture_jpeg_frame(&rgb); }),
              "JPEG / RAW Mismatch.\n\nMake sure that the camera is configured for JPEG. This value can be changed "
              "from the 'Camera Setup' control group");
    EXPECT_EQ(camera.open_files, 0);
}

TEST_F(Dslr, LiveViewStreamsPreviewsPausesAndEnds)
{
    open();
    driver->set_pixel_format(1);
    // Read first so that the driver has a stored ISO choice to write back when live view ends.
    driver->select_dslr_parameter(11502);
    camera.file_data = jpeg_bytes(64, 48);
    complete_after_capture();
    // A still of 64 x 48 sets the size that the first preview of 32 x 16 is compared with.
    driver->capture_jpeg_frame(&rgb);
    driver->acknowledge_size_change();

    state.dslr_live_view = true;
    camera.preview_data = jpeg_bytes(32, 16);
    EXPECT_TRUE(driver->capture_jpeg_frame(&rgb));   // a preview of another size than the stills
    EXPECT_TRUE(driver->needs_save_reinit());
    driver->acknowledge_size_change();
    // The second preview has the same size, so no change is reported. Both came from the preview
    // call, and the capture count stays at the one still.
    EXPECT_FALSE(driver->capture_jpeg_frame(&rgb));
    EXPECT_EQ(camera.previews, 2);
    EXPECT_EQ(camera.captures, 1);

    // A bad preview is reported as the library's bare text while live view runs.
    camera.preview_data = {'n', 'o', 'p', 'e'};
    EXPECT_EQ(error_of([&] { driver->capture_jpeg_frame(&rgb); }),
              "JPEG / RAW Mismatch.\n\nMake sure that the camera is configured for JPEG. This value can be changed "
              "from the 'Camera Setup' control group");
    camera.preview_data = jpeg_bytes(32, 16);

    // The stop request ends live view, reopens the camera and writes the ISO back.
    const int inits = camera.inits, writes = camera.set_config_calls;
    state.dslr_live_view_stop = true;
    // This call does the stopping and brings no picture, which take_no_new_frame() tells the
    // caller. Both live-view flags are cleared on the way.
    EXPECT_FALSE(driver->capture_jpeg_frame(&rgb));
    EXPECT_TRUE(driver->take_no_new_frame());
    EXPECT_FALSE(state.dslr_live_view.load());
    EXPECT_FALSE(state.dslr_live_view_stop.load());
    EXPECT_EQ(camera.inits, inits + 1);
    EXPECT_EQ(camera.set_config_calls, writes + 1);
    EXPECT_EQ(camera.value_of("iso"), "400");
    EXPECT_TRUE(driver->handle_valid());
    EXPECT_TRUE(driver->camera_open());
    // With live view over, the same call takes a still again, and the reopened camera needs no
    // further set-up.
    complete_after_capture();
    driver->capture_jpeg_frame(&rgb);
    EXPECT_EQ(camera.captures, 2);
    EXPECT_EQ(camera.open_files, 0);
}

TEST_F(Dslr, ControlMapAndFixedAnswers)
{
    open();
    EXPECT_EQ(driver->map_control_id(Control_Id(37)), 11510);
    EXPECT_EQ(driver->map_control_id(Control_Id(41)), 950002);
    EXPECT_EQ(driver->map_control_id(Control_Id(5)), Cam_Processor::no_control);
    // Whether this control exists depends on the debayer output in the shared state: yes at 2, no
    // at 1.
    state.debayer_output = 2;
    EXPECT_TRUE(driver->has_control(11510));
    state.debayer_output = 1;
    EXPECT_FALSE(driver->has_control(11510));
    EXPECT_FALSE(driver->has_control(950002));
    state.sixteen_bit_mapping = 0;
    // The question has a side effect: asking for control 13 also sets the 16-bit mapping back to
    // 1.
    EXPECT_FALSE(driver->has_control(13));
    EXPECT_EQ(state.sixteen_bit_mapping.load(), 1);
    bool sixteen = false;
    int32_t adc = 0;
    driver->get_format_depth(sixteen, adc);
    EXPECT_TRUE(sixteen);
    EXPECT_EQ(adc, 12);
    double x = 0, y = 0;
    driver->get_pixel_size(x, y);
    // -1 means that the pixel size is not known; the camera does not supply it, and
    // set_dslr_value() enters it by hand.
    EXPECT_EQ(x, -1.0);
    driver->set_dslr_value(4.3);
    driver->get_pixel_size(x, y);
    EXPECT_EQ(y, 4.3);
    EXPECT_EQ(driver->get_sdk_version().rfind("Libgphoto SDK: 2.", 0), 0u);
}

} // namespace

namespace {

// libgphoto2's own "Directory Browse" camera serves a folder as a camera over a disk: port. On
// this library build it opens, lists, downloads and deletes files, but has no configuration,
// no capture and no events, and is not autodetected: those calls stay scripted here.
TEST(Dslr_Directory_Camera, OpensDownloadsSavesAndDeletesThroughTheRealLibrary)
{
    Test_Folder card("dslr-card");
    Test_Folder saved("dslr-saved");
    const auto samples = cfa_star_field(64, 48, "BGGR");
    write_cfa_dng(card / "IMG_0042.DNG", 64, 48, "BGGR", samples);

    // Opening, downloading, saving and deleting stay real; just the three calls below are
    // replaced.
    Gphoto_Calls calls = real_gphoto_calls();
    const std::string port = "disk:" + card.path().string();
    // Holds port by reference, which works because port is declared before the driver and so
    // outlives it.
    calls.autodetect = [&](CameraList* list, GPContext*) { return gp_list_append(list, "Directory Browse", port.c_str()); };
    calls.capture = [](Camera*, CameraCaptureType, CameraFilePath* path, GPContext*) {
        std::snprintf(path->folder, sizeof path->folder, "/");
        // The path has to name a file that exists in the folder, because the real library now
        // looks it up for the download and the deletion.
        std::snprintf(path->name, sizeof path->name, "IMG_0042.DNG");
        return GP_OK;
    };
    calls.wait_for_event = [](Camera*, int, CameraEventType* type, void** data, GPContext*) {
        *type = GP_EVENT_CAPTURE_COMPLETE;
        *data = nullptr;
        return GP_OK;
    };
    Capture_State state;
    state.dslr_processing = false;
    dslr_Processor driver(std::move(calls));
    driver.set_capture_state(&state);
    ASSERT_EQ(driver.scan_cameras(), 1);
    EXPECT_EQ(driver.get_camera_entry(0), "Directory Browse");
    driver.open_camera(0);
    ASSERT_TRUE(driver.handle_valid());
    uint16_t w = 0, h = 0;
    driver.get_resolution(w, h);
    EXPECT_EQ(w, 640);   // no configuration to read the size from
    EXPECT_THROW(driver.select_dslr_parameter(11502), std::runtime_error);

    driver.list_pixel_formats();
    // The saved file gets the extension .DNG from the camera's file name, as it gets .CR2 with the
    // fake.
    driver.set_raw_file_name(saved / "run-000001__data");
    uint16_t* frame = nullptr;
    EXPECT_TRUE(driver.capture_raw_frame(&frame));
    driver.get_resolution(w, h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    // Processing is off, so all 3072 values must come back unchanged; the length is taken from
    // samples, since frame is a bare pointer.
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), frame));
    EXPECT_EQ(driver.get_bayer_pattern(), 1);
    EXPECT_EQ(read_file(saved / "run-000001__data.DNG").size(), std::filesystem::file_size(saved / "run-000001__data.DNG"));
    // 64 x 48 samples of two bytes come to 6144 bytes, so a smaller file could not hold the whole
    // picture.
    EXPECT_GT(std::filesystem::file_size(saved / "run-000001__data.DNG"), 6000u);
    EXPECT_FALSE(std::filesystem::exists(card / "IMG_0042.DNG"));   // deleted from the "card"
    delete[] frame;
    driver.close_camera();
    EXPECT_FALSE(driver.handle_valid());
}

} // namespace
