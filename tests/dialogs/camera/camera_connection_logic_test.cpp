// The connection dialog's decisions without a window: listing, choosing and re-choosing a
// camera, retries, formats and resolutions, Connect and Cancel, the device frameworks.
#include "fake_library.h"
#include "temp_folder.h"

#include "app/advanced_config.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "dialogs/camera/camera_connection_logic.h"
#include "drivers/cam_simulator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace Orvantel;
using Orv_Test::Fake_Libraries;
using Orv_Test::Library_Script;

namespace {

// Answers the dialog's questions from fields a test sets beforehand, and records what was asked,
// so the logic runs to its end with no window and no user.
class Test_Prompts : public Connection_Prompts {
public:
    // Used once `answers` is empty. The default, no value, plays a user who cancels the chooser.
    std::optional<std::string> folder;
    bool custom_ok = false;
    // Zero lets Connect go on. The DSLR test sets 1 to play a cancel, after which on_connect
    // returns false.
    int dslr_result = 0;
    int adc_choice = 0;
    int folder_questions = 0;
    // Answered in turn before `folder`; where each chooser opened.
    std::vector<std::optional<std::string>> answers;
    // One entry for each question, in order, so starts[1] is where the chooser reopened after a
    // first refused folder.
    std::vector<std::string> starts;
    std::optional<std::string> simulator_folder(const std::string& start) override
    {
        ++folder_questions;
        starts.push_back(start);
        // The queue comes first and shrinks by one with each question. With {bad, samples} the
        // first call gives bad, the second samples, and a third would fall back to `folder`.
        if (!answers.empty()) {
            // Copied before the erase, which destroys the element at the front.
            const std::optional<std::string> answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        }
        return folder;
    }
    bool custom_resolution(Cam_Processor&, uint16_t& w, uint16_t& h) override
    {
        // The size is written even when the answer is a cancel, so the caller has to go by the
        // returned bool and not by w and h.
        w = 800, h = 600;
        return custom_ok;
    }
    int dslr_output_formats(std::unique_ptr<Cam_Processor>&, const std::string&, const std::string&) override
    {
        return dslr_result;
    }
    int server_connect(Cam_Processor*, Advanced_Config&, int) override { return adc_choice; }
    // The waiting steps, by title; `cancel_waits` presses the busy box's Cancel before the step runs.
    std::vector<std::string> waits;
    bool cancel_waits = false;
    void run_waiting(const std::string& title, const std::function<void()>& step,
                     const std::function<void()>& cancel) override
    {
        // An empty std::function tests false, so the suffix shows whether the logic offered a
        // Cancel for this step.
        waits.push_back(title + (cancel ? " (cancellable)" : ""));
        // Cancel runs first and on the same thread, so the step starts with the cancel already
        // given. This makes the case repeatable without any timing.
        if (cancel_waits && cancel)
            cancel();
        // The step runs even after a cancel: it is up to the driver being opened to notice and
        // give up.
        step();
    }
};

// Holds everything the dialog's caller would own: the driver slot, settings, monitor values and
// the choice. GoogleTest builds a new fixture for each test, so a test starts from the defaults
// below.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This and the message flags live outside the fixture. Without the reset, a box ticked
        // "Don't show again" in one test would silence the notice in a later test of the same
        // process.
        Camera_Libraries::reset_count_error_shown();
        message_show_flags() = Message_Show_Flags();
    }

    // Opens a dialog over the fixture's fields and may be called again in one test. The earlier
    // logic is then destroyed, so references from a previous call must no longer be used, while
    // slot, kept, config and the journal carry over.
    Camera_Connection_Logic& make(int framework = 0)
    {
        // Set before the logic is built and started, as this is the setting that decides which
        // framework the dialog opens with.
        config.framework.camera = framework;
        Camera_Connection_Options options;
        options.factory = fakes.factory;
        options.prompts = prompts;
        options.choice = &choice;
        // Receives the framework camera when the dialog is cancelled. Moving it into `kept` keeps
        // it alive, so a test can check that it was not destroyed.
        options.keep_framework_camera = [this](std::unique_ptr<Cam_Processor> camera) { kept = std::move(camera); };
        // With no script the option stays unset and the logic makes its own framework cameras,
        // which one test below relies on.
        if (framework_script)
            options.make_framework_camera = fakes.framework_maker(framework_script);
        // The slot and the monitor values are the fixture's own variables: the logic writes its
        // results into them, and tests read or change them directly. The new logic is complete
        // before the assignment destroys the old one.
        logic = std::make_unique<Camera_Connection_Logic>(nullptr, slot, settings, config, monitor_class, monitor_on,
                                                          std::move(options));
        logic->start();
        // Drops whatever was said while the dialog started, so that tests count only the messages
        // caused by their own steps.
        script->clear();
        return *logic;
    }

    // Looks a camera up by its full text, library label included. Tests use this because the
    // simulator and other libraries share the list, so an index within one library need not be the
    // index in the list.
    int item_of(const std::string& text) const
    {
        const auto& cams = logic->view().cameras;
        for (size_t i = 0; i < cams.size(); ++i)
            if (cams[i] == text) return int(i);
        // ADD_FAILURE marks the test failed but lets it run on, and it may be used in a function
        // that returns a value, which a fatal ASSERT may not.
        ADD_FAILURE() << "no item " << text;
        return -1;
    }

    // Picks a camera, its first format and its first resolution.
    void choose(const std::string& item)
    {
        // The order matters: choosing the camera fills the formats, and choosing a format fills
        // the resolutions that the last call picks from.
        logic->on_camera_chosen(item_of(item));
        logic->on_format_selected(0);
        logic->on_resolution_selected(0);
    }

    // Lets a test compare the whole sequence of boxes at once, so an extra or a missing message
    // fails as well as a wrong one.
    std::vector<std::string> titles() const
    {
        std::vector<std::string> out;
        for (const Message_Request& r : script->requests()) out.push_back(r.title);
        return out;
    }

    // Must be declared before `scope`, which is built from it. Members are initialised in the
    // order of declaration.
    std::shared_ptr<Scripted_Message_Service> script = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scope{script};
    std::shared_ptr<Test_Prompts> prompts = std::make_shared<Test_Prompts>();
    Fake_Libraries fakes;
    // Null unless a test sets it before make(). It stays shared with the camera made from it, so
    // names or failures changed later take effect in a running dialog.
    std::shared_ptr<Library_Script> framework_script;
    // The driver now in use. The logic fills and empties it, and it still holds the camera after a
    // successful Connect.
    std::unique_ptr<Cam_Processor> slot;
    std::unique_ptr<Cam_Processor> kept;
    Main_Settings settings;
    Advanced_Config config;
    Connection_Choice choice;
    // Read by the logic when the monitor box is toggled and rewritten when a camera is chosen or
    // connected: the tests see 3 after an Artemis, DSLR or simulated camera.
    int monitor_class = 2;
    bool monitor_on = true;
    // Declared last so that it is destroyed first, while the slot, settings and choice it refers
    // to still exist.
    std::unique_ptr<Camera_Connection_Logic> logic;
};

} // namespace

