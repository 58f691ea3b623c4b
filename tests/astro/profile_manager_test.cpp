// The profile dialogs' rules over a real profile file: the rows listing a profile, and the
// add, default, rename, delete and close decisions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "temp_folder.h"
#include "app/capture_state.h"
#include "astro/profile_manager.h"
#include "astro/profiles_db.h"

using namespace Orvantel;
namespace fs = std::filesystem;

namespace {

// Each test gets an empty profile file under a temporary HOME. The store is opened after HOME is
// changed, and closed before the folder is removed.
class Manager : public ::testing::Test {
protected:
    void SetUp() override {
        old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
        home = Orvantel::Testing::make_temp_folder("orv-profile-manager");
        setenv("HOME", home.c_str(), 1);
        store = std::make_unique<profiles_db>();
    }
    void TearDown() override {
        store->close();
        store.reset();
        setenv("HOME", old_home.c_str(), 1);
        fs::remove_all(home);
    }
    // Reads the names from the file, so a test can tell what was really stored from the list the
    // dialog object holds.
    std::vector<std::string> names() {
        std::vector<std::string> n;
        store->list_profile_names(n);
        return n;
    }
    std::string home, old_home;
    std::unique_ptr<profiles_db> store;
};

// Stands in for a user who agrees to every question.
const auto yes = [](const std::string&, const std::string&) { return true; };

}  // namespace

