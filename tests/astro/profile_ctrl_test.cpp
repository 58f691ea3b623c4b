// The profile controller against a scripted camera and a recording main window: what is
// applied, in which order, what is skipped, and how bad profiles are refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "temp_folder.h"
#include "app/capture_state.h"
#include "app/log.h"
#include "camera/profile_ctrl.h"
#include "../camera/fake_camera.h"

#include <sqlite3.h>

using namespace Orvantel;
namespace fs = std::filesystem;

namespace {

using Events = std::vector<std::string>;

// The window, the camera and the slider pairs all write to one shared Events list, so a test can
// check the order of calls across the three. Messages and questions go to lists of their own,
// which lets an empty events list mean that nothing was applied.
struct Recording_Owner : Profile_Owner {
    explicit Recording_Owner(Events& e) : events(e) {}
    void apply_profile_function(Control_Id id, int64_t value) override {
        events.push_back("window " + std::to_string(control_number(id)) + "=" + std::to_string(value));
    }
    void show_message(const std::string& title, const std::string& text) override {
        messages.push_back(title + "|" + text);
    }
    bool ask_yes_no(const std::string& title, const std::string& text) override {
        questions.push_back(title + "|" + text);
        return answer;
    }
    Events& events;
    Events messages, questions;
    // The reply given to each question; a test sets it to false to play a user who cancels.
    bool answer = true;
};

// Camera name, format and size match what store_profile() writes, so a profile stored by that
// helper passes validation unless a test changes one side.
struct Recording_Camera : Testing::Fake_Camera {
    explicit Recording_Camera(Events& e) : events(e) {
        camera_name = "Cam A";
        set_current_format_name("RAW 16");
        set_size(1920, 1080);
    }
    void set_control(int32_t id, int32_t value, const std::string& label) override {
        // The throw comes before the push, so a refused control leaves no event behind.
        if (id == failing_id) throw std::runtime_error("device refused " + label);
        events.push_back("camera " + std::to_string(id) + "=" + std::to_string(value));
    }
    Events& events;
    // Compared with the camera's own control number, not the Control_Id. The default of -1 matches
    // none of the controls used here.
    int32_t failing_id = -1;
};

// The starting text "-" and slider -1 mark a pair that was never touched, which is how the tests
// prove a control was skipped.
struct Recording_Pair : Profile_Slider_Pair {
    Recording_Pair(Events& e, std::string n) : events(e), name(std::move(n)) {}
    void set_text(const std::string& t) override {
        text = t;
        events.push_back(name + " text=" + t);
    }
    // Slider moves are kept but not added to events, so the expected sequences hold only the text
    // changes.
    void set_slider(int32_t v) override { slider = v; }
    Events& events;
    std::string name;
    std::string text = "-";
    int32_t slider = -1;
};

// Fixture giving each test its own HOME folder, log file and set of recorders. Tests store a
// profile first, then build a controller and apply or validate that profile.
class Controller : public ::testing::Test {
protected:
    void SetUp() override {
        // getenv returns null when HOME is unset, and a std::string must not be built from null.
        old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
        home = Orvantel::Testing::make_temp_folder("orv-profile-ctrl");
        // HOME has to change before a test opens a profiles_db, and it is put back in TearDown
        // because the environment belongs to the whole process.
        setenv("HOME", home.c_str(), 1);
        open_log_file(home + "/log.txt");
        file_log_enabled = true;
        // With a range of 0 to 500, percent texts are the value divided by five: a gamma of 50
        // reads "10 %" and a gain of 100 reads "20 %".
        for (size_t id = 0; id < ranges.size(); ++id) ranges[id] = {0, 500, 0};
        // The position in each vector decides which control a pair belongs to: camera pair 0 is
        // gain, 1 gamma, 2 brightness, 7 red white balance and 11 black level.
        for (int i = 0; i < 12; ++i) camera_pairs.push_back(std::make_unique<Recording_Pair>(events, "cam" + std::to_string(i)));
        for (int i = 0; i < 3; ++i) function_pairs.push_back(std::make_unique<Recording_Pair>(events, "fn" + std::to_string(i)));
        for (int i = 0; i < 4; ++i) software_pairs.push_back(std::make_unique<Recording_Pair>(events, "sw" + std::to_string(i)));
    }
    void TearDown() override {
        file_log_enabled = false;
        // The log lives inside the temporary folder, so it is closed before the folder is removed.
        close_log_file();
        setenv("HOME", old_home.c_str(), 1);
        fs::remove_all(home);
    }
    std::vector<std::string> log_lines() {
        // The file is read through a separate stream, so lines still waiting in the log's buffer
        // must be written out first.
        flush_log_file();
        std::ifstream in(home + "/log.txt");
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // The whole line has to match, prefix and spacing included; a part of a line is not enough.
    bool logged(const std::string& line) {
        const auto lines = log_lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // A profile stored from `stored` for Cam A, RAW 16, 1920x1080.
    void store_profile(const std::string& name, Capture_State& stored, bool sixteen = true) {
        profiles_db db;
        // The row is created first, and the writes that follow find it by name.
        db.create_profile(name);
        db.write_primary_values("Cam A", "RAW 16", 1920, 1080, name);
        db.write_camera_values(stored, supported, ranges, exposure_limits, name);
        // With sixteen left at true, the profile is stored as one from a 16-bit configuration,
        // whatever the fake camera is set to when the profile is applied later.
        db.write_function_values(stored, supported, sixteen, name);
        db.close();
    }
    std::unique_ptr<profile_ctrl> controller() {
        auto c = std::make_unique<profile_ctrl>(owner);
        c->set_context(state, &camera, supported, ranges, exposure_limits, true);
        return c;
    }
    // The returned pointers do not own anything; they stay valid only while the fixture's vectors
    // keep their pairs.
    static std::vector<Profile_Slider_Pair*> raw(const std::vector<std::unique_ptr<Recording_Pair>>& pairs) {
        std::vector<Profile_Slider_Pair*> out;
        for (const auto& p : pairs) out.push_back(p.get());
        return out;
    }
    // The order matters: automatic modes go first because the camera step leaves out a control
    // whose automatic mode is on, and exposure goes last.
    void apply_all(profile_ctrl& c, const std::string& name) {
        const auto cp = raw(camera_pairs), fp = raw(function_pairs), sp = raw(software_pairs);
        c.apply_auto_values(name);
        c.apply_camera_values(cp, name);
        c.apply_function_values(fp, name);
        c.apply_software_values(sp, name);
        c.apply_preview_values(name);
        c.apply_exposure_values(name);
    }

    std::string home, old_home;
    // Declared before the owner and camera, which hold references to it, so it is built before
    // them and destroyed after them.
    Events events;
    Recording_Owner owner{events};
    Recording_Camera camera{events};
    Capture_State state;
    // One flag per control, indexed by control number; clearing entry 5, for example, takes gamma
    // away.
    std::vector<uint8_t> supported = std::vector<uint8_t>(48, 1);
    Control_Ranges ranges{};
    // Exposures are in microseconds, so the limits run from 32 µs to one hour.
    Exposure_Limits exposure_limits{32, 3'600'000'000LL};
    std::vector<std::unique_ptr<Recording_Pair>> camera_pairs, function_pairs, software_pairs;
};

}  // namespace

TEST(ProfileFunctionIndex, ConvertsStoredValuesToChoiceIndexes) {
    struct Case {
        int32_t id;
        int64_t value, index;
    };
    // Brightness 999007 maps listed values to a position and anything else to 0, as 3 shows. For
    // 999009, 1024 to 1027 become 0 to 3 and 2000 falls to the last index, 3. For 999010 the order
    // is not numeric: 2, 0, 1 become 0, 1, 2. For 999011, -1 and 7 both give 3. 999006 and 999008
    // pass through unchanged.
    const Case cases[] = {
        {999007, 2, 1}, {999007, 12, 5}, {999007, 64, 9}, {999007, 3, 0},
        {999009, 1024, 0}, {999009, 1025, 1}, {999009, 1026, 2}, {999009, 1027, 3}, {999009, 2000, 3},
        {999010, 0, 1}, {999010, 2, 0}, {999010, 1, 2},
        {999011, 2, 2}, {999011, -1, 3}, {999011, 7, 3},
        {999006, 4, 4}, {999008, 55, 55},
    };
    for (const auto& c : cases)
        EXPECT_EQ(profile_function_index(Control_Id(c.id), c.value), c.index) << c.id << " " << c.value;
}

TEST_F(Controller, AppliesAStoredProfileInStoreOrder) {
    Capture_State stored;
    stored.auto_exposure = false;
    stored.auto_gain = true;  // gain stays where it is
    stored.gain = 250;
    stored.gamma = 50;
    stored.wb_red = 321;
    stored.black_level = 7;
    stored.greyscale = false;
    stored.flip_mode = 2;
    stored.sw_controls_active = true;
    stored.sw_controls_in_data = true;
    stored.software_gain = 1.5f;
    stored.sw_brightness_row = 255;
    stored.stretch_gain = 12;
    stored.asinh_factor = 0.5;
    stored.debayer_algorithm = 1025;
    stored.preview_downsample = 3;
    // Larger than a signed 32-bit integer can hold, so the value has to stay 64-bit from the file
    // to the window.
    stored.exposure = 3'000'000'000LL;
    store_profile("Saturn", stored);

    // The 16-bit brightness and the debayer choice are applied only with a 16-bit stream and
    // debayering on; the next test turns both off.
    camera.set_sixteen(true);
    state.debayer_enabled = true;
    auto c = controller();
    ASSERT_TRUE(c->validate_profile("Saturn"));
    apply_all(*c, "Saturn");

    // The single 1 among the automatic modes is auto gain. That is why the first camera call is
    // gamma and pair 0 does not appear.
    const Events expected_start = {
        "window 46=0", "window 45=1", "window 47=0",              // automatic modes first
        "camera 105=50", "cam1 text=10 %",                        // gamma; gain skipped (auto gain)
    };
    // Must be fatal, because the next line builds a range from the first five events.
    ASSERT_GE(events.size(), expected_start.size());
    EXPECT_EQ(Events(events.begin(), events.begin() + 5), expected_start);
    // A missing event gives events.size(), which is above every real position, so EXPECT_LT fails
    // when the event on its left was never recorded.
    auto pos = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
    EXPECT_FALSE(std::count(events.begin(), events.end(), "camera 104=250"));
    EXPECT_TRUE(logged("[PROFILES] Not applying Gain auto is enabled"));
    // White balance shows the raw value even in percent units.
    EXPECT_EQ(camera_pairs[7]->text, "321");
    // Black level 7 out of 500 is 1.4 percent, shown without decimals.
    EXPECT_EQ(camera_pairs[11]->text, "1 %");
    // Functions after camera controls, software after functions, exposure last.
    EXPECT_LT(pos("camera 115=7"), pos("window 999009=1"));   // debayer 1025 -> index 1
    EXPECT_LT(pos("window 999009=1"), pos("window 41=2"));
    EXPECT_LT(pos("window 41=2"), pos("window 999007=5"));    // 16-bit brightness 12 -> index 5
    EXPECT_LT(pos("window 999007=5"), pos("window 999000=1"));
    EXPECT_LT(pos("window 999000=1"), pos("window 999001=1")); // active before save is tested
    EXPECT_LT(pos("window 999001=1"), pos("sw0 text=1.5"));
    EXPECT_LT(pos("sw2 text=0"), pos("window 999012=3"));
    EXPECT_EQ(events.back(), "window 3=3000000000");
    EXPECT_EQ(function_pairs[2]->text, "0.5");

    EXPECT_EQ(state.auto_gain.load(), true);
    // A skipped control leaves the capture state alone as well, so the 250 in the profile must not
    // turn up here.
    EXPECT_EQ(state.gain.load(), unset_value);
    EXPECT_EQ(state.gamma.load(), 50);
    EXPECT_EQ(state.flip_mode.load(), 2);
    EXPECT_FLOAT_EQ(state.software_gain.load(), 1.5f);
    // The slider works in hundredths: a gain of 1.5 is position 150.
    EXPECT_EQ(software_pairs[0]->slider, 150);
    EXPECT_EQ(state.sw_brightness_row.load(), 255);
    EXPECT_EQ(state.stretch_gain.load(), 12);  // raw value, not the choice index
    EXPECT_DOUBLE_EQ(state.asinh_factor.load(), 0.5);
    // The window was sent index 1 for this same value, while the state keeps the stored 1025.
    EXPECT_EQ(state.debayer_algorithm.load(), 1025);
    EXPECT_EQ(state.preview_downsample.load(), 3);
    EXPECT_EQ(state.exposure.load(), 3'000'000'000LL);
    // The log gives milliseconds: 3,000,000,000 µs is 3,000,000 ms.
    EXPECT_TRUE(logged("[PROFILES] Applied profile value: Exposure = 3000000 ms"));
}

// Covers the separate reasons for a skip: a control the camera lacks, a 16-bit value on an 8-bit
// stream, debayering turned off, and software controls stored as inactive.
TEST_F(Controller, SkipsWhatTheConfigurationCannotTake) {
    Capture_State stored;
    stored.sw_controls_active = false;
    stored.sw_controls_in_data = true;
    stored.software_gain = 2.0f;
    stored.asinh_factor = 0.5;
    stored.debayer_algorithm = 1024;
    stored.gamma = 40;
    // Stored while gamma was still supported and as a 16-bit profile. The lines below then change
    // the configuration, so the skips are decided when the profile is applied, not when it is
    // written.
    store_profile("Mono", stored);
    supported[5] = 0;          // this camera has no gamma
    camera.set_sixteen(false);  // 8-bit stream
    state.debayer_enabled = false;
    auto c = controller();
    apply_all(*c, "Mono");

    // rfind with position 0 tests for a prefix, so a call with any value counts. 999000, the
    // active flag, is not in the list.
    for (const char* id : {"999001", "999006", "999007", "999009", "999010", "999011"})
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                [&](const std::string& e) { return e.rfind(std::string("window ") + id, 0) == 0; }),
                  0)
            << id;
    EXPECT_EQ(function_pairs[2]->text, "-");
    EXPECT_EQ(software_pairs[0]->text, "-");
    EXPECT_EQ(camera_pairs[1]->text, "-");
    EXPECT_TRUE(logged("[PROFILES] Not applying profile control: 16-bit Coefficient (not supported in configuration)"));
    EXPECT_TRUE(logged("[PROFILES] Not applying profile control: Software Control: Save (software controls inactive)"));
    EXPECT_TRUE(logged("[PROFILES] Not applying profile control: Gamma (not supported in configuration)"));
    EXPECT_TRUE(logged("[PROFILES] Not applying profile control: Debayer Algorithm (not supported in configuration)"));
    // Flip is forced whatever the support flags say.
    EXPECT_TRUE(std::count(events.begin(), events.end(), "window 41=0"));
}

TEST_F(Controller, DriverFailureForOneControlLeavesTheOthersApplied) {
    Capture_State stored;
    stored.gain = 100;
    stored.gamma = 60;
    stored.brightness = 70;
    store_profile("P", stored);
    // The fake compares camera numbers, so control 5 is mapped first; for gamma that is 105.
    camera.failing_id = camera.map_control_id(Control_Id(5));
    auto c = controller();
    const auto cp = raw(camera_pairs);
    c->apply_camera_values(cp, "P");
    EXPECT_EQ(camera_pairs[0]->text, "20 %");
    EXPECT_EQ(camera_pairs[1]->text, "-");
    // Text, slider and state change only after the camera has accepted the value, so a refusal
    // leaves all three as they were.
    EXPECT_EQ(camera_pairs[1]->slider, -1);
    EXPECT_EQ(state.gamma.load(), unset_value);
    EXPECT_EQ(camera_pairs[2]->text, "14 %");
    EXPECT_TRUE(logged("[PROFILES] Finished applying camera values from profile: P"));
    // A missing field pair is an internal error for that value only.
    std::vector<Profile_Slider_Pair*> short_list(cp.begin(), cp.begin() + 1);
    events.clear();
    // With the driver failure switched off, a gamma error in the second run can come only from the
    // missing pair.
    camera.failing_id = -1;
    c->apply_camera_values(short_list, "P");
    EXPECT_TRUE(logged("[PROFILES] Internal error setting control Gamma"));
    EXPECT_EQ(events.front(), "camera 104=100");
}

TEST_F(Controller, ValidationRefusesAProfileThatDoesNotFit) {
    struct Case {
        const char* what;
        std::string camera, format;
        int width, height;
        std::string box_part, log;
    };
    // Each case differs from the connected Cam A, RAW 16, 1920x1080 in one respect, so each
    // comparison is tested alone. The log texts must match exactly, including the two spaces after
    // the size.
    const Case cases[] = {
        {"camera", "Cam B", "RAW 16", 1920, 1080, "created for the Cam B and you are connected to Cam A.",
         "[PROFILES] Invalid Profile: Profile is configured for Cam B camera but Cam A is connected"},
        {"format", "Cam A", "RAW 8", 1920, 1080, "supported by this profile is RAW 8 but Orvantel is configured for the RAW 16",
         "[PROFILES] Invalid Profile: Profile is configured for RAW 8 pixel format but RAW 16 is in use"},
        {"height only", "Cam A", "RAW 16", 1920, 1200, "The resolution supported by this profile is 1920x1200 but Orvantel is configured for 1920x1080",
         "[PROFILES] Invalid Profile: Profile is configured for 1920x1200  but 1920x1080 is in use"},
        {"width only", "Cam A", "RAW 16", 1280, 1080, "Change the Resolution to 1280x1080 to use this profile.",
         "[PROFILES] Invalid Profile: Profile is configured for 1280x1080  but 1920x1080 is in use"},
    };
    {
        profiles_db db;
        for (const auto& k : cases) {
            db.create_profile(k.what);
            db.write_primary_values(k.camera, k.format, k.width, k.height, k.what);
        }
        // The row exists but its camera, format and size were never written; that has to be
        // refused like a mismatch.
        db.create_profile("never stored");
        db.close();
    }
    auto c = controller();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Emptied for each case so that exactly one message box per refusal can be demanded.
        owner.messages.clear();
        EXPECT_FALSE(c->validate_profile(k.what));
        ASSERT_EQ(owner.messages.size(), 1u);
        EXPECT_EQ(owner.messages[0].rfind("Invalid Configuration|", 0), 0u);
        EXPECT_NE(owner.messages[0].find(k.box_part), std::string::npos) << owner.messages[0];
        EXPECT_TRUE(logged(k.log));
    }
    owner.messages.clear();
    EXPECT_FALSE(c->validate_profile("never stored"));
    EXPECT_EQ(owner.messages.size(), 1u);
    EXPECT_TRUE(events.empty());  // nothing applied by a refusal
}

TEST_F(Controller, MissingExposureEndsTheLastStepAfterTheOthersRan) {
    Capture_State stored;
    stored.gamma = 90;
    store_profile("Half", stored);
    {
        profiles_db db;  // an older file with the exposure never written
        sqlite3* raw_db = nullptr;
        sqlite3_open(profiles_db::file_path().c_str(), &raw_db);
        // Written with plain SQL to empty only this column; the other values of the profile stay
        // usable.
        sqlite3_exec(raw_db, "UPDATE ORV_PROFILES_CAMERA SET EXPOSURE_VALUE = NULL", nullptr, nullptr, nullptr);
        sqlite3_close(raw_db);
    }
    auto c = controller();
    const auto cp = raw(camera_pairs), fp = raw(function_pairs), sp = raw(software_pairs);
    c->apply_auto_values("Half");
    c->apply_camera_values(cp, "Half");
    c->apply_function_values(fp, "Half");
    c->apply_software_values(sp, "Half");
    c->apply_preview_values("Half");
    // EXPECT_THROW checks only the type, so the exception is caught by hand to compare its text
    // too.
    try {
        c->apply_exposure_values("Half");
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "vector");
    }
    // Values applied by the earlier steps are kept; the failure at the end does not roll them
    // back.
    EXPECT_EQ(state.gamma.load(), 90);
    EXPECT_TRUE(logged("[PROFILES] Error applying exposure control: vector"));
    // A profile name that is not in the file ends in the same exception type.
    EXPECT_THROW(c->apply_exposure_values("Nobody"), std::out_of_range);
}