TEST_F(ConnectionTest, WithNoCameraAtAllTheListSaysSoAndPickingDoesNothing)
{
    // The simulator lists itself with no hardware present, so its maker has to be removed to get a
    // list that is really empty.
    fakes.factory.set_maker(sdk_simulator, nullptr);
    Camera_Connection_Logic& c = make();
    EXPECT_EQ(c.view().cameras, std::vector<std::string>{"No Cameras Found"});
    EXPECT_EQ(c.view().info, (std::vector<std::string>{"System Ready", "-----> Active Devices Found: 0",
                                                        "Click the drop down box to refresh."}));
    // Item 0 is the "No Cameras Found" text and not a camera, so the index must not be passed on
    // to any library.
    c.on_camera_chosen(0);
    EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(script->requests().empty());
    EXPECT_FALSE(c.view().connect_enabled);
}

TEST_F(ConnectionTest, ConnectStaysDisabledUntilAResolutionIsChosenForTheCameraOnShow)
{
    fakes.add(sdk_zwo, "zwo", {"ASI224MC", "ASI120MM"});
    Camera_Connection_Logic& c = make();
    EXPECT_FALSE(c.view().connect_enabled);
    c.on_camera_chosen(item_of("ASI224MC ( ZWO )"));
    EXPECT_EQ(c.view().formats, (std::vector<std::string>{"RAW 8", "RGB24 (8-bit)", "RAW 16"}));
    EXPECT_EQ(c.view().version, "Fake SDK 2.1");
    EXPECT_EQ(c.view().info, std::vector<std::string>{"Camera: ASI224MC"});
    EXPECT_FALSE(c.view().connect_enabled);
    // Index 2 is "RAW 16", which is where the "16Bit" in the info lines comes from once a
    // resolution is chosen.
    c.on_format_selected(2);
    EXPECT_EQ(c.view().resolutions, (std::vector<std::string>{"1920 x 1080", "640 x 480", "Camera Native"}));
    EXPECT_EQ(c.view().info, (std::vector<std::string>{"Camera: ASI224MC", "Stream: Uncompressed"}));
    EXPECT_FALSE(c.view().connect_enabled);
    // Only this third choice completes the set. The info text is replaced as a whole, from two
    // lines to five.
    c.on_resolution_selected(1);
    EXPECT_TRUE(c.view().connect_enabled);
    EXPECT_EQ(c.view().info, (std::vector<std::string>{"Camera   : ASI224MC", "Stream   : Uncompressed",
                                                        "Framework: Fake SDK 2.1", "Bit Depth: 16Bit", "Ready..."}));
    // Another format, or another camera, needs its resolution chosen again.
    c.on_format_selected(0);
    EXPECT_FALSE(c.view().connect_enabled);
    c.on_resolution_selected(0);
    EXPECT_TRUE(c.view().connect_enabled);
    c.on_camera_chosen(item_of("ASI120MM ( ZWO )"));
    EXPECT_FALSE(c.view().connect_enabled);
    // on_connect refuses by itself, so the rule does not rest on the button being greyed out.
    EXPECT_FALSE(c.on_connect());
}

TEST_F(ConnectionTest, ConnectHandsOverTheOpenedDriverWithItsFormatAndResolution)
{
    fakes.add(sdk_zwo, "zwo", {"ASI224MC", "ASI120MM"});
    Camera_Connection_Logic& c = make();
    c.on_camera_chosen(item_of("ASI120MM ( ZWO )"));
    c.on_format_selected(2);
    c.on_resolution_selected(1);
    // The caller's monitor_on starts as true. The check after Connect shows that the box's state
    // is written back to it.
    c.on_monitor_toggled(false);
    ASSERT_TRUE(c.on_connect());
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->get_engine_mode(), Ids::engine_zwo);
    EXPECT_EQ(slot->get_camera_name(), "ASI120MM");
    EXPECT_EQ(slot->get_pixel_format_index(), 2);
    EXPECT_EQ(slot->get_resolution_index(), 1);
    // Start from zero so that the 640 and 480 below can only have come from the driver.
    uint16_t w = 0, h = 0;
    slot->get_resolution(w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(choice.sdk, sdk_zwo);
    // Counted within the camera's own library: ASI120MM is the second ZWO name, hence 1, whatever
    // place it has in the whole list.
    EXPECT_EQ(choice.camera_index, 1);
    EXPECT_EQ(choice.format_index, 2);
    EXPECT_EQ(choice.resolution_index, 1);
    EXPECT_EQ(choice.width, 640);
    EXPECT_EQ(choice.height, 480);
    EXPECT_FALSE(monitor_on);
    EXPECT_EQ(config.framework.camera, 0);
    // Journal lines start with the library's tag and the number of the object: "zwo#1" is the
    // first ZWO driver made in this test.
    EXPECT_TRUE(fakes.journal->has("zwo#1 update_bin_count"));
}

