// Equipment profiles without a window: the export file, its import, the factor checks, the
// info figures and what the dialog's actions do to the equipment database.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "astro/equipment_file.h"
#include "astro/orv_database.h"

using namespace Orvantel_ADV;
namespace fs = std::filesystem;

namespace {

class Equipment : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orv-equipment.XXXXXX";
        home = mkdtemp(pattern);
        old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
        setenv("HOME", home.c_str(), 1);
    }
    void TearDown() override {
        setenv("HOME", old_home.c_str(), 1);
        fs::remove_all(home);
    }
    std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    std::vector<std::string> stored() {
        Orv_Database db(database_equipment);
        std::vector<std::string> flat;
        db.list_equipment_profiles(flat);
        return flat;
    }
    std::string home, old_home;
};

}  // namespace

TEST(EquipmentFile, ExportPathGetsItsExtensionOnce) {
    const std::pair<std::string, std::string> cases[] = {
        {"/data/scopes", "/data/scopes.orv"},
        {"/data/scopes.orv", "/data/scopes.orv"},
        {"/data/scopes.ORV", "/data/scopes.ORV.orv"},
        {"/data/scopes.txt", "/data/scopes.txt.orv"},
        {"/data/v1.5/scopes", "/data/v1.5/scopes.orv"},
    };
    for (const auto& [chosen, path] : cases) EXPECT_EQ(equipment_export_path(chosen), path) << chosen;
}

TEST(EquipmentFile, FieldsSplitAtCommasOnly) {
    EXPECT_EQ(format_equipment_export({}), "");
    EXPECT_EQ(format_equipment_export({"A b", "1000", "200", "0.8", "NONE"}), "A b,1000,200,0.8,NONE,");
    EXPECT_THROW(format_equipment_export({"A", "1"}), std::out_of_range);
    EXPECT_TRUE(parse_equipment_export("").empty());
    EXPECT_EQ(parse_equipment_export("a, b,\nc,"), (std::vector<std::string>{"a", " b", "\nc"}));
    EXPECT_EQ(parse_equipment_export("a,b,\n"), (std::vector<std::string>{"a", "b", "\n"}));
    EXPECT_EQ(parse_equipment_export("a,,b,"), (std::vector<std::string>{"a", "", "b"}));
}

TEST(EquipmentFile, ReducerAndBarlowLimits) {
    struct Case {
        const char* text;
        bool reducer, refused;
    };
    const Case cases[] = {
        {"NONE", true, false}, {"0.5", true, false}, {"1.01", true, false}, {"1.02", true, true},
        {"NONE", false, false}, {"2", false, false}, {"1.01", false, false}, {"1.005", false, true},
        {"", true, true}, {"..", false, true}, {"0.7x", true, false},
    };
    for (const auto& c : cases) {
        const auto refusal = check_factor(c.text, c.reducer);
        EXPECT_EQ(refusal.has_value(), c.refused) << c.text << (c.reducer ? " reducer" : " barlow");
        if (refusal) {
            EXPECT_EQ(*refusal, c.reducer ? "Focal reducer values must be less than 1.0."
                                          : "Barlow values much be greater than 1.0.");
        }
    }
}

TEST(EquipmentFile, InfoLinesLeaveOutWhatIsNotThere) {
    const auto plain = equipment_info_lines({"Newton", "1000", "200", "NONE", "NONE"}, std::nullopt);
    ASSERT_EQ(plain.size(), 9u);
    for (const auto& l : plain) EXPECT_EQ(l.substr(19, 2), ": ") << l;
    EXPECT_EQ(plain[0], "Equipment          : Newton");
    EXPECT_EQ(plain[1], "FL (Native)        : 1000 ( mm )");
    EXPECT_EQ(plain[2], "FL (Effective)     : 1000 ( mm )");  // both factors count as 1
    EXPECT_EQ(plain[3], "Ratio (Native)     : 5 ( ratio )");
    EXPECT_EQ(plain[5], "Aperture           : 200 ( mm )");
    EXPECT_EQ(plain[6].rfind("Dawes Limit        : 0.58", 0), 0u) << plain[6];

    const auto full = equipment_info_lines({"SCT", "2000", "200", "0.63", "2"}, Camera_Figures{3.75, 3.75, 1920, 1080});
    ASSERT_EQ(full.size(), 13u);
    EXPECT_EQ(full[2], "FL (Effective)     : 2520 ( mm )");
    EXPECT_EQ(full[6], "Reducer            : 0.63");
    EXPECT_EQ(full[7], "Barlow             : 2");
    EXPECT_EQ(full[11].rfind("FOV Width          : 0.16", 0), 0u) << full[11];
    EXPECT_NE(full[12].find(" ( degrees )"), std::string::npos);
}

