// Equipment profiles without a window: the export file, its import, the factor checks, the
// info figures and what the dialog's actions do to the equipment database.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "temp_folder.h"
#include "astro/equipment_file.h"
#include "astro/orv_database.h"

using namespace Orvantel_ADV;
namespace fs = std::filesystem;

namespace {

// Fixture for the tests that need a home folder: each gets a fresh one, and since the equipment
// database lies below it, at .Orvantel/adv_settings.db, no test sees another's profiles or the
// user's own. Tests of the plain format and check functions use TEST and do without it.
class Equipment : public ::testing::Test {
protected:
    void SetUp() override {
        // getenv returns null for an unset variable, and a std::string must not be built from
        // null, hence the test first. The value is copied because setenv below may invalidate the
        // pointer.
        old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
        home = Orvantel::Testing::make_temp_folder("orv-equipment");
        // The 1 overwrites an existing HOME. This has to happen before a test body creates its
        // first editor or database, which SetUp guarantees.
        setenv("HOME", home.c_str(), 1);
    }
    void TearDown() override {
        // HOME is put back before the folder goes, so it never names a deleted folder.
        setenv("HOME", old_home.c_str(), 1);
        fs::remove_all(home);
    }
    // Binary mode keeps line breaks as stored, which the byte-exact checks on exports rely on. A
    // file that cannot be opened reads as an empty string.
    std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes it,
    // so the file is complete before the next line reads it.
    void spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    // Reads the profiles through a database object of its own, so a check sees what was really
    // stored and not an editor's list. The result is flat, five fields to a profile: with three
    // profiles it has 15 entries, and the names stand at 0, 5 and 10.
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
    // Only a lower-case ".orv" at the very end counts as already there; another extension is kept
    // and added to. The last case shows that a dot in a folder name is no extension.
    const std::pair<std::string, std::string> cases[] = {
        {"/data/scopes", "/data/scopes.orv"},
        {"/data/scopes.orv", "/data/scopes.orv"},
        {"/data/scopes.ORV", "/data/scopes.ORV.orv"},
        {"/data/scopes.txt", "/data/scopes.txt.orv"},
        {"/data/v1.5/scopes", "/data/v1.5/scopes.orv"},
    };
    for (const auto& [chosen, path] : cases) EXPECT_EQ(equipment_export_path(chosen), path) << chosen;
}

TEST(EquipmentFile, AnyNameReadsBackAsWritten) {
    EXPECT_EQ(format_equipment_export({}), "");
    // Each field is quoted and followed by a comma, the last one too, so a profile takes exactly
    // five commas and no line break.
    EXPECT_EQ(format_equipment_export({"A b", "1000", "200", "0.8", "NONE"}), R"("A b","1000","200","0.8","NONE",)");
    // The flat list must hold whole profiles of five fields. Two fields throw instead of producing
    // a cut-off profile.
    EXPECT_THROW(format_equipment_export({"A", "1"}), std::out_of_range);
    // Names that would break a plain split at commas: separators, quotes and line breaks inside
    // the name, and an empty name, which must still come back as a field or the later ones would
    // shift.
    const std::vector<std::string> names = {"C8, f/10", "Newton's 8\"", "\"quoted\"", "two\nlines", "", ",,,", "Ø 80 mm",
                                            "trailing,", "\r\n"};
    std::vector<std::string> flat;
    // The name is the first of five fields, so these nine names make 45 fields, and a single one
    // lost or split makes the comparison fail.
    for (const auto& n : names) flat.insert(flat.end(), {n, "1000", "200", "NONE", "NONE"});
    EXPECT_EQ(parse_equipment_export(format_equipment_export(flat)), flat);
    // A line break after the last comma, or between profiles, is no field.
    EXPECT_EQ(parse_equipment_export(R"("a","b",)" "\n" R"("c",)" "\n"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(EquipmentFile, FilesOfTheEarlierFormStillRead) {
    EXPECT_TRUE(parse_equipment_export("").empty());
    // Without quotes a comma ends a field and all else belongs to it, so the space stays in " b"
    // and the line break in "\nc".
    EXPECT_EQ(parse_equipment_export("a, b,\nc,"), (std::vector<std::string>{"a", " b", "\nc"}));
    // In the unquoted form the line break after the last comma does become a field, unlike in the
    // quoted form tested above.
    EXPECT_EQ(parse_equipment_export("a,b,\n"), (std::vector<std::string>{"a", "b", "\n"}));
    EXPECT_EQ(parse_equipment_export("a,,b,"), (std::vector<std::string>{"a", "", "b"}));
    // A field that opens with a quote but goes on after the closing one is taken as unquoted text,
    // with its quotes kept.
    EXPECT_EQ(parse_equipment_export(R"("quoted" name,1,2,NONE,NONE,)"),
              (std::vector<std::string>{R"("quoted" name)", "1", "2", "NONE", "NONE"}));
    // The second profile yields "B", "3", "4" and the line break, four fields. Rows are numbered
    // from 1, and the short one is kept so that an import can name it in its report.
    const auto rows = equipment_rows(parse_equipment_export("A,1,2,NONE,NONE,B,3,4,\n"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].number, 2u);
    EXPECT_EQ(rows[1].fields.size(), 4u) << "a profile cut short is a row of its own";
    EXPECT_EQ(equipment_rows(parse_equipment_export("A,1,2,NONE,NONE,\n")).size(), 1u)
        << "a line break after the last comma is no profile";
}

TEST(EquipmentFile, ReducerAndBarlowLimits) {
    struct Case {
        const char* text;
        bool reducer, refused;
    };
    // The limits have some slack around 1: a reducer of 1.01 passes and 1.02 does not, while a
    // Barlow of 1.01 passes and 1.005 does not. "NONE" passes for both, text without a number is
    // refused, and the letter after 0.7 is no ground for refusal in this check.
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
    // Labels are padded to 19 columns, so the separator stands at columns 19 and 20 in each line
    // and the values line up.
    for (const auto& l : plain) EXPECT_EQ(l.substr(19, 2), ": ") << l;
    EXPECT_EQ(plain[0], "Equipment          : Newton");
    EXPECT_EQ(plain[1], "FL (Native)        : 1000 ( mm )");
    EXPECT_EQ(plain[2], "FL (Effective)     : 1000 ( mm )");  // both factors count as 1
    // 1000 mm focal length / 200 mm aperture = 5.
    EXPECT_EQ(plain[3], "Ratio (Native)     : 5 ( ratio )");
    EXPECT_EQ(plain[5], "Aperture           : 200 ( mm )");
    // 116 / 200 mm = 0.58 arc seconds. Only the start of the line is compared, so the number of
    // decimals printed does not matter.
    EXPECT_EQ(plain[6].rfind("Dawes Limit        : 0.58", 0), 0u) << plain[6];

    const auto full = equipment_info_lines({"SCT", "2000", "200", "0.63", "2"}, Camera_Figures{3.75, 3.75, 1920, 1080});
    // The nine lines of the plain case, plus one each for reducer and Barlow, plus two for the
    // camera's field of view, make 13.
    ASSERT_EQ(full.size(), 13u);
    // 2000 x 0.63 x 2 = 2520: reducer and Barlow both multiply the native focal length.
    EXPECT_EQ(full[2], "FL (Effective)     : 2520 ( mm )");
    EXPECT_EQ(full[6], "Reducer            : 0.63");
    EXPECT_EQ(full[7], "Barlow             : 2");
    // 1920 pixels of 3.75 micrometres are 7.2 mm; at the effective 2520 mm that is about 0.164
    // degrees. The native 2000 mm would give about 0.21, so this also proves which focal length is
    // used.
    EXPECT_EQ(full[11].rfind("FOV Width          : 0.16", 0), 0u) << full[11];
    EXPECT_NE(full[12].find(" ( degrees )"), std::string::npos);
}

TEST(EquipmentFile, FailedFlushIsReported) {
    // /dev/full accepts the open and the buffered write, then fails when the data reaches it.
    try {
        write_equipment_file("/dev/full", "A,1,2,NONE,NONE,");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // The message is the bare system text for the failed flush, so the error number has to
        // survive until the exception is built.
        EXPECT_STREQ(e.what(), std::strerror(ENOSPC));
    }
    EXPECT_THROW(read_equipment_file("/nonexistent/x.orv"), std::runtime_error);
}

// An export typed onto a named pipe or a folder is refused at once (the open never waits for a
// reader), the pipe by name; nothing is written.
TEST_F(Equipment, AnExportOntoAPipeOrAFolderIsRefusedAtOnce) {
    // Both names already end in ".orv", so the export path stays as given and the export meets the
    // pipe and the folder themselves, not a new file beside them.
    const std::string fifo = home + "/pipe.orv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = home + "/folder.orv";
    fs::create_directory(folder);
    Equipment_Editor editor;
    const auto piped = editor.export_to(fifo);
    EXPECT_TRUE(piped.error);
    EXPECT_NE(piped.text.find("The path " + fifo + " is a named pipe or socket, not a file."), std::string::npos)
        << piped.text;
    const auto into_folder = editor.export_to(folder);
    EXPECT_TRUE(into_folder.error);
    EXPECT_NE(into_folder.text.find(std::strerror(EISDIR)), std::string::npos) << into_folder.text;
    // The pipe is still a pipe, so the export did not replace it with a file of the same name.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(Equipment, ExportThenImportRestoresTheProfiles) {
    {
        // The inner block ends this editor's life before the database file is removed below.
        Equipment_Editor editor;
        ASSERT_TRUE(editor.has_database());
        EXPECT_EQ(editor.add({"Refractor 80", "480", "80", "0.8", "NONE"}), std::nullopt);
        EXPECT_EQ(editor.add({"Newton's 8\"", "1000", "200", "NONE", "2.5"}), std::nullopt);
        const auto notice = editor.export_to(home + "/scopes");
        EXPECT_FALSE(notice.error) << notice.text;
        EXPECT_EQ(notice.text, "Successfully exported the equipment database.");
    }
    const std::string file = slurp(home + "/scopes.orv");
    // Two profiles of five fields give ten commas; neither name contains one, so the count is
    // exact.
    EXPECT_EQ(std::count(file.begin(), file.end(), ','), 10);
    EXPECT_EQ(file.find('\n'), std::string::npos);
    EXPECT_EQ(file.back(), ',');
    const auto before = stored();

    // With the file gone the next editor starts on an empty database, so whatever is found after
    // the import came from the export file.
    fs::remove(home + "/.Orvantel/adv_settings.db");
    Equipment_Editor fresh;
    ASSERT_TRUE(stored().empty());
    const auto notice = fresh.import_from(home + "/scopes.orv");
    EXPECT_FALSE(notice.error) << notice.text;
    // Equality of the flat lists covers the order of the profiles as well as their fields.
    EXPECT_EQ(stored(), before);
    ASSERT_EQ(fresh.rows().size(), 2u);
    EXPECT_EQ(fresh.rows()[0][0], "Newton's 8\"");  // the database's last profile is listed first
}

TEST_F(Equipment, ExportOfAnEmptyDatabaseIsAnEmptyFile) {
    Equipment_Editor editor;
    // No profiles is not an error: the file is still created, with zero bytes, as
    // format_equipment_export gives "" for an empty list.
    EXPECT_FALSE(editor.export_to(home + "/none.orv").error);
    EXPECT_TRUE(fs::exists(home + "/none.orv"));
    EXPECT_EQ(fs::file_size(home + "/none.orv"), 0u);
    // Missing folders are not created for an export; the system's reason is passed on in the
    // notice.
    const auto failed = editor.export_to(home + "/missing/folder/x");
    EXPECT_TRUE(failed.error);
    EXPECT_EQ(failed.title, "Export Data");
    EXPECT_NE(failed.text.find(std::strerror(ENOENT)), std::string::npos);
}

TEST_F(Equipment, ImportAddsWhatAddWouldTakeAndReportsTheRest) {
    Equipment_Editor editor;
    // Stored first, so it is the profile at flat[0] below and the one whose name profile 8
    // collides with.
    ASSERT_EQ(editor.add({"Kept", "100", "50", "NONE", "NONE"}), std::nullopt);
    // The literals join into one unbroken line, so a profile's number comes from counting five
    // fields at a time. Number 7 is five empty fields. The last has "Short", "1" and the line
    // break, hence "3 of 5 fields" in the report.
    spit(home + "/mixed.orv",
         "Good,480,80,0.8,NONE,"      // 1
         "Reduced,480,80,5.0,NONE,"   // 2
         "Barlowed,480,80,NONE,0.1,"  // 3
         "Letters,abc,80,NONE,NONE,"  // 4
         "Endless,inf,80,NONE,NONE,"  // 5
         "Nan,480,nan,NONE,NONE,"     // 6
         ",,,,,"                      // 7
         "Kept,200,60,NONE,NONE,"     // 8: the name is taken
         "Dots,...,80,NONE,NONE,"     // 9
         "Also good,1000,200,NONE,2,"  // 10
         "Short,1,\n");                // 11
    const auto notice = editor.import_from(home + "/mixed.orv");
    // One profile stored is enough for the notice not to be an error; the refused ones are listed
    // in its text.
    EXPECT_FALSE(notice.error) << notice.text;
    EXPECT_EQ(notice.title, "Import Data");
    EXPECT_EQ(notice.text.rfind("Imported 2 equipment profile(s).\n\n9 profile(s) were not imported:", 0), 0u) << notice.text;
    // "abc" counts as a missing value, while "inf" gets past that check and is stopped by the one
    // for digits and a decimal point. Profile 7 has no name, so its line carries no parentheses.
    // Profile 6 is covered only by the count of nine.
    for (const char* line : {"\nProfile 2 (Reduced): Focal reducer values must be less than 1.0.",
                             "\nProfile 3 (Barlowed): Barlow values much be greater than 1.0.",
                             "\nProfile 4 (Letters): Please enter a value for the profile name, focal length and aperture.",
                             "\nProfile 5 (Endless): Focal length, aperture, reducer and barlow take digits and a decimal point only.",
                             "\nProfile 7: Please enter a value for the profile name, focal length and aperture.",
                             "\nProfile 8 (Kept): Name already exists, please chose an different name.",
                             "\nProfile 9 (Dots): Please enter a value",
                             "\nProfile 11 (Short): The file ends with an incomplete profile (3 of 5 fields)."})
        EXPECT_NE(notice.text.find(line), std::string::npos) << line << "\n" << notice.text;
    const auto flat = stored();
    // Three profiles of five fields: "Kept" from before and the two good ones, in file order.
    ASSERT_EQ(flat.size(), 15u);
    EXPECT_EQ(flat[5], "Good");
    EXPECT_EQ(flat[10], "Also good");
    EXPECT_EQ(editor.rows().size(), 3u);

    // Nothing but refusals: an error box, and nothing stored.
    spit(home + "/empty-fields.orv", ",,,,,");
    const auto refused = editor.import_from(home + "/empty-fields.orv");
    EXPECT_TRUE(refused.error);
    EXPECT_EQ(stored().size(), 15u);

    const auto absent = editor.import_from(home + "/absent.orv");
    EXPECT_TRUE(absent.error);
    EXPECT_NE(absent.text.find(std::strerror(ENOENT)), std::string::npos);
}

TEST_F(Equipment, ExportAndImportKeepNamesWithCommasQuotesAndLineBreaks) {
    Orv_Database db(database_equipment);
    // Unquoted, "a,b,c,d,e" would read as a whole profile of five fields and shift everything
    // after it.
    const std::vector<std::string> names = {"C8, f/10", "Newton's 8\" \"fast\"", "Refractor\nwith a line break", "a,b,c,d,e"};
    for (const auto& n : names) db.add_equipment_profile(n, "2000", "203", "0.63", "NONE");
    std::vector<std::string> before;
    db.list_equipment_profiles(before);
    {
        Equipment_Editor editor;
        EXPECT_FALSE(editor.export_to(home + "/odd").error);
    }
    // The list to compare with was read beforehand, and db is not used after this point.
    fs::remove(home + "/.Orvantel/adv_settings.db");
    Equipment_Editor fresh;
    const auto notice = fresh.import_from(home + "/odd.orv");
    EXPECT_FALSE(notice.error) << notice.text;
    // The whole text is compared: with nothing refused, no list of refusals follows the count.
    EXPECT_EQ(notice.text, "Imported 4 equipment profile(s).");
    EXPECT_EQ(stored(), before);
}

TEST_F(Equipment, AnImportOnAWorkerThreadReportsItsProgressAndStops) {
    std::string content;
    for (int i = 0; i < 300; ++i) content += "\"Scope " + std::to_string(i) + "\",\"1000\",\"200\",\"NONE\",\"NONE\",";
    spit(home + "/many.orv", content);
    Equipment_Editor editor;
    Import_Progress progress;
    Import_Result result;
    // import_rows stores the profiles and counts them in progress but leaves the editor's list
    // alone. The result may be read only after the join, as the worker writes it without a lock.
    std::thread worker([&] { result = editor.import_rows(home + "/many.orv", &progress); });
    worker.join();
    EXPECT_EQ(progress.total.load(), 300u);
    EXPECT_EQ(progress.done.load(), 300u);
    EXPECT_EQ(result.added, 300u);
    EXPECT_TRUE(editor.rows().empty()) << "the list is the GUI thread's, refreshed by finish_import";
    // Called on the thread that owns the list: it reloads the rows and turns the result into the
    // notice.
    EXPECT_EQ(editor.finish_import(result).text, "Imported 300 equipment profile(s).");
    EXPECT_EQ(editor.rows().size(), 300u);

    // Stopped before it began: nothing more is stored, and the box says so.
    fs::remove(home + "/.Orvantel/adv_settings.db");
    Equipment_Editor again;
    Import_Progress stop;
    // Set before the call, and the import runs on this thread, so the outcome does not depend on
    // timing.
    stop.cancel = true;
    const auto stopped = again.import_rows(home + "/many.orv", &stop);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(stopped.added, 0u);
    EXPECT_NE(again.finish_import(stopped).text.find("cancelled"), std::string::npos);
}

TEST_F(Equipment, OnlyRegularFilesOfASaneSizeAreRead) {
    // Gives the text of the refusal, or an empty string if the file was read, so a file wrongly
    // accepted fails the comparisons below.
    const auto refusal = [](const std::string& path) {
        try {
            read_equipment_file(path);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    // This device never reaches an end, so it must be refused by its type before any attempt to
    // read it whole.
    EXPECT_EQ(refusal("/dev/zero"), "The path is not a regular file.");
    // A FIFO named like an export: refused at once, no writer needed.
    const std::string fifo = home + "/pipe.orv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(refusal(fifo), "The path is not a regular file.");
    EXPECT_EQ(refusal(home), "The path is not a regular file.");
    const std::string big = home + "/big.orv";
    { std::ofstream(big) << "x"; }
    // One byte over the limit, the smallest size that must be refused. Resizing extends the file
    // without the test writing 16 MB.
    fs::resize_file(big, max_equipment_file_bytes + 1);
    EXPECT_NE(refusal(big).find("an equipment file is at most 16 MB"), std::string::npos) << refusal(big);
    Equipment_Editor editor;
    const auto notice = editor.import_from(fifo);
    EXPECT_TRUE(notice.error);
    EXPECT_EQ(notice.text, "Unable to read the equipment file.\n\nThe path is not a regular file.");
}

TEST_F(Equipment, EditorActionsFollowTheSelection) {
    Equipment_Editor editor;
    EXPECT_FALSE(editor.row_actions_enabled());
    // add returns a notice on refusal and nullopt on success, so the text can be reached directly
    // only where a refusal is certain.
    EXPECT_EQ(editor.add({"", "1000", "200", "NONE", "NONE"})->text,
              "Please enter a value for the profile name, focal length and aperture.");
    EXPECT_EQ(editor.add({"X", "1000", "200", "1.5", "NONE"})->text, "Focal reducer values must be less than 1.0.");
    EXPECT_EQ(editor.add({"X", "1000", "200", "NONE", "0.5"})->text, "Barlow values much be greater than 1.0.");
    EXPECT_TRUE(stored().empty());

    ASSERT_EQ(editor.add({"One", "500", "100", "NONE", "NONE"}), std::nullopt);
    ASSERT_EQ(editor.add({"Two", "900", "150", "NONE", "NONE"}), std::nullopt);
    ASSERT_EQ(editor.rows().size(), 2u);
    EXPECT_EQ(editor.rows()[0][0], "Two");
    // The newest profile is listed first, so row 1 is "One". nullopt means there are no camera
    // figures.
    const auto lines = editor.select_row(1, std::nullopt);
    EXPECT_EQ(lines.at(0), "Equipment          : One");
    EXPECT_TRUE(editor.row_actions_enabled());
    EXPECT_EQ(editor.set_current_active(), std::nullopt);
    // The selected profile has just become the active one, so setting it again is not offered.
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
    // Starts out non-empty, so the check below passes only if the call really writes an empty
    // name.
    std::string active = "x";
    db.get_active_equipment_name(active);
    EXPECT_EQ(active, "");
}

TEST_F(Equipment, WithoutADatabaseEveryActionIsDisabled) {
    Equipment_Editor editor(nullptr);
    EXPECT_FALSE(editor.has_database());
    EXPECT_TRUE(editor.rows().empty());
    // Row 0 does not exist here; selecting it gives no lines instead of reaching past the empty
    // list.
    EXPECT_EQ(editor.select_row(0, std::nullopt), std::vector<std::string>{});
    EXPECT_FALSE(editor.row_actions_enabled());
    // Without a database nullopt only means that there is no notice to show, not that a profile
    // was stored.
    EXPECT_EQ(editor.add({"A", "1", "1", "NONE", "NONE"}), std::nullopt);
    EXPECT_EQ(editor.remove_current(), std::nullopt);
    EXPECT_TRUE(editor.export_to(home + "/x").error);
    // The export is refused before a file is created, so no empty file is left that could pass for
    // an export.
    EXPECT_FALSE(fs::exists(home + "/x.orv"));
    EXPECT_TRUE(editor.import_from(home + "/x.orv").error);
}

TEST_F(Equipment, TelescopeSelectorPreselectsTheActiveProfileWhateverItsCase) {
    Orv_Database db(database_equipment);
    // With no profiles nothing can be preselected, and the choice cannot be confirmed.
    auto empty = fill_telescope_choice(db);
    EXPECT_TRUE(empty.names.empty());
    EXPECT_FALSE(empty.use_enabled());

    db.add_equipment_profile("Refractor", "480", "80", "NONE", "NONE");
    db.add_equipment_profile("Newton", "1000", "200", "NONE", "NONE");
    // Differs from the stored "Newton" in case only; an exact comparison would leave nothing
    // selected.
    db.set_active_equipment("newTON");
    const auto choice = fill_telescope_choice(db);
    ASSERT_TRUE(choice.selected);
    // selected is an index into names and may be absent, which is why it is asserted before use.
    EXPECT_EQ(choice.names[*choice.selected], "Newton");
    EXPECT_TRUE(choice.use_enabled());

    // The name passed in decides, not the active profile, which is still Newton.
    const auto outcome = confirm_telescope(db, "Refractor");
    ASSERT_TRUE(outcome.chosen);
    EXPECT_TRUE(outcome.ends_dialog);
    EXPECT_EQ(outcome.chosen->name, "Refractor");
    // Checked first because std::stod throws on an empty string. Comparing as numbers keeps the
    // test independent of how the database formats 480.
    EXPECT_FALSE(outcome.chosen->focal_length.empty());
    EXPECT_EQ(std::stod(outcome.chosen->focal_length), 480);
    EXPECT_EQ(std::stod(outcome.chosen->aperture), 80);

    // A name with no profile behind it: the box, and the dialog stays open.
    const auto missing = confirm_telescope(db, "Gone");
    EXPECT_FALSE(missing.chosen);
    // chosen and failure exclude each other here: a failed lookup brings a notice and no profile,
    // so a caller must test chosen before using it.
    ASSERT_TRUE(missing.failure);
    EXPECT_FALSE(missing.ends_dialog);
    EXPECT_EQ(missing.failure->title, "Database Error");
}