TEST_F(ConnectionTest, ChoosingASecondCameraEndsTheLoopClosesAndRebuildsEveryLibrary)
{
    fakes.add(sdk_zwo, "zwo", {"ASI224MC"});
    fakes.add(sdk_qhy, "qhy", {"QHY5III", "QHY600"});
    Camera_Connection_Logic& c = make();
    // A copy, not a reference, because the second choice rebuilds the libraries and the list is
    // compared with this afterwards.
    const std::vector<std::string> list = c.view().cameras;
    c.on_camera_chosen(item_of("ASI224MC ( ZWO )"));
    // Cleared so that the positions compared below belong to the second choice alone and not to
    // the first listing or opening.
    fakes.journal->lines.clear();
    c.on_camera_chosen(item_of("QHY600 ( QHY )"));
    const auto& j = *fakes.journal;
    // A smaller position means earlier. The loop has to end before the close, and the close has to
    // come before the destruction.
    EXPECT_LT(j.at("zwo#1 end_loop 1"), j.at("zwo#1 close"));
    EXPECT_LT(j.at("zwo#1 close"), j.at("zwo#1 destroy"));
    EXPECT_FALSE(j.has("zwo#1 close refused"));
    // Every library object is made anew (the unchosen ones of the first listing die too) ...
    EXPECT_TRUE(j.has("qhy#1 destroy"));
    EXPECT_TRUE(j.has("zwo#2 make"));
    EXPECT_TRUE(j.has("qhy#2 make"));
    // ... and the new camera opens on the new object, the list unchanged.
    EXPECT_TRUE(j.has("qhy#2 open 1"));
    EXPECT_EQ(slot->get_camera_name(), "QHY600");
    EXPECT_EQ(c.view().cameras, list);
}

TEST_F(ConnectionTest, ACameraAfterALibraryThatFailedPartWayStillOpens)
{
    auto zwo = fakes.add(sdk_zwo, "zwo", {"ASI 1", "ASI 2"});
    // Names count from 0, so "ASI 1" is read and the request for "ASI 2" fails, leaving this
    // library's part of the list incomplete.
    zwo->name_fails_at = 1;
    fakes.add(sdk_qhy, "qhy", {"QHY5III", "QHY600"});
    Camera_Connection_Logic& c = make();
    c.on_camera_chosen(item_of("QHY600 ( QHY )"));
    // Index 1 within QHY is QHY600, so the failed library ahead of it did not shift the mapping
    // from list item to camera. The object is still #1 because a first choice opens on the drivers
    // of the listing.
    EXPECT_TRUE(fakes.journal->has("qhy#1 open 1"));
    EXPECT_EQ(slot->get_camera_name(), "QHY600");
}

TEST_F(ConnectionTest, ASlowCameraIsRetriedWhileTheUserAsksAndLeftCleanWhenNot)
{
    auto zwo = fakes.add(sdk_zwo, "zwo", {"ASI224MC"});
    // Two failures and two answers of yes give three attempts: zwo#1 and zwo#2 fail, zwo#3 opens.
    // The script then holds exactly two questions.
    zwo->open_failures = 2;
    Camera_Connection_Logic& c = make();
    script->push_answer(Message_Answer_Button::yes);
    script->push_answer(Message_Answer_Button::yes);
    c.on_camera_chosen(item_of("ASI224MC ( ZWO )"));
    ASSERT_EQ(script->requests().size(), 2u);
    EXPECT_EQ(script->requests()[0].title, "Connection Error");
    EXPECT_EQ(script->requests()[0].text,
              "Camera Initialisation Error. Please check the camera connection and retry.\n\nThe specific error "
              "message is detailed below:\n\ncamera did not answer in time\n\nWould you like to try again?");
    EXPECT_EQ(slot->get_camera_name(), "ASI224MC");
    EXPECT_EQ(c.view().formats.size(), 3u);
    // Each failed attempt was cleaned up, then closed and rebuilt for the next.
    EXPECT_TRUE(fakes.journal->has("zwo#2 cleanup"));
    EXPECT_TRUE(fakes.journal->has("zwo#3 open 0"));

    // Declining leaves nothing of the failed camera on show.
    zwo->open_failures = 1;
    script->clear();
    script->push_answer(Message_Answer_Button::no);
    c.on_camera_chosen(item_of("ASI224MC ( ZWO )"));
    EXPECT_EQ(titles(), std::vector<std::string>{"Connection Error"});
    EXPECT_TRUE(c.view().formats.empty());
    EXPECT_TRUE(c.view().version.empty());
    EXPECT_FALSE(c.view().connect_enabled);
}

