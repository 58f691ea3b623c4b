// The SDK table, the build's driver table and the per-library listing, without a window.
#include "fake_library.h"

#include "app/log.h"
#include "app/message_service.h"
#include "dialogs/camera/camera_libraries.h"
#include "dialogs/camera/camera_names.h"
#include "drivers/cam_simulator.h"
#include "drivers/placeholder_cameras.h"
#include "drivers/zwo_processor.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Orvantel;
using Orv_Test::Fake_Libraries;

namespace {

// Copies the display texts in listing order, so one comparison covers the wording, the order and
// the length of the list.
std::vector<std::string> texts(const Camera_Libraries& libs)
{
    std::vector<std::string> out;
    for (const Camera_Entry& e : libs.entries())
        out.push_back(e.text);
    return out;
}

// Pairs each entry's SDK table row with the camera's index inside that library; {5, 1} is the
// second camera of row 5, ZWO. The tests compare these pairs beside the texts, because a text may
// be right while its row points to another camera.
std::vector<std::pair<int, int>> rows(const Camera_Libraries& libs)
{
    std::vector<std::pair<int, int>> out;
    for (const Camera_Entry& e : libs.entries())
        out.emplace_back(e.sdk, e.index);
    return out;
}

// The script is declared before the scope that is initialised from it. Destruction runs the other
// way, so the fakes go first and the script outlives the scope.
class LibrariesTest : public ::testing::Test {
protected:
    // The mark that a scan error was already shown outlives a Camera_Libraries object. Without
    // this reset, an error shown in one test would suppress the box that a later test expects.
    void SetUp() override { Camera_Libraries::reset_count_error_shown(); }
    std::shared_ptr<Scripted_Message_Service> script = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scope{script};
    Fake_Libraries fakes;
};

} // namespace

TEST(CameraSdkTable, LabelsAndEngineModesOfTheRowsThatDifferFromTheirNeighbours)
{
    // Neither label nor mode can be worked out from the row number, so both are written out. Rows
    // 10 and 22 share the label SVBONY but have modes 5 and 9, and the last two rows have modes 12
    // and 11.
    struct Case {
        int sdk;
        const char* label;
        int mode;
    } cases[] = {{0, "TIS", 0},          {4, "OrvUVC", 0},   {5, "ZWO", 1},        {6, "QHY", 2},
                 {8, "ATIK Artemis", 3}, {9, "DSLR", 4},     {10, "SVBONY", 5},    {11, "Deprecated Driver", 5},
                 {12, "LuCam", 7},       {13, "PiCam", 8},   {16, "Omegon Pro", 9}, {22, "SVBONY", 9},
                 {23, "PlayerCam", 10},  {24, "Non-native Camera", 12}, {25, "Simulated Camera", 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sdk);
        EXPECT_EQ(camera_sdk_table[size_t(c.sdk)].label, c.label);
        EXPECT_EQ(static_cast<int>(camera_sdk_table[size_t(c.sdk)].engine_mode), c.mode);
    }
    // The placeholder classes carry the same numbering.
    EXPECT_EQ(camera_sdk_table[libuvc_Processor::sdk_index].label, libuvc_Processor::sdk_label);
    EXPECT_EQ(camera_sdk_table[atikcm_Processor::sdk_index].engine_mode, atikcm_Processor::default_engine_mode);
    EXPECT_EQ(camera_sdk_table[piCam_Processor::sdk_index].engine_mode, piCam_Processor::default_engine_mode);
}

TEST_F(LibrariesTest, TheBuildsTableListsOnlyTheSimulatorAndEveryOtherRowFindsNothing)
{
    // The stand-in libraries show cameras only when asked for.
    unsetenv("ORV_SIM_CAMERAS");
    Camera_Libraries libs;
    libs.camera_factory();
    for (int sdk = 0; sdk < camera_sdk_count; ++sdk) {
        SCOPED_TRACE(sdk);
        Cam_Processor* object = libs.object(sdk);
        if (sdk == sdk_deprecated || sdk == sdk_framework) {
            EXPECT_EQ(object, nullptr);
        } else if (sdk == sdk_simulator) {
            EXPECT_NE(dynamic_cast<cam_Simulator*>(object), nullptr);
            EXPECT_EQ(libs.count(sdk), 1);
        } else {
            // These rows do get an object, and their count of 0 comes from that object finding
            // nothing. The two rows above have no object at all, and the listing has to cope with
            // both kinds.
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(libs.count(sdk), 0);
        }
    }
    libs.list_native_cameras();
    EXPECT_EQ(texts(libs), std::vector<std::string>{"Orv Camera Simulator ( Simulated Camera )"});
    EXPECT_TRUE(script->requests().empty());
}