TEST(ProfileTexts, ExposureAndControlValues) {
    // The stored number is divided by the units to get milliseconds: 31250 / 1000 is 31.25 ms, and
    // 90000000 / 1000 is 90 s, shown as 1m 30s. With no units, or units of 0, the raw number is
    // shown, so nothing is divided by zero.
    const std::tuple<int64_t, std::optional<int32_t>, std::string> exposures[] = {
        {500000, 1000, "500 ms"}, {90000000, 1000, "1m 30s"}, {31250, 1000, "31.25 ms"},
        {2000, 1000, "2 ms"},     {1500, 1000, "1.5 ms"},     {3'000'000'000LL, 1000, "50m 0s"},
        {777, std::nullopt, "777"}, {777, 0, "777"},
    };
    for (const auto& [stored, units, text] : exposures)
        EXPECT_EQ(profile_exposure_text(stored, units), text) << stored;
    // 128 of 255 is 50.2 percent, shown as 50 with the native value beside it.
    EXPECT_EQ(profile_control_text(128, 0, 255, true), "50% (native: 128)");
    EXPECT_EQ(profile_control_text(128, 0, 255, false), "128");
    // -9999 is printed as it stands and not scaled to the range.
    EXPECT_EQ(profile_control_text(-9999, 0, 255, true), "-9999% (native: -9999)");
}

TEST_F(Manager, GridListsSupportedValuesOnly) {
    Capture_State state;
    state.gain = 128;
    state.sw_controls_active = false;
    state.flip_mode = 3;
    state.preview_downsample = 2;
    std::vector<uint8_t> supported(48, 1);
    supported[5] = 0;  // no gamma
    Control_Ranges ranges{};
    for (auto& r : ranges) r = {0, 255, 0};
    store->create_profile("P");
    store->write_primary_values("Cam A", "RAW 8", 640, 480, "P");
    store->write_camera_values(state, supported, ranges, {1, 1000}, "P");
    // False stores the profile as 8-bit, which marks the 16-bit values as unsupported in the file.
    store->write_function_values(state, supported, false, "P");

    std::vector<Profile_Notice> notices;
    const auto rows = profile_grid_rows(*store, "P", 1000, true, notices);
    EXPECT_TRUE(notices.empty());
    // Returns nullopt when there is no such row, which differs from a row whose value is empty.
    auto value_of = [&](const std::string& n) -> std::optional<std::string> {
        for (const auto& r : rows)
            if (r.name == n) return r.value;
        return std::nullopt;
    };
    EXPECT_EQ(value_of("Resolution"), "640 x 480");
    EXPECT_EQ(value_of("Gain"), "50% (native: 128)");
    EXPECT_FALSE(value_of("Gamma"));
    EXPECT_EQ(value_of("FLIP State"), "HORIZONTAL & VERTICAL");
    EXPECT_FALSE(value_of("16-BIT Brightness"));  // 8-bit camera: not supported when stored
    EXPECT_EQ(value_of("Preview Performance"), "Favour Quality");
    EXPECT_EQ(rows.back().name, "SOFTWARE CONTROLS");  // inactive: the last row of its group
    EXPECT_EQ(rows.back().value, "INACTIVE");

    // An unknown name is not an error: the four leading rows still come back, with the requested
    // name, blank text and a zero size.
    const auto none = profile_grid_rows(*store, "Gone", 1000, true, notices);
    ASSERT_EQ(none.size(), 4u);
    EXPECT_EQ(none[0].value, "Gone");
    EXPECT_EQ(none[1].value, "");
    EXPECT_EQ(none[3].value, "0 x 0");
}

TEST_F(Manager, AddNeedsANameAndACamera) {
    Profile_Manager without(*store, false);
    EXPECT_FALSE(without.actions_enabled());
    // Without a camera add() does nothing and still returns no notice, so only the empty name list
    // shows that the profile was not created.
    EXPECT_EQ(without.add("X"), std::nullopt);
    EXPECT_TRUE(names().empty());

    Profile_Manager create(*store, true);
    EXPECT_EQ(create.add("")->text, "You must enter a name");
    ASSERT_EQ(create.add("Jupiter"), std::nullopt);
    EXPECT_EQ(store->get_current_profile(), "Jupiter");
    // Names differing only in case count as the same profile, so this insert fails on the existing
    // Jupiter.
    const auto duplicate = create.add("JUPITER");
    ASSERT_TRUE(duplicate);
    EXPECT_EQ(duplicate->title, "Database Error");
    EXPECT_EQ(duplicate->text, "The requested operation has failed.\n\nThe record already exists in the database, "
                               "please choose a different name.");
}

TEST_F(Manager, DeletingRulesWhenTheDialogMayClose) {
    for (const char* n : {"A", "B", "C"}) store->create_profile(n);
    store->set_current_profile("B");
    Profile_Manager m(*store, true);
    ASSERT_EQ(m.populate(), std::nullopt);
    // populate() selects the current default, B, which is second in the list.
    ASSERT_EQ(m.selected(), 1u);

    std::string asked;
    // A refused question also returns no notice; the names are counted afterwards to show that B
    // is still there.
    EXPECT_EQ(m.delete_profiles(false, [&](const std::string& q, const std::string& t) { asked = t + "|" + q; return false; }),
              std::nullopt);
    EXPECT_EQ(asked, "Delete Profile|Delete:B\n\nDo you want to delete this profile and its associated data?");
    EXPECT_EQ(names().size(), 3u);

    ASSERT_EQ(m.delete_profiles(false, yes), std::nullopt);
    EXPECT_EQ(m.names(), (std::vector<std::string>{"A", "C"}));
    EXPECT_FALSE(m.selected());
    EXPECT_FALSE(m.selection_actions_enabled());
    // Deleting clears the selection, and the dialog stays open until one of the remaining profiles
    // is made the default.
    EXPECT_FALSE(m.may_close());
    EXPECT_EQ(m.request_close()->text, "You have deleted a profile, please select a new default");
    // The list is now A, C, so index 1 means C.
    m.select(1);
    ASSERT_EQ(m.set_default(), std::nullopt);
    EXPECT_EQ(store->get_current_profile(), "C");
    EXPECT_EQ(m.request_close(), std::nullopt);

    // Renaming any profile makes it the default; an empty answer changes nothing.
    m.select(0);
    EXPECT_EQ(m.rename(""), std::nullopt);
    EXPECT_EQ(store->get_current_profile(), "C");
    ASSERT_EQ(m.rename("Alpha"), std::nullopt);
    EXPECT_EQ(store->get_current_profile(), "Alpha");
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(m.selected());
    EXPECT_EQ(m.names()[*m.selected()], "Alpha");

    // True deletes every profile whatever is selected. With none left there is no default to
    // choose, so closing is allowed.
    ASSERT_EQ(m.delete_profiles(true, yes), std::nullopt);
    EXPECT_TRUE(names().empty());
    EXPECT_TRUE(m.names().empty());
    EXPECT_FALSE(m.delete_all_enabled());
    EXPECT_TRUE(m.may_close());
}

// The other side of the closing rule: a single deletion that empties the list must not demand a
// new default.
TEST_F(Manager, DeletingTheOnlyProfileAllowsClosingAtOnce) {
    store->create_profile("Only");
    store->set_current_profile("Only");
    Profile_Manager m(*store, true);
    m.populate();
    ASSERT_EQ(m.delete_profiles(false, yes), std::nullopt);
    EXPECT_TRUE(m.may_close());
    EXPECT_FALSE(m.delete_all_enabled());
}