TEST_F(ConnectionTest, AnUvcDriverRefusingAnSvbonyCameraSendsTheUserToTheSvbDriver)
{
    auto uvc = fakes.add(sdk_winuvc, "uvc", {"SVBONY SV105"});
    // For an SVBONY camera this value from the driver means the wrong SDK was picked. The choice
    // ends with one message and no retry question.
    uvc->open_int = -999;
    Camera_Connection_Logic& c = make();
    c.on_camera_chosen(item_of("SVBONY SV105 ( LinuxUVC )"));
    ASSERT_EQ(titles(), std::vector<std::string>{"Invalid SDK"});
    EXPECT_EQ(script->requests()[0].text,
              "You must connect the SVBONY camera by using the SVB Driver.\n\nPlease reselect the camera and use SVB.");
    EXPECT_TRUE(c.view().formats.empty());
    // Any other integer is only logged and the camera goes on opening.
    uvc->open_int = 7;
    script->clear();
    c.on_camera_chosen(item_of("SVBONY SV105 ( LinuxUVC )"));
    EXPECT_TRUE(script->requests().empty());
    EXPECT_EQ(c.view().formats.size(), 3u);
}

TEST_F(ConnectionTest, ALibraryWhoseDriverCannotBeRebuiltIsReportedNotDereferenced)
{
    fakes.add(sdk_zwo, "zwo", {"ASI224MC"});
    auto qhy = fakes.add(sdk_qhy, "qhy", {"QHY5III"});
    Camera_Connection_Logic& c = make();
    c.on_camera_chosen(item_of("ASI224MC ( ZWO )"));
    // Allows exactly as many constructions as have already happened, so the listing keeps its QHY
    // entry but the next rebuild yields no driver for it.
    qhy->constructions_before_failure = qhy->made;   // the rebuild for the next choice fails
    script->clear();
    c.on_camera_chosen(item_of("QHY5III ( QHY )"));
    ASSERT_EQ(titles(), std::vector<std::string>{"Error"});
    EXPECT_EQ(script->requests()[0].text, "An error occurred while initialising your camera, no processor defined");
    // The first camera has been let go by now and no driver replaces it, so the slot has to be
    // empty and not hold the old ZWO one.
    EXPECT_EQ(slot, nullptr);
}

// The second QHY choice sets a state that lasts as long as the dialog. Of three choices the first
// is silent, the second warns, and the third warns too although it picks a ZWO camera.
TEST_F(ConnectionTest, QhyChosenTwiceWarnsOnEveryLaterChoiceOfThisDialogOnly)
{
    fakes.add(sdk_zwo, "zwo", {"ASI224MC"});
    fakes.add(sdk_qhy, "qhy", {"QHY5III"});
    Camera_Connection_Logic& c = make();
    c.on_camera_chosen(item_of("QHY5III ( QHY )"));
    EXPECT_TRUE(script->requests().empty());
    c.on_camera_chosen(item_of("QHY5III ( QHY )"));
    c.on_camera_chosen(item_of("ASI224MC ( ZWO )"));
    ASSERT_EQ(titles(), (std::vector<std::string>{"Warning", "Warning"}));
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // rest of the text is left open.
    EXPECT_EQ(script->requests()[0].text.rfind("You have selected a QHY camera twice.", 0), 0u);
    // A new dialog starts its count afresh. From here `c` refers to a destroyed object and must
    // not be used.
    make().on_camera_chosen(item_of("QHY5III ( QHY )"));
    EXPECT_TRUE(script->requests().empty());
}

TEST_F(ConnectionTest, NoticesOnConnectHonourDontShowAgain)
{
    auto zwo = fakes.add(sdk_zwo, "zwo", {"ASI120MM"});
    zwo->usb3 = false;
    Camera_Connection_Logic& c = make();
    choose("ASI120MM ( ZWO )");
    // A whole answer is pushed here, not just a button, because the tick in the check box travels
    // with it.
    Message_Answer ticked;
    ticked.checked = true;
    script->push_answer(ticked);
    ASSERT_TRUE(c.on_connect());
    ASSERT_EQ(script->requests().size(), 1u);
    EXPECT_EQ(script->requests()[0].title, "Notice");
    EXPECT_EQ(script->requests()[0].check_label, "Don't show again");
    EXPECT_EQ(script->requests()[0].text.rfind("You are connecting to a ZWO USB2 camera.\n\n", 0), 0u);
    EXPECT_FALSE(message_show_flags().show[1]);
    script->clear();
    // Connect can run again on the same dialog, since the driver is still in the slot. This time
    // the cleared flag holds the notice back.
    ASSERT_TRUE(c.on_connect());
    EXPECT_TRUE(script->requests().empty());
}

TEST_F(ConnectionTest, RgbFormatsOutsideTheToupFamilyGetTheDeepSkyNotice)
{
    fakes.add(sdk_zwo, "zwo", {"ASI224MC"});
    fakes.add(sdk_altair, "altair", {"GPCAM"});
    Camera_Connection_Logic& c = make();
    c.on_camera_chosen(item_of("ASI224MC ( ZWO )"));
    // Index 1 is "RGB24 (8-bit)" in the formats the scripted cameras offer. The Altair camera is
    // given the same index below, so only the library differs.
    c.on_format_selected(1);
    ASSERT_EQ(script->requests().size(), 1u);
    EXPECT_EQ(script->requests()[0].text.rfind("RGB24 should never be used for deep sky imaging.", 0), 0u);
    script->clear();
    c.on_camera_chosen(item_of("GPCAM ( Altair )"));
    c.on_format_selected(1);
    EXPECT_TRUE(script->requests().empty());
}