TEST_F(LibrariesTest, AStandInAskedForIsListedUnderItsLibrary)
{
    setenv("ORV_SIM_CAMERAS", "zwo:1", 1);
    Camera_Libraries libs;
    libs.camera_factory();
    // Cleared before the checks, so the count of 1 must come from what camera_factory() already
    // found. It also keeps the setting away from later tests in the same process.
    unsetenv("ORV_SIM_CAMERAS");
    EXPECT_NE(dynamic_cast<zwo_Processor*>(libs.object(sdk_zwo)), nullptr);
    EXPECT_EQ(libs.count(sdk_zwo), 1);
}

TEST_F(LibrariesTest, AnEmptyListingLogsEveryLibrarysCountInListingOrder)
{
    // Without a maker the simulator row has no object. The simulator would otherwise add its own
    // camera, and the listing could not be empty.
    fakes.factory.set_maker(sdk_simulator, nullptr);
    // This library does have a camera, yet the list must stay empty: its object is made but not
    // scanned.
    fakes.add(sdk_libuvc, "uvc", {"never asked"});
    Camera_Libraries libs(fakes.factory);
    // Logging must be on for the lines to appear, and colour off so that each starts with the
    // plain tag the parser expects at the first character.
    console_log_enabled = true;
    console_colour_enabled = false;
    ::testing::internal::CaptureStdout();
    libs.camera_factory();
    libs.list_native_cameras();
    const std::string out = ::testing::internal::GetCapturedStdout();
    console_log_enabled = false;

    std::vector<std::string> counted;
    int null_objects = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // In "[CONNECT] ZWO Count is = 0" the marker is found at 13. The tag takes 10 characters
        // and the marker 12, so substr(10, 3) gives "ZWO", substr(25) gives "0", and "ZWO=0" is
        // stored.
        const auto at = line.find(" Count is = ");
        if (at != std::string::npos && line.rfind("[CONNECT] ", 0) == 0)
            counted.push_back(line.substr(10, at - 10) + "=" + line.substr(at + 12));
        if (line == "[CONNECT] Object is null, camera is not active")
            ++null_objects;
    }
    // Built from the listing order itself, so a library that is skipped, logged twice or logged
    // out of turn makes the vectors differ.
    std::vector<std::string> expected;
    for (const uint16_t sdk : native_listing_order)
        expected.push_back(std::string(camera_sdk_table[sdk].label) + "=0");
    EXPECT_EQ(counted, expected);
    EXPECT_EQ(null_objects, 2);   // the deprecated row and the removed simulator
    EXPECT_FALSE(fakes.journal->has("uvc#1 scan"));
    EXPECT_TRUE(libs.entries().empty());
}

TEST_F(LibrariesTest, CamerasAreListedInTheFixedLibraryOrderWithTheirRowsAndCleanNames)
{
    // ZWO is added before V4L2 but listed after it, and row 22 is listed before row 14. So neither
    // the order of adding nor the row number decides a camera's place.
    fakes.add(sdk_zwo, "zwo", {"ZWO ASI224MC\r", "ZWO ASI120MM"});
    fakes.add(sdk_v4l2, "v4l2", {"USB\x01 Webcam"});
    fakes.add(sdk_svbony, "svb", {"SV305"});
    fakes.add(sdk_svbony_toup, "svbtoup", {"SV405CC"});
    fakes.add(sdk_altair, "altair", {"GPCAM3 \xC2\xB5 290C"});
    fakes.add(sdk_playerone, "p1", {"Mars-C\xff"});
    Camera_Libraries libs(fakes.factory);
    libs.camera_factory();
    libs.list_native_cameras();
    EXPECT_EQ(texts(libs), (std::vector<std::string>{
                               "USB Webcam ( V4L2 )", "ZWO ASI224MC ( ZWO )", "ZWO ASI120MM ( ZWO )",
                               "SV305 ( SVBONY )", "SV405CC ( SVBONY )", "GPCAM3 \xC2\xB5 290C ( Altair )",
                               "Mars-C? ( PlayerCam )", "Orv Camera Simulator ( Simulated Camera )"}));
    // The second number starts again at 0 for each library; it is not the position in the whole
    // list.
    EXPECT_EQ(rows(libs), (std::vector<std::pair<int, int>>{{2, 0}, {5, 0}, {5, 1}, {10, 0}, {22, 0}, {14, 0},
                                                            {23, 0}, {25, 0}}));
}