TEST_F(Controller, StoringAsksFirstAndNeedsACamera) {
    {
        profiles_db db;
        db.create_profile("Moon");
        db.close();
    }
    state.gain = 123;
    // This is above the one-hour limit of 3,600,000,000 µs and is read back unchanged below, so
    // storing does not clamp it.
    state.exposure = 5'000'000'000LL;
    auto c = controller();
    owner.answer = false;
    c->store_profile_values("Moon", false);
    ASSERT_EQ(owner.questions.size(), 1u);
    EXPECT_EQ(owner.questions[0], "Update Profile|This function will update the Moon profile with camera values "
                                  "currently set. All old values will be lost.\n\nDo you want to continue?");
    EXPECT_TRUE(logged("[PROFILES] Not applying values, user cancelled: Moon"));
    Profile_Values values;
    {
        profiles_db db;
        db.read_exposure_values(values, "Moon");
    }
    // Creating a profile leaves its exposure empty, so an empty value here proves the cancelled
    // store wrote nothing.
    EXPECT_FALSE(values.at(0).has_value());

    // True skips the question, which is why the count of questions stays at one although answer is
    // still false.
    c->store_profile_values("Moon", true);
    EXPECT_EQ(owner.questions.size(), 1u);
    EXPECT_TRUE(c->validate_profile("Moon"));
    // Cleared so that at(0) reads the new result and not the entry left by the first read.
    values.clear();
    {
        profiles_db db;
        db.read_exposure_values(values, "Moon");
    }
    EXPECT_EQ(values.at(0), 5'000'000'000LL);

    // Without a connected camera the commands fail with a message, never a null call.
    c->set_context(state, nullptr, supported, ranges, exposure_limits, true);
    // The context was replaced with a null camera, and both commands must report that before doing
    // any work with it.
    EXPECT_THROW(c->validate_profile("Moon"), std::runtime_error);
    EXPECT_THROW(c->store_profile_values("Moon", true), std::runtime_error);
    EXPECT_TRUE(logged("[PROFILES] Error validating profile: No camera is connected"));
}

TEST_F(Controller, ChoiceIsFilledAndTheCurrentProfileSelectedByExactText) {
    struct Choice : Profile_Choice {
        void clear() override { items.clear(); }
        void append(const std::string& n) override { items.push_back(n); }
        unsigned count() const override { return unsigned(items.size()); }
        std::string text_at(unsigned i) const override { return items.at(i); }
        void select(unsigned i) override { selected = int(i); }
        // A leftover entry that shows up in the comparison if the list is not cleared before
        // filling.
        std::vector<std::string> items{"stale"};
        int selected = -1;
    } choice;
    {
        profiles_db db;
        db.create_profile("Deep Sky");
        db.create_profile("Planets");
        db.close();
    }
    profile_ctrl c(owner);  // no context needed
    c.set_current_profile("Planets");
    EXPECT_EQ(c.populate_profile_choice(choice), 2);
    EXPECT_EQ(choice.items, (std::vector<std::string>{"Deep Sky", "Planets"}));
    EXPECT_EQ(choice.selected, 1);
    // Reset so that the selection made by the first call cannot be taken for one made by the
    // second.
    choice.selected = -1;
    c.set_current_profile("PLANETS");  // the key ignores case, the choice does not
    c.populate_profile_choice(choice);
    EXPECT_EQ(choice.selected, -1);
}