TEST_F(ConnectionTest, AtikCamerasAskForTheSensorTypeAndTheArtemisDriverGetsTheAnswer)
{
    fakes.add(sdk_atik_cloudmakers, "atikcm", {"Atik Horizon"});
    fakes.add(sdk_atik_artemis, "artemis", {"Atik 414EX"});
    std::vector<int> modes;
    // Catches the mode instead of passing it to a driver. One entry after two questions shows that
    // only the Artemis camera gets its answer this way.
    fakes.factory.set_atik_colour_mode_setter([&](Cam_Processor&, int mode) { modes.push_back(mode); });
    Camera_Connection_Logic& c = make();
    script->push_answer(Message_Answer_Button::mono);
    c.on_camera_chosen(item_of("Atik Horizon ( ATIK Cloudmakers )"));
    script->push_answer(Message_Answer_Button::colour);
    c.on_camera_chosen(item_of("Atik 414EX ( ATIK Artemis )"));
    ASSERT_EQ(script->requests().size(), 2u);
    EXPECT_EQ(script->requests()[1].buttons, Message_Buttons::auto_colour_mono);
    EXPECT_EQ(script->requests()[1].title, "Information");
    // The answer colour arrives as 2. The earlier answer mono, given for the Cloudmakers camera,
    // adds nothing here.
    EXPECT_EQ(modes, std::vector<int>{2});
    EXPECT_EQ(monitor_class, 3);
    EXPECT_EQ(slot->get_engine_mode(), Ids::engine_atik);
}

TEST_F(ConnectionTest, ACancelledCustomResolutionDisablesConnectAgain)
{
    auto zwo = fakes.add(sdk_zwo, "zwo", {"ASI224MC"});
    zwo->custom_resolution = true;
    Camera_Connection_Logic& c = make();
    choose("ASI224MC ( ZWO )");
    EXPECT_EQ(c.view().resolutions.back(), "Custom Resolution");
    EXPECT_TRUE(c.view().connect_enabled);
    // "Custom Resolution" is the fourth item, after the three usual ones. custom_ok is still
    // false, so this plays a cancel, and the resolution chosen before it no longer counts.
    c.on_resolution_selected(3);
    EXPECT_FALSE(c.view().connect_enabled);
    prompts->custom_ok = true;
    c.on_resolution_selected(3);
    EXPECT_TRUE(c.view().connect_enabled);
    uint16_t w = 0, h = 0;
    slot->get_resolution(w, h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
}

TEST_F(ConnectionTest, AnUvcCameraShowsItsFrameRateAndADslrCancelKeepsTheDialogOpen)
{
    auto uvc = fakes.add(sdk_winuvc, "uvc", {"Webcam"});
    // A rate of 9999 is shown as unknown and not as a number.
    uvc->fps = 9999;
    auto dslr = fakes.add(sdk_dslr, "dslr", {"Canon EOS"});
    Camera_Connection_Logic& c = make();
    choose("Webcam ( LinuxUVC )");
    EXPECT_EQ(c.view().info[4], "FPS      : Unknown fps");

    choose("Canon EOS ( DSLR )");
    EXPECT_EQ(c.view().resolutions[1], "Camera Native");   // 640 x 480 of a DSLR
    EXPECT_EQ(c.view().info.size(), 5u);                    // no FPS line
    // A cancelled format question must leave the driver in the slot, so that the second on_connect
    // below succeeds without choosing the camera again.
    prompts->dslr_result = 1;
    EXPECT_FALSE(c.on_connect());
    EXPECT_NE(slot, nullptr);
    prompts->dslr_result = 0;
    EXPECT_TRUE(c.on_connect());
    EXPECT_DOUBLE_EQ(settings.DSLR.pixel_size, -1.0);   // the fake reports no size
    EXPECT_EQ(monitor_class, 3);
}

TEST_F(ConnectionTest, TheSimulatedCameraOpensFromTheChosenFolderAndACancelLeavesItChoosable)
{
    const std::string samples = cam_Simulator::built_in_sample_folder("mono", ORV_BIN_DIR);
    // Checked first, so that missing sample images fail here and not later as a puzzling
    // connection error.
    ASSERT_FALSE(samples.empty());
    Camera_Connection_Logic& c = make();
    ASSERT_EQ(c.view().cameras, std::vector<std::string>{"Orv Camera Simulator ( Simulated Camera )"});

    // Neither `answers` nor `folder` is set, so the chooser returns no value.
    c.on_camera_chosen(0);   // the folder question is cancelled
    ASSERT_EQ(titles(), std::vector<std::string>{"Error"});
    EXPECT_EQ(script->requests()[0].text, "You must select a directory containing the images");
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(c.view().camera_selection, -1) << "the list shows nothing chosen: the simulator can be chosen again";

    script->clear();
    prompts->folder = samples;
    c.on_camera_chosen(0);
    // One question from the cancelled attempt and one from this attempt: the folder is asked for
    // once per choice when it can be played.
    EXPECT_EQ(prompts->folder_questions, 2);
    EXPECT_TRUE(titles().empty()) << ::testing::PrintToString(titles());
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->get_engine_mode(), Ids::engine_simulator);
    EXPECT_EQ(c.view().formats, std::vector<std::string>{"Simulator MONO-16"});
    EXPECT_FALSE(c.view().monitor_checked);   // not supported for this class of camera
    c.on_format_selected(0);
    c.on_resolution_selected(0);
    ASSERT_TRUE(c.on_connect());
    // This is the real simulator driver and not a scripted one, so the sample images are actually
    // opened.
    EXPECT_NE(dynamic_cast<cam_Simulator*>(slot.get()), nullptr);
    EXPECT_EQ(monitor_class, 3);
    EXPECT_FALSE(monitor_on);
}