TEST(EquipmentFile, FailedFlushIsReported) {
    // /dev/full accepts the open and the buffered write, then fails when the data reaches it.
    try {
        write_equipment_file("/dev/full", "A,1,2,NONE,NONE,");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), std::strerror(ENOSPC));
    }
    EXPECT_THROW(read_equipment_file("/nonexistent/x.orv"), std::runtime_error);
}

TEST_F(Equipment, ExportThenImportRestoresTheProfiles) {
    {
        Equipment_Editor editor;
        ASSERT_TRUE(editor.has_database());
        EXPECT_EQ(editor.add({"Refractor 80", "480", "80", "0.8", "NONE"}), std::nullopt);
        EXPECT_EQ(editor.add({"Newton's 8\"", "1000", "200", "NONE", "2.5"}), std::nullopt);
        const auto notice = editor.export_to(home + "/scopes");
        EXPECT_FALSE(notice.error) << notice.text;
        EXPECT_EQ(notice.text, "Successfully exported the equipment database.");
    }
    const std::string file = slurp(home + "/scopes.orv");
    EXPECT_EQ(std::count(file.begin(), file.end(), ','), 10);
    EXPECT_EQ(file.find('\n'), std::string::npos);
    EXPECT_EQ(file.back(), ',');
    const auto before = stored();

    fs::remove(home + "/.Orvantel/adv_settings.db");
    Equipment_Editor fresh;
    ASSERT_TRUE(stored().empty());
    const auto notice = fresh.import_from(home + "/scopes.orv");
    EXPECT_FALSE(notice.error) << notice.text;
    EXPECT_EQ(stored(), before);
    ASSERT_EQ(fresh.rows().size(), 2u);
    EXPECT_EQ(fresh.rows()[0][0], "Newton's 8\"");  // the database's last profile is listed first
}

TEST_F(Equipment, ExportOfAnEmptyDatabaseIsAnEmptyFile) {
    Equipment_Editor editor;
    EXPECT_FALSE(editor.export_to(home + "/none.orv").error);
    EXPECT_TRUE(fs::exists(home + "/none.orv"));
    EXPECT_EQ(fs::file_size(home + "/none.orv"), 0u);
    const auto failed = editor.export_to(home + "/missing/folder/x");
    EXPECT_TRUE(failed.error);
    EXPECT_EQ(failed.title, "Export Data");
    EXPECT_NE(failed.text.find(std::strerror(ENOENT)), std::string::npos);
}

TEST_F(Equipment, ImportStopsAtABadGroupAndKeepsWhatCameBefore) {
    Equipment_Editor editor;
    // A line break after the last comma is a sixth field of a group that never completes.
    spit(home + "/edited.orv", "A,100,50,NONE,NONE,B,200,60,0.5,NONE,\n");
    auto notice = editor.import_from(home + "/edited.orv");
    EXPECT_TRUE(notice.error);
    EXPECT_EQ(notice.title, "Database Error");
    EXPECT_NE(notice.text.find("The exact error is detailed below:\n\n"), std::string::npos);
    EXPECT_EQ(stored().size(), 10u);
    EXPECT_EQ(editor.rows().size(), 2u);

    // A name already stored stops the import with the database's uniqueness message.
    spit(home + "/dup.orv", "C,300,70,NONE,NONE,A,1,1,NONE,NONE,D,1,1,NONE,NONE,");
    notice = editor.import_from(home + "/dup.orv");
    EXPECT_TRUE(notice.error);
    EXPECT_NE(notice.text.find("Name already exists"), std::string::npos) << notice.text;
    const auto flat = stored();
    EXPECT_EQ(flat.size(), 15u);
    EXPECT_EQ(flat[10], "C");

    notice = editor.import_from(home + "/absent.orv");
    EXPECT_TRUE(notice.error);
    EXPECT_NE(notice.text.find(std::strerror(ENOENT)), std::string::npos);
}