TEST_F(LibrariesTest, ALibraryFailingPartWayKeepsTheTableInStepWithTheList)
{
    auto zwo = fakes.add(sdk_zwo, "zwo", {"ASI 1", "ASI 2", "ASI 3"});
    // Camera 0 is named and camera 1 throws, so "ASI 1" stays and camera 2 is not reached. A text
    // without its row, or a row without its text, would shift every later entry against its
    // camera.
    zwo->name_fails_at = 1;
    fakes.add(sdk_qhy, "qhy", {"QHY5III"});
    Camera_Libraries libs(fakes.factory);
    libs.camera_factory();
    libs.list_native_cameras();
    EXPECT_EQ(texts(libs), (std::vector<std::string>{"ASI 1 ( ZWO )", "QHY5III ( QHY )",
                                                     "Orv Camera Simulator ( Simulated Camera )"}));
    EXPECT_EQ(rows(libs), (std::vector<std::pair<int, int>>{{5, 0}, {6, 0}, {25, 0}}));
    ASSERT_EQ(script->requests().size(), 1u);
    EXPECT_EQ(script->requests()[0].title, "Error");
    EXPECT_EQ(script->requests()[0].text, "ZWO: Initialisation problem\n\ncamera 1 stopped answering");
}

TEST_F(LibrariesTest, MoreCamerasThanTheOldThirtyEntryTableAreAllListed)
{
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i)
        names.push_back("ASI " + std::to_string(i));
    fakes.add(sdk_zwo, "zwo", names);
    fakes.add(sdk_qhy, "qhy", {"QHY5III"});
    Camera_Libraries libs(fakes.factory);
    libs.camera_factory();
    libs.list_native_cameras();
    // 40 ZWO cameras, one QHY and the simulator make 42. The assertion guards the indexing below:
    // entry 39 is the last ZWO, 40 is QHY again counted from 0, and 41 is the simulator.
    ASSERT_EQ(libs.total(), 42);
    EXPECT_EQ(libs.entries()[39].text, "ASI 39 ( ZWO )");
    EXPECT_EQ(rows(libs)[40], (std::pair<int, int>{sdk_qhy, 0}));
    EXPECT_EQ(rows(libs)[41], (std::pair<int, int>{sdk_simulator, 0}));
}

TEST_F(LibrariesTest, AFailingScanCountsNoneAndIsShownOncePerProgramRun)
{
    auto qhy = fakes.add(sdk_qhy, "qhy", {"QHY5III"});
    qhy->scan_throws = true;
    fakes.add(sdk_zwo, "zwo", {"ASI 1"});
    // Each pass stands for opening the dialog anew. The scan fails both times and counts 0 both
    // times, but one box is expected in all, so that memory cannot live in the Camera_Libraries
    // object.
    for (int dialog = 0; dialog < 2; ++dialog) {
        Camera_Libraries libs(fakes.factory);
        libs.camera_factory();
        EXPECT_EQ(libs.count(sdk_qhy), 0);
        EXPECT_EQ(libs.count(sdk_zwo), 1);
    }
    ASSERT_EQ(script->requests().size(), 1u);
    EXPECT_EQ(script->requests()[0].text, "USB stack not ready\n\nreplug the camera");
}