// Each folder the simulator cannot play is named in plain words with its path, and the
// chooser comes again (where the user was); the samples chosen then connect.
TEST_F(ConnectionTest, AFolderTheSimulatorCannotPlayIsNamedAndTheChooserOfferedAgain)
{
    const std::string samples = cam_Simulator::built_in_sample_folder("mono", ORV_BIN_DIR);
    ASSERT_FALSE(samples.empty());
    const std::filesystem::path root = Orvantel::Testing::make_temp_folder("orv-sim-folders");
    // Removes the folders when the test ends, also when a fatal ASSERT returns early from the
    // middle of the loop.
    struct Remove {
        std::filesystem::path path;
        ~Remove() { std::filesystem::remove_all(path); }
    } remove{root};
    std::filesystem::create_directories(root / "M42 empty");
    std::filesystem::create_directories(root / "notes");
    std::ofstream(root / "notes" / "observing log.txt") << "Seeing 3/5, transparency good\n";
    std::filesystem::create_directories(root / "broken");
    std::ofstream(root / "broken" / "frame_0001.fits") << "not a FITS header at all";

    struct Case {
        std::string folder;
        const char* words;
        std::string reopened_at;   // empty: where it opened the first time
    };
    // Where the chooser reopens follows from the path: a folder that exists is shown again, a
    // missing one or a file gives way to its parent, and a text that is no full local path leaves
    // the starting place as it was. So "notes/observing log.txt" reopens at "notes".
    const Case cases[] = {
        {(root / "Jupiter 2024").string(), "does not exist", root.string()},
        {"trash:///", "is not a folder on this computer", ""},
        {"sftp://observatory.local/home/astro/frames", "is not a folder on this computer", ""},
        {(root / "trash:").string(), "is not a folder on this computer", root.string()},
        {"frames/M42", "is not the full path of a folder", ""},
        {(root / "M42 empty").string(), "holds no image the simulated camera can play", (root / "M42 empty").string()},
        {(root / "notes").string(), "holds no image the simulated camera can play", (root / "notes").string()},
        {(root / "notes" / "observing log.txt").string(), "is not a folder", (root / "notes").string()},
        {(root / "broken").string(), "cannot be read as a FITS image", (root / "broken").string()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.folder);
        // Empties the slot of the previous round's simulator, so that the check at the end of the
        // round proves this round's camera connected.
        slot.reset();
        Camera_Connection_Logic& c = make();
        // The bad folder, then the samples: exactly one error and two openings of the chooser are
        // expected per case.
        prompts->answers = {k.folder, samples};
        // The same prompts object serves all rounds, and without this starts[0] would still be the
        // first round's.
        prompts->starts.clear();
        c.on_camera_chosen(0);
        ASSERT_EQ(titles(), std::vector<std::string>{"Error"});
        const std::string text = script->requests()[0].text;
        EXPECT_NE(text.find("\"" + k.folder + "\""), std::string::npos) << text;
        EXPECT_NE(text.find(k.words), std::string::npos) << text;
        // Words from the standard library or from the general error box would mean that a raw
        // exception reached the user in place of the plain message.
        for (const char* leak : {"vector", "Uncaught", "developer", "filesystem", "No such file"})
            EXPECT_EQ(text.find(leak), std::string::npos) << leak << " in " << text;
        ASSERT_EQ(prompts->starts.size(), 2u);
        EXPECT_EQ(prompts->starts[1], k.reopened_at.empty() ? prompts->starts[0] : k.reopened_at);
        ASSERT_NE(slot, nullptr) << "the samples chosen next connect";
        EXPECT_EQ(c.view().formats, std::vector<std::string>{"Simulator MONO-16"});
    }
}

TEST_F(ConnectionTest, ChangingTheFrameworkEndsTheLoopAndDestroysTheChosenDriver)
{
    fakes.add(sdk_zwo, "zwo", {"ASI224MC"});
    framework_script = std::make_shared<Library_Script>();
    framework_script->tag = "indi";
    // The line break checks that names are cleaned for the list: the second camera appears as
    // "GuideSimulator".
    framework_script->names = {"CCD Simulator", "Guide\nSimulator"};
    framework_script->version = "INDI";
    Camera_Connection_Logic& c = make();
    c.on_camera_chosen(item_of("ASI224MC ( ZWO )"));
    c.on_framework_changed(1);
    const auto& j = *fakes.journal;
    EXPECT_LT(j.at("zwo#1 end_loop 1"), j.at("zwo#1 close"));
    EXPECT_LT(j.at("zwo#1 cleanup"), j.at("zwo#1 destroy"));
    EXPECT_TRUE(c.view().server_controls_shown);
    EXPECT_EQ(c.view().cameras, (std::vector<std::string>{"CCD Simulator ( INDI )", "GuideSimulator ( INDI )"}));
    // Both cameras belong to one driver object, so the count is of cameras and not of drivers.
    EXPECT_EQ(c.libraries().count(sdk_framework), 2);
    // The framework camera sits in the slot at once, its notices sent to this dialog.
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(j.has("indi#1 attach none"));
    EXPECT_EQ(slot->get_engine_mode(), Ids::engine_framework);
}