TEST_F(Equipment, EditorActionsFollowTheSelection) {
    Equipment_Editor editor;
    EXPECT_FALSE(editor.row_actions_enabled());
    EXPECT_EQ(editor.add({"", "1000", "200", "NONE", "NONE"})->text,
              "Please enter a value for the profile name, focal length and aperture.");
    EXPECT_EQ(editor.add({"X", "1000", "200", "1.5", "NONE"})->text, "Focal reducer values must be less than 1.0.");
    EXPECT_EQ(editor.add({"X", "1000", "200", "NONE", "0.5"})->text, "Barlow values much be greater than 1.0.");
    EXPECT_TRUE(stored().empty());

    ASSERT_EQ(editor.add({"One", "500", "100", "NONE", "NONE"}), std::nullopt);
    ASSERT_EQ(editor.add({"Two", "900", "150", "NONE", "NONE"}), std::nullopt);
    ASSERT_EQ(editor.rows().size(), 2u);
    EXPECT_EQ(editor.rows()[0][0], "Two");
    const auto lines = editor.select_row(1, std::nullopt);
    EXPECT_EQ(lines.at(0), "Equipment          : One");
    EXPECT_TRUE(editor.row_actions_enabled());
    EXPECT_EQ(editor.set_current_active(), std::nullopt);
    EXPECT_FALSE(editor.set_enabled());

    std::optional<Equipment_Notice> failure;
    const auto loaded = editor.edit_current(failure);
    ASSERT_TRUE(loaded);
    EXPECT_EQ((*loaded)[0], "One");
    // An empty name is not refused when updating.
    ASSERT_EQ(editor.update({"One", "", "100", "NONE", "NONE"}), std::nullopt);
    EXPECT_FALSE(editor.row_actions_enabled());  // a refresh disables them again

    // The active profile is selected after a refresh.
    Equipment_Editor reopened;
    ASSERT_TRUE(reopened.active_row());
    EXPECT_EQ(reopened.rows()[*reopened.active_row()][0], "One");

    // Deleting any profile leaves no active equipment.
    reopened.select_row(0, std::nullopt);  // "Two", not the active one
    ASSERT_EQ(reopened.remove_current(), std::nullopt);
    EXPECT_EQ(reopened.current_name(), "");
    Orv_Database db(database_equipment);
    std::string active = "x";
    db.get_active_equipment_name(active);
    EXPECT_EQ(active, "");
}

TEST_F(Equipment, WithoutADatabaseEveryActionIsDisabled) {
    Equipment_Editor editor(nullptr);
    EXPECT_FALSE(editor.has_database());
    EXPECT_TRUE(editor.rows().empty());
    EXPECT_EQ(editor.select_row(0, std::nullopt), std::vector<std::string>{});
    EXPECT_FALSE(editor.row_actions_enabled());
    EXPECT_EQ(editor.add({"A", "1", "1", "NONE", "NONE"}), std::nullopt);
    EXPECT_EQ(editor.remove_current(), std::nullopt);
    EXPECT_TRUE(editor.export_to(home + "/x").error);
    EXPECT_FALSE(fs::exists(home + "/x.orv"));
    EXPECT_TRUE(editor.import_from(home + "/x.orv").error);
}

TEST_F(Equipment, TelescopeSelectorPreselectsTheActiveProfileWhateverItsCase) {
    Orv_Database db(database_equipment);
    auto empty = fill_telescope_choice(db);
    EXPECT_TRUE(empty.names.empty());
    EXPECT_FALSE(empty.use_enabled());

    db.add_equipment_profile("Refractor", "480", "80", "NONE", "NONE");
    db.add_equipment_profile("Newton", "1000", "200", "NONE", "NONE");
    db.set_active_equipment("newTON");
    const auto choice = fill_telescope_choice(db);
    ASSERT_TRUE(choice.selected);
    EXPECT_EQ(choice.names[*choice.selected], "Newton");
    EXPECT_TRUE(choice.use_enabled());

    const auto outcome = confirm_telescope(db, "Refractor");
    ASSERT_TRUE(outcome.chosen);
    EXPECT_TRUE(outcome.ends_dialog);
    EXPECT_EQ(outcome.chosen->name, "Refractor");
    EXPECT_FALSE(outcome.chosen->focal_length.empty());
    EXPECT_EQ(std::stod(outcome.chosen->focal_length), 480);
    EXPECT_EQ(std::stod(outcome.chosen->aperture), 80);

    // A name with no profile behind it: the box, and the dialog stays open.
    const auto missing = confirm_telescope(db, "Gone");
    EXPECT_FALSE(missing.chosen);
    ASSERT_TRUE(missing.failure);
    EXPECT_FALSE(missing.ends_dialog);
    EXPECT_EQ(missing.failure->title, "Database Error");
}