TEST_F(LibrariesTest, ADriverThatCannotBeBuiltLeavesItsRowEmptyAndTheOthersListed)
{
    auto zwo = fakes.add(sdk_zwo, "zwo", {"ASI 1"});
    // Zero successful constructions means that the first one already fails. The row then holds
    // null and is passed over without a box, unlike a failing scan, which is shown.
    zwo->constructions_before_failure = 0;
    fakes.add(sdk_qhy, "qhy", {"QHY5III"});
    Camera_Libraries libs(fakes.factory);
    libs.camera_factory();
    EXPECT_EQ(libs.object(sdk_zwo), nullptr);
    libs.list_native_cameras();
    EXPECT_EQ(rows(libs), (std::vector<std::pair<int, int>>{{6, 0}, {25, 0}}));
    EXPECT_TRUE(script->requests().empty());
}

TEST_F(LibrariesTest, EveryRebuildMakesEveryLibraryObjectAnewAndNeverAsksLibuvc)
{
    auto uvc = fakes.add(sdk_libuvc, "uvc", {"Cam"});
    fakes.add(sdk_zwo, "zwo", {"ASI 1"});
    Camera_Libraries libs(fakes.factory);
    libs.camera_factory();
    // The second call destroys all the old objects before it makes the first new one, so two
    // objects of one library do not exist side by side. The journal's #2 marks the second
    // construction.
    libs.camera_factory();
    EXPECT_EQ(fakes.journal->lines,
              (std::vector<std::string>{"uvc#1 make", "zwo#1 make", "zwo#1 scan", "uvc#1 destroy", "zwo#1 destroy",
                                        "uvc#2 make", "zwo#2 make", "zwo#2 scan"}));
    EXPECT_EQ(libs.count(sdk_libuvc), 0);
}

TEST(CameraNames, ControlCharactersAreStrippedAndOtherTextKept)
{
    // Two of the inputs are split into adjacent literals because a hex escape takes every hex
    // digit that follows: "\x7f5" would be one escape, and so would "\x85e". In the cut-short
    // sequence each of the two leftover bytes becomes its own question mark.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"ASI224MC\r\n", "ASI224MC"},
        {"\tQHY\x7f" "5", "QHY5"},
        {"Cam\xC2\x85" "era", "Camera"},                 // C1 control NEL
        {"Caf\xC3\xA9 \xE2\x84\xA2", "Caf\xC3\xA9 \xE2\x84\xA2"}, // é and ™ stay
        {"Bad\xE9name", "Bad?name"},                     // a Latin-1 byte
        {"Cut\xE2\x84", "Cut??"},                        // a sequence cut short
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sanitise_camera_name(c.in), c.out) << c.in;
}

TEST(CameraNames, ResolutionAndFrameRateTexts)
{
    // A size of 1 x 1 means native, and for a DSLR 640 x 480 means native too. The same 640 x 480
    // is an ordinary size for ZWO, and a DSLR's 4144 x 2822 is shown as it is.
    EXPECT_EQ(resolution_label(1, 1, Ids::engine_zwo), "Camera Native");
    EXPECT_EQ(resolution_label(640, 480, Ids::engine_dslr), "Camera Native");
    EXPECT_EQ(resolution_label(640, 480, Ids::engine_zwo), "640 x 480");
    EXPECT_EQ(resolution_label(4144, 2822, Ids::engine_dslr), "4144 x 2822");
    // The mode decides before the number does: -1 reads "Undefined" for UVC but "N/A fps" for
    // ATIK, and a DSLR gives "N/A fps" even for 30.
    struct Case {
        int16_t fps;
        Ids::Engine_Mode mode;
        const char* text;
    } cases[] = {{25, Ids::engine_uvc, "25 fps"},  {-1, Ids::engine_uvc, "Undefined"},
                 {9999, Ids::engine_uvc, "Unknown fps"}, {30, Ids::engine_dslr, "N/A fps"},
                 {-1, Ids::engine_atik, "N/A fps"},  {15, Ids::engine_atik, "15 fps"}};
    for (const Case& c : cases)
        EXPECT_EQ(frame_rate_text(c.fps, c.mode), c.text) << c.fps << " " << static_cast<int>(c.mode);
}