// A framework camera passes from the slot to `kept` alive but closed, while a native one is
// destroyed. Both leave the slot empty, which is what the caller sees after a cancel.
TEST_F(ConnectionTest, CancelKeepsAFrameworkCameraAndDestroysANativeOne)
{
    framework_script = std::make_shared<Library_Script>();
    framework_script->tag = "indi";
    framework_script->names = {"CCD Simulator"};
    Camera_Connection_Logic& c = make(1);
    // The choice returned by server_connect reaches the camera as "bits 12" in the journal.
    prompts->adc_choice = 1;
    c.on_setup();
    c.on_camera_chosen(0);
    const auto& j = *fakes.journal;
    EXPECT_TRUE(j.has("indi#1 bits 12"));
    EXPECT_TRUE(j.has("indi#1 open 0"));
    // Equal counts mean that every "indi#" line belongs to object 1. A rebuild would have added
    // lines for "indi#2".
    EXPECT_EQ(j.count_prefix("indi#"), j.count_prefix("indi#1"));   // reused, never rebuilt
    c.on_cancel();
    EXPECT_EQ(slot, nullptr);
    ASSERT_NE(kept, nullptr);
    EXPECT_FALSE(j.has("indi#1 destroy"));
    // The server connection has to go first, before the camera itself is closed.
    EXPECT_LT(j.at("indi#1 disconnect_server"), j.at("indi#1 close"));
    EXPECT_TRUE(j.has("indi#1 cleanup"));
    EXPECT_FALSE(j.has("indi#1 close refused"));

    fakes.add(sdk_zwo, "zwo", {"ASI224MC"});
    // Framework 0 is native, so the framework script still set from above has no effect on this
    // second dialog.
    Camera_Connection_Logic& native = make(0);
    native.on_camera_chosen(item_of("ASI224MC ( ZWO )"));
    native.on_cancel();
    EXPECT_EQ(slot, nullptr);
    EXPECT_LT(j.at("zwo#1 close"), j.at("zwo#1 destroy"));
}

TEST_F(ConnectionTest, AServerDisconnectEmptiesTheListsUntilItConnectsAgain)
{
    framework_script = std::make_shared<Library_Script>();
    framework_script->tag = "indigo";
    framework_script->names = {"CCD Imager Simulator"};
    framework_script->version = "INDIGO";
    Camera_Connection_Logic& c = make(2);
    choose("CCD Imager Simulator ( INDIGO )");
    EXPECT_TRUE(c.view().connect_enabled);
    c.on_server_event(qz_framework_server_disconnected);
    EXPECT_EQ(c.view().cameras, std::vector<std::string>{"No Cameras Found"});
    EXPECT_TRUE(c.view().formats.empty());
    EXPECT_FALSE(c.view().connect_enabled);
    EXPECT_FALSE(c.view().server_connected);
    // The list now holds only the placeholder text. The count below stays at the one open made by
    // choose().
    c.on_camera_chosen(0);
    EXPECT_EQ(fakes.journal->count_prefix("indigo#1 open"), 1);
    c.on_server_event(qz_framework_server_connected);
    EXPECT_TRUE(c.view().server_connected);
    EXPECT_EQ(c.view().cameras, std::vector<std::string>{"CCD Imager Simulator ( INDIGO )"});
}

TEST_F(ConnectionTest, ACameraThatFailsToCloseStillLetsTheDialogCancel)
{
    auto zwo = fakes.add(sdk_zwo, "zwo", {"ASI224MC"});
    Camera_Connection_Logic& c = make();
    c.on_camera_chosen(item_of("ASI224MC ( ZWO )"));
    // Set only after the camera is open, so that the cancel is the step that meets the exception.
    zwo->close_throws = true;
    c.on_cancel();   // must not throw: the dialog would stay open for good
    EXPECT_EQ(slot, nullptr);
    // Cleanup and destruction still have to follow a close that threw, or the driver would be left
    // behind.
    EXPECT_TRUE(fakes.journal->has("zwo#1 cleanup"));
    EXPECT_TRUE(fakes.journal->has("zwo#1 destroy"));
}

TEST_F(ConnectionTest, AResolutionThatFailsLeavesConnectDisabled)
{
    auto zwo = fakes.add(sdk_zwo, "zwo", {"ASI224MC"});
    Camera_Connection_Logic& c = make();
    choose("ASI224MC ( ZWO )");
    ASSERT_TRUE(c.view().connect_enabled);
    // The failure comes after a good choice, so Connect is already enabled and has to be taken
    // back, together with the selection.
    zwo->fps_throws = true;
    c.on_resolution_selected(1);
    ASSERT_EQ(titles(), std::vector<std::string>{"Connection Error"});
    EXPECT_EQ(script->requests()[0].text,
              "Unable to initialise selected camera.\n\nPlease check the camera connection and then restart the "
              "software. The specific error message is detailed below.\n\nframe rate query timed out");
    EXPECT_EQ(c.view().resolution_selection, -1);
    EXPECT_FALSE(c.view().connect_enabled);
}

TEST_F(ConnectionTest, TheFrameworksMakeTheirRealCamerasWhichFindNothingBeforeAServer)
{
    Camera_Connection_Logic& c = make(1);
    EXPECT_EQ(c.view().cameras, std::vector<std::string>{"No Cameras Found"});
    // A framework's camera object sits in the slot even with an empty list, as it is the object
    // that would talk to the server.
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->get_sdk_version(), "INDI");
    c.on_framework_changed(2);
    EXPECT_EQ(c.view().cameras, std::vector<std::string>{"No Cameras Found"});
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->get_sdk_version(), "INDIGO: ");
    EXPECT_EQ(slot->get_engine_mode(), Ids::engine_framework);
    EXPECT_TRUE(prompts->waits.empty()) << "no server, nothing to wait for";
    c.on_cancel();
    EXPECT_EQ(slot, nullptr);
    EXPECT_NE(kept, nullptr);
}

TEST_F(ConnectionTest, AFrameworkCameraOpensBehindTheBusyBoxAndACancelAsksNothing)
{
    framework_script = std::make_shared<Library_Script>();
    framework_script->tag = "indigo";
    framework_script->names = {"CCD Imager Simulator"};
    Camera_Connection_Logic& c = make(2);
    prompts->cancel_waits = true;
    // One failure only, so the second choice further down opens normally. The error text "CANCEL"
    // is what marks this failure as the user's own wish.
    framework_script->open_failures = 1;
    framework_script->open_error = "CANCEL";
    c.on_camera_chosen(0);
    EXPECT_EQ(prompts->waits, std::vector<std::string>{"Opening camera (cancellable)"});
    EXPECT_TRUE(script->requests().empty()) << "a cancel is no error: no retry question";
    // Shows that the busy box's Cancel reached the driver, and was not merely noted by the dialog.
    EXPECT_TRUE(fakes.journal->has("indigo#1 cancel 1"));
    EXPECT_TRUE(fakes.journal->has("indigo#1 cleanup"));
    EXPECT_TRUE(c.view().formats.empty());
    EXPECT_FALSE(c.view().connect_enabled);

    // Chosen again, it opens; on Connect its notices go to the panel, no longer to this dialog.
    prompts->cancel_waits = false;
    // The script sets no version, so the label is the default "Fake SDK 2.1" and not the
    // framework's name.
    choose("CCD Imager Simulator ( Fake SDK 2.1 )");
    ASSERT_TRUE(c.view().connect_enabled);
    ASSERT_TRUE(c.on_connect());
    EXPECT_EQ(fakes.journal->lines.back(), "indigo#1 attach none");
}

TEST_F(ConnectionTest, ServerEventsListTheCamerasOnceTheServerNamedThemAndANewCameraJoins)
{
    framework_script = std::make_shared<Library_Script>();
    framework_script->tag = "indigo";
    // The server is there but has named no camera yet, so the dialog starts with an empty list.
    framework_script->names = {};
    Camera_Connection_Logic& c = make(2);
    EXPECT_EQ(c.view().cameras, std::vector<std::string>{"No Cameras Found"});
    framework_script->names = {"Camera A"};
    c.on_server_event(qz_framework_server_connected);
    EXPECT_EQ(c.view().cameras, std::vector<std::string>{"Camera A ( Fake SDK 2.1 )"});
    // A single wait in all: the listing at the start had none, and the connected event brought
    // this one.
    EXPECT_EQ(prompts->waits, std::vector<std::string>{"Looking for cameras"});
    // One more announced by the server: listed while nothing is chosen ...
    framework_script->names = {"Camera A", "Camera B"};
    c.on_server_event(qz_framework_device_added);
    EXPECT_EQ(c.view().cameras.size(), 2u);
    // ... and not once a camera is chosen, whose formats stay.
    choose("Camera B ( Fake SDK 2.1 )");
    framework_script->names = {"Camera A", "Camera B", "Camera C"};
    c.on_server_event(qz_framework_device_added);
    // Listing again would throw away the user's choice, so Camera C is left out and Connect stays
    // enabled.
    EXPECT_EQ(c.view().cameras.size(), 2u);
    EXPECT_TRUE(c.view().connect_enabled);
    // Events of a framework no longer shown change nothing.
    c.on_framework_changed(0);
    const auto native = c.view().cameras;
    // The dialog is native by now. Handling this event would empty a list that has nothing to do
    // with the server.
    c.on_server_event(qz_framework_server_disconnected);
    EXPECT_EQ(c.view().cameras, native);
}

TEST_F(ConnectionTest, TheMonitorCheckBoxFollowsTheAdviceForTheCameraClass)
{
    Camera_Connection_Logic& c = make();
    EXPECT_TRUE(c.view().monitor_checked);   // from the caller's setting
    // Changed directly through the fixture: the logic reads the current value at each toggle.
    monitor_class = 3;
    // Ticking is refused for class 3 with a plain message. Class 4 below asks instead, and yes
    // keeps the tick.
    c.on_monitor_toggled(true);
    EXPECT_FALSE(c.view().monitor_checked);
    ASSERT_EQ(script->requests().size(), 1u);
    EXPECT_EQ(script->requests()[0].text, "The connection monitor is not supported for this class of camera.");
    monitor_class = 4;
    script->push_answer(Message_Answer_Button::yes);
    c.on_monitor_toggled(true);
    EXPECT_TRUE(c.view().monitor_checked);
    c.on_monitor_toggled(false);
    EXPECT_FALSE(c.view().monitor_checked);
    EXPECT_EQ(script->requests().size(), 2u);   // switching off asks nothing
}

TEST_F(ConnectionTest, AFrameworkSettingOutOfRangeStartsNative)
{
    // A stored setting can hold any number, and 7 names no framework. The dialog falls back to 0
    // rather than failing to open.
    Camera_Connection_Logic& c = make(7);
    EXPECT_EQ(c.view().framework, 0);
    EXPECT_FALSE(c.view().server_controls_shown);
    EXPECT_EQ(slot, nullptr);
}

TEST_F(ConnectionTest, AStepThatThrowsShowsTheUncaughtBoxAndTheDialogGoesOn)
{
    Camera_Connection_Logic& c = make();
    // The exception stops inside guarded() and does not reach the caller. The box shows a fixed
    // text, without the exception's own "boom".
    c.guarded([] { throw std::runtime_error("boom"); });
    ASSERT_EQ(titles(), std::vector<std::string>{"Error"});
    EXPECT_EQ(script->requests()[0].text,
              "Uncaught Exception while discovering cameras.\n\nPlease contact the software developer");
}
