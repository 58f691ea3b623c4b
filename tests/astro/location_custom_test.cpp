// The decisions of the location and custom-object dialogs, over real store files in a
// private HOME: fields of a site, hemisphere signs, refusals, the profile list with the
// active-site entry, and custom coordinates that must parse before anything is stored.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <sqlite3.h>

#include "temp_folder.h"
#include "astro/catalogue_builder.h"
#include "astro/custom_object.h"
#include "astro/location_logic.h"
#include "astro/object_search.h"
#include "astro/orv_database.h"

using namespace Orvantel_ADV;
namespace fs = std::filesystem;

namespace {

// Gives each test an empty HOME of its own, so the stores it opens start without sites or custom
// objects and the user's real files stay untouched. An Orv_Database must be opened only after
// SetUp has switched HOME.
class Stores : public ::testing::Test {
protected:
    void SetUp() override {
        // getenv returns null when HOME is unset, and a std::string must not be built from null.
        old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
        home = Orvantel::Testing::make_temp_folder("orv-location");
        setenv("HOME", home.c_str(), 1);
    }
    void TearDown() override {
        // The catalogue folder is static and outlasts the test, so it is reset here; otherwise a
        // later test would still look in the folder removed below.
        Orv_Database::set_catalogue_folder("");
        setenv("HOME", old_home.c_str(), 1);
        fs::remove_all(home);
    }
    std::string active_site(Orv_Database& db) {
        // The start value tells a read that left the name alone from one that wrote an empty name.
        // The delete test relies on this when it expects "".
        std::string name = "<none>";
        db.get_active_location_name(name);
        return name;
    }
    std::string home, old_home;
};

// Builds the texts as a user would type them. A southern or western sign sits in the degrees text,
// and units is 0 for metres or 1 for feet.
Site_Fields fields(std::string lat_d, std::string lat_m, std::string lat_s, std::string lon_d, std::string lon_m,
                   std::string lon_s, std::string elevation = "10", int units = 0) {
    return {lat_d, lat_m, lat_s, lon_d, lon_m, lon_s, elevation, units};
}

// Gives "" when the variant holds accepted values, so comparing with "" tells acceptance from
// refusal.
std::string notice_text(const std::variant<Location_Notice, Site_Values>& v) {
    return std::holds_alternative<Location_Notice>(v) ? std::get<Location_Notice>(v).text : "";
}

}  // namespace

TEST(Location, CoordinatesSplitIntoFieldsWithTheirHemisphere) {
    const auto shown = show_coordinates(-0.5, 51.476852, 46, 0);
    // At -0.5 the whole degrees are zero, and an integer zero has no sign. The text "-0" keeps the
    // south, and 0.5 x 60 gives the 30 minutes.
    EXPECT_EQ(shown.fields.latitude_degrees, "-0");
    EXPECT_EQ(shown.fields.latitude_minutes, "30");
    EXPECT_EQ(shown.fields.latitude_seconds, "00.00");
    EXPECT_EQ(shown.fields.longitude_degrees, "51");
    EXPECT_EQ(shown.fields.elevation, "46");
    EXPECT_TRUE(shown.south);
    EXPECT_FALSE(shown.west);
    // -0.0005 degrees is 1.8 seconds of arc, so degrees and minutes are both zero and west can
    // come only from the sign of the value.
    EXPECT_TRUE(show_coordinates(10, -0.0005, 0, 0).west);
}

// The sign in the degrees text and the hemisphere choice mirror each other: on_degrees_typed reads
// the sign out of the text, on_hemisphere_chosen writes it back in.
TEST(Location, DegreesFieldsCarryTheHemisphere) {
    EXPECT_EQ(on_degrees_typed("-").negative, true);
    EXPECT_EQ(on_degrees_typed("-").text, "-");
    EXPECT_EQ(on_degrees_typed("51").negative, false);
    EXPECT_EQ(on_degrees_typed("51-").text, "51");  // a "-" after digits goes at once
    EXPECT_EQ(on_degrees_typed("-5-").text, "-5");
    // Empty text says nothing about the hemisphere, so there is no value at all, which differs
    // from the false that "51" gives.
    EXPECT_FALSE(on_degrees_typed("").negative.has_value());
    EXPECT_EQ(on_hemisphere_chosen("-12", false), "12");
    EXPECT_EQ(on_hemisphere_chosen("12", true), "-12");
    // With no digits yet, a lone "-" holds the choice; on_degrees_typed reads that same "-" as
    // negative, so the two agree.
    EXPECT_EQ(on_hemisphere_chosen("", true), "-");
    EXPECT_EQ(on_hemisphere_chosen("12", false), "12");
}

TEST(Location, RefusalsBeforeStoringOrSendingToTheMount) {
    // 1.8 / 3600 = 0.0005, made negative by the "-0" alone. Turning the degrees into an integer
    // first would lose the sign and put the site east of Greenwich.
    const auto longitude_west = site_to_store(fields("0", "0", "0", "-0", "0", "1.8"));
    ASSERT_TRUE(std::holds_alternative<Site_Values>(longitude_west));
    EXPECT_NEAR(std::get<Site_Values>(longitude_west).longitude, -0.0005, 1e-12);

    EXPECT_EQ(notice_text(site_to_store(fields("51", "0", "", "0", "0", "0"))), "All fields must be populated.");
    EXPECT_EQ(notice_text(site_to_store(fields("91", "0", "0", "0", "0", "0"))),
              "Latitude is out of range. Check your latitude coordinate and try again.");
    // The latitude is in range here, so the longitude text cannot be hidden by a latitude refusal.
    EXPECT_EQ(notice_text(site_to_store(fields("10", "0", "0", "181", "0", "0"))),
              "Longitude is out of range. Check your longitude coordinate and try again.");
    // Minutes have no range of their own: 89 degrees and 90 minutes is past the pole.
    EXPECT_NE(notice_text(site_to_store(fields("89", "90", "0", "0", "0", "0"))), "");

    const std::string mount_refusal =
        "Invalid entry. Your Latitide and/or Longitude value is out of range.\n\nCheck your latitude and longitude "
        "values and try again.";
    // On the way to the mount a blank field gets the wording about range, not the "All fields must
    // be populated." of site_to_store.
    EXPECT_EQ(notice_text(site_for_mount(fields("", "0", "0", "0", "0", "0"))), mount_refusal);
    // 328 feet x 0.3048 = 99.97, so the mount value is 100 whole metres although the field was
    // typed in feet.
    const auto feet = site_for_mount(fields("51", "0", "0", "0", "0", "0", "328", 1));
    ASSERT_TRUE(std::holds_alternative<Site_Values>(feet));
    EXPECT_EQ(std::get<Site_Values>(feet).elevation, 100);
}

// The first argument is the mount's elevation in metres, the last the selected unit. The record is
// consulted when the mount reports -1000, and its own 328 feet are then converted if metres are
// selected.
TEST(Location, MountElevationIsShownInTheSelectedUnit) {
    Observer_Site record;
    record.elevation = 328;
    record.units = 1;
    EXPECT_EQ(mount_elevation_shown(100, record, 0), 100);
    EXPECT_EQ(mount_elevation_shown(100, record, 1), 328);
    EXPECT_EQ(mount_elevation_shown(-1000, record, 1), 328);  // none from the mount: the record's
    EXPECT_EQ(mount_elevation_shown(-1000, record, 0), 100);
}

TEST_F(Stores, FirstUseCloseStoresTheDefaultSite) {
    Orv_Database db(database_location);
    Observer_Site record;
    // The book writes its results into this record, so the record must outlive the book and the
    // checks below read it directly.
    Location_Book book(&db, record);
    // False here means that no site was found; the next steps show that closing in this state
    // falls back to the default site.
    EXPECT_FALSE(book.init());
    EXPECT_FALSE(book.profile_controls_enabled());
    const auto warning = book.close();
    ASSERT_TRUE(warning);
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    EXPECT_EQ(warning->text.rfind("WARNING: The geographical coordinates are not set.", 0), 0u);
    EXPECT_TRUE(record.set);
    EXPECT_EQ(record.profile_name, "Royal Observatory Greenwich");
    EXPECT_DOUBLE_EQ(record.latitude, 51.476852);
    EXPECT_EQ(active_site(db), "Royal Observatory Greenwich");
    double lat = 0, lon = 0;
    int elevation = 0, units = -1, found = 0;
    db.get_location("Royal Observatory Greenwich", lat, lon, elevation, units, found);
    EXPECT_DOUBLE_EQ(lon, -0.0005);
    EXPECT_EQ(elevation, 46);
}

// A site typed to the hundredth of a second of arc is stored and read back (as after a
// restart) showing exactly what was typed, on both hemispheres.
TEST_F(Stores, SitesComeBackToTheHundredthOfASecondOfArc) {
    // The cases cover a sign held by "-0", the smallest step of 0.01 seconds, and 59.99 seconds,
    // which must not roll over to 60. That step is about 0.0000028 degrees, so six significant
    // digits in the store would lose it. The results are compared as text, so minutes and seconds
    // are typed with two digits before the point, as show_coordinates prints them.
    const Site_Fields typed[] = {
        fields("-33", "52", "04.00", "151", "12", "36.00"),
        fields("51", "28", "36.67", "-0", "00", "05.31"),
        fields("-0", "00", "00.01", "-179", "59", "59.99"),
        fields("89", "59", "59.99", "0", "00", "00.01"),
        fields("12", "07", "33.45", "-71", "31", "17.89"),
    };
    int round = 0;
    for (const Site_Fields& f : typed) {
        // The loop body is the same for each site, so the trace names the site in a failure
        // message.
        SCOPED_TRACE(f.latitude_degrees + " " + f.latitude_seconds + " / " + f.longitude_degrees + " " +
                     f.longitude_seconds);
        const auto stored = site_to_store(f);
        // This must come before std::get, which throws when the variant holds the notice instead
        // of the values.
        ASSERT_TRUE(std::holds_alternative<Site_Values>(stored)) << notice_text(stored);
        const Site_Values& site = std::get<Site_Values>(stored);
        // A name per round keeps a site from being read back out of an earlier round's row.
        const std::string name = "Site " + std::to_string(round++);
        { Orv_Database(database_location).save_location(name, site.latitude, site.longitude, 10, 0); }
        double lat = 0, lon = 0;
        int elevation = 0, units = 0, found = 0;
        // The object that wrote the row is already destroyed, so this new one has to take the
        // values from the file.
        Orv_Database(database_location).get_location(name, lat, lon, elevation, units, found);
        const Shown_Site shown = show_coordinates(lat, lon, elevation, units);
        EXPECT_EQ(shown.fields.latitude_degrees, f.latitude_degrees);
        EXPECT_EQ(shown.fields.latitude_minutes, f.latitude_minutes);
        EXPECT_EQ(shown.fields.latitude_seconds, f.latitude_seconds);
        EXPECT_EQ(shown.fields.longitude_degrees, f.longitude_degrees);
        EXPECT_EQ(shown.fields.longitude_minutes, f.longitude_minutes);
        EXPECT_EQ(shown.fields.longitude_seconds, f.longitude_seconds);
    }
}

TEST_F(Stores, AddedNameIsStoredBySetLocation) {
    Orv_Database db(database_location);
    Observer_Site record;
    Location_Book book(&db, record);
    book.init();
    book.begin_add();
    EXPECT_EQ(book.apply_name("")->text, "You must specify a name for this geographical location profile.");
    // A refused name leaves the adding mode on, so another name can be tried without a second
    // begin_add.
    EXPECT_EQ(book.mode(), Location_Book::Mode::adding);
    ASSERT_EQ(book.apply_name("Back garden"), std::nullopt);
    EXPECT_TRUE(book.profile_controls_enabled());
    std::vector<std::string> stored;
    db.list_location_names(stored);
    EXPECT_TRUE(stored.empty());  // only in the choice until "Set Location"

    book.begin_add();
    // "Back garden" is not in the store yet, so the check for duplicates must look at the choice
    // in memory.
    EXPECT_EQ(book.apply_name("Back garden")->text, "The name entered already exists, please select a different name.");
    // Cancelling ends the second attempt but keeps the first name selected; set_location below
    // stores under it.
    book.cancel_edit();

    // The minutes follow the sign of the degrees: 52 + 30/60 = 52.5, and -(1 + 15/60) = -1.25, not
    // -0.75.
    EXPECT_EQ(book.set_location(fields("52", "30", "0", "-1", "15", "0", "30", 1)), std::nullopt);
    EXPECT_TRUE(record.set);
    EXPECT_EQ(record.profile_name, "Back garden");
    EXPECT_DOUBLE_EQ(record.latitude, 52.5);
    EXPECT_DOUBLE_EQ(record.longitude, -1.25);
    EXPECT_EQ(record.units, 1);
    EXPECT_EQ(active_site(db), "Back garden");

    // Choosing the stored profile also brings back its unit.
    Location_Book again(&db, record);
    // A second book over the same store answers true, since a stored and active site now exists.
    ASSERT_TRUE(again.init());
    const auto shown = again.choose(0);
    EXPECT_EQ(shown.fields.units, 1);
    EXPECT_TRUE(shown.west);
}

// A profile name lives in three places, the choice, the record and the active entry of the store,
// and renaming or deleting has to keep them in step.
TEST_F(Stores, RenameAndDeleteKeepTheActiveSiteValid) {
    Orv_Database db(database_location);
    db.save_location("Home", 50, 1, 10, 0);
    db.save_location("Dark site", 45, 2, 900, 0);
    // The active entry must be set before init, which takes its starting selection from what is
    // already there.
    db.set_active_location("Home");
    Observer_Site record;
    record.profile_name = "Home";
    Location_Book book(&db, record);
    ASSERT_TRUE(book.init());
    // Looks the position up afresh each time, because names change during the test. names() is
    // called twice, so it must hand out a reference to one container or the iterators would not
    // belong together. A missing name gives names().size(), which is not a valid index.
    auto index_of = [&](const std::string& n) {
        return size_t(std::find(book.names().begin(), book.names().end(), n) - book.names().begin());
    };
    EXPECT_EQ(book.selected(), index_of("Home"));

    // Renaming another profile touches neither the record nor the active entry.
    book.choose(index_of("Dark site"));
    book.begin_rename();
    ASSERT_EQ(book.apply_name("Observatory"), std::nullopt);
    EXPECT_EQ(record.profile_name, "Home");
    EXPECT_EQ(active_site(db), "Home");
    // Renaming the profile in use carries both along.
    book.choose(index_of("Home"));
    book.begin_rename();
    ASSERT_EQ(book.apply_name("House"), std::nullopt);
    EXPECT_EQ(record.profile_name, "House");
    EXPECT_EQ(active_site(db), "House");
    EXPECT_EQ(book.names()[index_of("House")], "House");  // same place in the choice
    EXPECT_EQ(book.names().size(), 2u);

    // Deleting asks first; "No" keeps everything.
    std::string asked;
    // Both "No" and a finished deletion return nullopt, so the outcome has to be read from the
    // names and the store.
    EXPECT_EQ(book.delete_selected([&](const std::string& n) { asked = n; return false; }), std::nullopt);
    EXPECT_EQ(asked, "House");
    EXPECT_EQ(book.names().size(), 2u);
    EXPECT_EQ(book.delete_selected([](const std::string&) { return true; }), std::nullopt);
    EXPECT_FALSE(book.selected());
    EXPECT_EQ(active_site(db), "");  // no entry naming a site that is gone
    std::vector<std::string> stored;
    db.list_location_names(stored);
    // This also proves that the earlier rename reached the store, as "Dark site" is no longer
    // there.
    EXPECT_EQ(stored, std::vector<std::string>{"Observatory"});
    EXPECT_TRUE(book.close());  // nothing selected: the default site
}

// A null store is a permitted state: names can still be added to the choice in memory, but
// set_location refuses and leaves the record unset.
TEST_F(Stores, NoStoreMeansNothingIsReadOrWritten) {
    Observer_Site record;
    Location_Book book(nullptr, record);
    EXPECT_FALSE(book.init());
    book.begin_add();
    ASSERT_EQ(book.apply_name("X"), std::nullopt);
    const auto refused = book.set_location(fields("1", "0", "0", "1", "0", "0"));
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->text.find("not open"), std::string::npos);
    EXPECT_FALSE(record.set);
}

TEST(CustomCoordinates, PartsAndConversions) {
    const auto c = parse_custom_coordinates("05:35:17.3", "-05:23:28");
    EXPECT_EQ(c.shown_ra, "05h 35m 17.3s");
    EXPECT_EQ(c.shown_dec, "-05\u00b0 23m 28s");
    // Right ascension is in hours, and one hour is 15 degrees: (5 + 35/60 + 17.3/3600) x 15 =
    // 83.8221.
    EXPECT_NEAR(c.ra_degrees, 83.8221, 1e-4);
    EXPECT_NEAR(c.dec_degrees, -5.39111, 1e-5);
    // Repeated colons count as one separator, so the empty parts between them are dropped before
    // the parts are counted.
    const auto doubled = parse_custom_coordinates("12::30::15.5", "+10:00:00");
    EXPECT_NEAR(doubled.ra_degrees, (12 + 30 / 60.0 + 15.5 / 3600) * 15, 1e-9);
    EXPECT_DOUBLE_EQ(doubled.dec_degrees, 10);
    // The sign has to be taken from the text, since "-0" as a number compares equal to zero.
    EXPECT_DOUBLE_EQ(parse_custom_coordinates("1:0:0", "-0:30:00").dec_degrees, -0.5);
    // The edges of the ranges are in them.
    EXPECT_DOUBLE_EQ(parse_custom_coordinates("24:00:00", "-90:00:00").ra_degrees, 360);
    EXPECT_DOUBLE_EQ(parse_custom_coordinates("0:0:0", "+90:00:00").dec_degrees, 90);
    EXPECT_NEAR(parse_custom_coordinates("23:59:59.99", "89:59:59.9").dec_degrees, 90, 1e-4);

    struct Bad {
        const char* ra;
        const char* dec;
        const char* says;
    };
    // The rows also pin the order of checks: "99:99:99" is blamed on its minutes, so the parts are
    // tested before the total. "24:00:01" has valid parts and fails on the total. "nan" and
    // "1e300" would pass a plain strtod and must be refused, and "-0:30:00" shows that the sign is
    // looked for in the text.
    const Bad bad[] = {
        {"12:30", "10:0:0", "right ascension \"12:30\" needs three parts"},
        {"12:30:00:15", "10:0:0", "right ascension \"12:30:00:15\" needs three parts, HH:MM:SS (it has 4)"},
        {"1:0:0", "10:20:30:40", "declination \"10:20:30:40\" needs three parts"},
        {"1.2.3:0:0", "10:0:0", "\"1.2.3\" is not a number"},
        {"1:0:0", "10:1.2.3:0", "declination \"10:1.2.3:0\" is not valid"},
        {"1:0:0", "10:0:nan", "\"nan\" is not a number"},
        {"1e300:0:0", "10:0:0", "\"1e300\" is not a number"},
        {"25:00:00", "10:0:0", "right ascension \"25:00:00\" is out of range: it must be from 0 to 24 hours"},
        {"24:00:01", "10:0:0", "right ascension \"24:00:01\" is out of range: it must be from 0 to 24 hours"},
        {"99:99:99", "10:0:0", "right ascension \"99:99:99\" is out of range: the minutes must be from 0 to below 60"},
        {"-1:00:00", "10:0:0", "right ascension \"-1:00:00\" is not valid: a right ascension carries no sign"},
        {"+12:30:00", "10:0:0", "right ascension \"+12:30:00\" is not valid: a right ascension carries no sign"},
        {"-0:30:00", "10:0:0", "carries no sign"},
        {"12:60:00", "10:0:0", "the minutes must be from 0 to below 60"},
        {"12:00:60", "10:0:0", "the seconds must be from 0 to below 60"},
        {"12:-5:00", "10:0:0", "the minutes must be from 0 to below 60"},
        {"1:0:0", "95:00:00", "declination \"95:00:00\" is out of range: it must be from -90 to +90 degrees"},
        {"1:0:0", "200:0:0", "declination \"200:0:0\" is out of range"},
        {"1:0:0", "-90:00:01", "declination \"-90:00:01\" is out of range"},
        {"1:0:0", "-10:75:0", "declination \"-10:75:0\" is out of range: the minutes must be from 0 to below 60"},
        {"1:0:0", "10:0:-1", "the seconds must be from 0 to below 60"},
    };
    for (const auto& b : bad) {
        try {
            parse_custom_coordinates(b.ra, b.dec);
            // Reached only when nothing was thrown. ADD_FAILURE does not end the test, so the
            // remaining rows still run.
            ADD_FAILURE() << b.ra << " " << b.dec << " accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << e.what();
        }
    }
}

TEST_F(Stores, CustomObjectIsStoredOnlyWhenValidAndConfirmed) {
    const std::string fixture = std::string(ORV_TEST_SOURCE_DIR) + "/astro/fixture/";
    fs::create_directories(home + "/db");
    // The folder must be set and the catalogue built in it before the database below is opened.
    Orv_Database::set_catalogue_folder(home + "/db");
    build_catalogue({fixture + "objects.csv", fixture + "constellations.csv", fixture + "hd_stars.csv",
                     fixture + "hip_stars.csv"},
                    home + "/db/OrvObjects-v1.5.db");
    Orv_Database db(database_object_catalogue);
    auto count = [&] {
        std::vector<std::string> rows;
        // find_object returns one flat list with five texts for each object, hence the division.
        db.find_object("CUSTOM*", rows);
        return rows.size() / 5;
    };
    // The valid starting point that each case below spoils in one field. The identifier has blanks
    // and small letters, and the apostrophe in the name would end an SQL literal if pasted in
    // unescaped.
    const Custom_Object_Fields filled{"my obj 1", "Bob's nebula", "9.5", "Nebula", "05:35:17.3", "-05:23:28"};

    struct Refusal {
        Custom_Object_Fields fields;
        std::string title, text;
    };
    // Works on a copy, so a change made for one case does not leak into the next.
    auto with = [&](auto change) {
        Custom_Object_Fields f = filled;
        change(f);
        return f;
    };
    const Refusal refusals[] = {
        {with([](auto& f) { f.type.clear(); }), "Information", "You must populate all fields."},
        {with([](auto& f) { f.right_ascension = "0535"; }), "Information",
         "RA must be entered by using the following notation.\n\nHH:MM:SS"},
        {with([](auto& f) { f.declination = "-05"; }), "Information",
         "DEC must be entered by using the following notation.\n\nDD:MM:SS"},
    };
    int asked = 0;
    // Always agrees, so a refusal that slipped through would be stored and show up in both asked
    // and count().
    auto yes = [&](const std::string&) { ++asked; return true; };
    for (const auto& r : refusals) {
        Custom_Object_Fields f = r.fields;
        const auto notice = add_custom_object(db, f, yes);
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->title, r.title);
        EXPECT_EQ(notice->text, r.text);
    }
    {
        // A magnitude is a number: the field is named, nothing is asked or stored.
        Custom_Object_Fields f = with([](auto& x) { x.magnitude = "bright"; });
        const auto notice = add_custom_object(db, f, yes);
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->title, "Error");
        EXPECT_EQ(notice->text, "The magnitude \"bright\" is not a number.");
    }
    // These contain colons, so they get past the notation hint given to "0535" and fail in the
    // parsing, whose message comes back under the title "Error".
    for (const char* ra : {"12:30", "1.2.3:00:00", "25:00:00", "12:00:00:00"}) {
        Custom_Object_Fields f = with([&](auto& x) { x.right_ascension = ra; });
        const auto notice = add_custom_object(db, f, yes);
        ASSERT_TRUE(notice) << ra;
        EXPECT_EQ(notice->title, "Error");
        EXPECT_TRUE(notice->error);
        EXPECT_EQ(f.right_ascension, ra);  // fields kept
    }
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(count(), 0u);

    Custom_Object_Fields f = filled;
    std::string question;
    // Declining is not an error: no notice comes back, but the fields stay filled and nothing is
    // stored.
    EXPECT_EQ(add_custom_object(db, f, [&](const std::string& q) { question = q; return false; }), std::nullopt);
    EXPECT_EQ(question, "Add the following object to the database?\n\nObject: Bob's nebula\n\nRA = 05h 35m 17.3s\nDEC = "
                        "-05\u00b0 23m 28s\n\nOnce added, you can search on this object in the usual way.");
    EXPECT_EQ(f.identifier, "my obj 1");
    EXPECT_EQ(count(), 0u);

    EXPECT_EQ(add_custom_object(db, f, yes), std::nullopt);
    EXPECT_EQ(f.identifier, "");  // emptied for the next object
    std::vector<std::string> rows;
    // The stored identifier has lost its blanks and is in capitals: "my obj 1" is found as
    // "MYOBJ1".
    db.get_object_details("CUSTOM", "MYOBJ1", rows);
    ASSERT_GE(rows.size(), 6u);
    // Positions are kept as text in degrees with six significant digits, so 83.82208 becomes
    // "83.8221".
    EXPECT_EQ(rows[2], "83.8221");
    EXPECT_EQ(rows[3], "-5.39111");
    EXPECT_EQ(rows[4], "Nebula");

    // The successful call emptied the fields, so they are filled again; a refused duplicate must
    // leave them as typed.
    f = filled;
    const auto duplicate = add_custom_object(db, f, yes);
    ASSERT_TRUE(duplicate);
    EXPECT_EQ(duplicate->text, "Name already exists, please chose an different name.");
    EXPECT_EQ(f.identifier, "my obj 1");
}

namespace {

// Adds a catalogue built from the fixture files to the private HOME. The inherited TearDown resets
// the folder and removes the files.
class Catalogue : public Stores {
protected:
    void SetUp() override {
        // Must run first, because the paths below are built from the home it creates.
        Stores::SetUp();
        const std::string fixture = std::string(ORV_TEST_SOURCE_DIR) + "/astro/fixture/";
        fs::create_directories(home + "/db");
        Orv_Database::set_catalogue_folder(home + "/db");
        build_catalogue({fixture + "objects.csv", fixture + "constellations.csv", fixture + "hd_stars.csv",
                         fixture + "hip_stars.csv"},
                        home + "/db/OrvObjects-v1.5.db");
    }
    // A custom row written past the dialog's checks, as an older program version or a hand edit could.
    void raw_custom_row(const std::string& id, const std::string& ra, const std::string& dec) {
        sqlite3* db = nullptr;
        // sqlite3_open can create a missing file but not the table, so the custom store must exist
        // already. The test that calls this opens its Orv_Database beforehand.
        sqlite3_open((home + "/.Orvantel/OrvObjects-Custom.db").c_str(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO 'Orv-Objects-Custom' VALUES ('CUSTOM', ?, ?, ?, 'Star', 5, 'Odd')", -1, &st,
                           nullptr);
        // Parameters count from 1, and -1 takes the text up to its terminating zero. Binding as
        // text is what lets a position such as "abc" through.
        sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, ra.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, dec.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        // The statement must be finalized before the close, or sqlite3_close reports busy and
        // leaves the connection open.
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
};

}  // namespace

TEST_F(Catalogue, SearchListsCatalogueAndEmptiesOnNone) {
    Orv_Database db(database_object_catalogue);
    const Location_In_Use greenwich;
    const auto messier = run_object_search(db, "M*", true, greenwich);
    // An empty result would make the loop below pass without checking anything.
    ASSERT_FALSE(messier.rows.empty());
    for (const auto& r : messier.rows) EXPECT_EQ(r.catalogue, "Messier");
    EXPECT_EQ(messier.log, std::vector<std::string>{"Objects found: " + std::to_string(messier.rows.size())});
    // Blanks and small letters make no difference to the pattern: "m *" finds as many objects as
    // "M*".
    const auto spaced = run_object_search(db, "m *", true, greenwich);
    EXPECT_EQ(spaced.rows.size(), messier.rows.size());
    // Visible only: the filter never adds rows.
    EXPECT_LE(run_object_search(db, "M*", false, greenwich).rows.size(), messier.rows.size());

    const auto none = run_object_search(db, "NONE", true, greenwich);
    EXPECT_TRUE(none.clear_field);
    EXPECT_TRUE(none.rows.empty());
    EXPECT_EQ(none.log, std::vector<std::string>{"Objects found: 0"});
    EXPECT_EQ(run_object_search(db, "", true, greenwich).log, std::vector<std::string>{"Objects found: 0"});
}

TEST_F(Catalogue, ImpossiblePositionsAreRefused) {
    Orv_Database db(database_object_catalogue);
    const Location_In_Use site{"Home", 52, 0};
    // Each pair breaks a single limit: right ascension above 360, declination above 90, right
    // ascension below 0.
    for (const auto& [ra, dec] : std::vector<std::pair<double, double>>{{400, 10}, {10, 95}, {-1, 0}})
        EXPECT_FALSE(object_position_valid(ra, dec)) << ra << " " << dec;
    EXPECT_TRUE(object_position_valid(360, -90));

    raw_custom_row("FAR", "400", "10");
    bool invalid = false;
    EXPECT_FALSE(object_details(db, "CUSTOM", "FAR", site, 0, 0, invalid));
    EXPECT_TRUE(invalid);

    // invalid is still true from the call before, so the check below proves that a good position
    // sets it back to false.
    const auto m42 = object_details(db, "Messier", "M42", site, 0, 0, invalid);
    ASSERT_TRUE(m42);
    EXPECT_FALSE(invalid);
    EXPECT_EQ(m42->lines.at(0), "Catalogue         : Messier");
    EXPECT_EQ(m42->lines.at(3), "Constellation     : Ori ( Orion )");
    EXPECT_EQ(m42->identifier, "M42");
    EXPECT_EQ(m42->log.rfind("Object Selected: M42 ( ", 0), 0u);
    // An unknown object throws, unlike an impossible position, which returns no value and raises
    // the flag.
    EXPECT_THROW(object_details(db, "Messier", "M999", site, 0, 0, invalid), std::runtime_error);

    // Adelaide at 02:49 on 29 December 2026 (summer time): the night's rise, transit and set
    // (astropy: 18:07:12, 00:24:01, 06:40:50), not the set of the next dawn (06:36).
    const Location_In_Use adelaide{"Adelaide", -34.9285, 138.6007};
    // The last argument is a Julian date in universal time. 9.5 zone hours plus 1 summer hour put
    // 02:49 local at 16:19 on the previous day, and since Julian days begin at noon, 4 h 19 min
    // gives the fraction .179861.
    const auto night = object_details(db, "Messier", "M42", adelaide, 9.5, 1, invalid, 2461403.179861111);
    ASSERT_TRUE(night);
    // Returns what follows the label; "(none)" makes a missing line fail with a readable value.
    const auto line = [&](const std::string& lead) {
        for (const std::string& l : night->lines)
            if (l.rfind(lead, 0) == 0) return l.substr(lead.size());
        return std::string("(none)");
    };
    EXPECT_EQ(line("Rise Time         : "), "18:07");
    EXPECT_EQ(line("Transit Time      : "), "00:24");
    // 06:40:50 appears as 06:40, so the seconds are cut off, not rounded up to 06:41.
    EXPECT_EQ(line("Set Time          : "), "06:40");

    // A position text that is not a number stops the search with the store's line; earlier rows stay.
    raw_custom_row("BROKEN", "abc", "10");
    // The error is reported through the log here, so the caller gets a result and not an
    // exception.
    const auto broken = run_object_search(db, "CUSTOM*", true, site);
    ASSERT_FALSE(broken.log.empty());
    EXPECT_EQ(broken.log.front().rfind("Database Error: ", 0), 0u) << broken.log.front();
}

TEST(ObjectList, GotoNeedsThePrimarySite) {
    // No value means the goto may go ahead, which is the case when both names are the same.
    EXPECT_FALSE(goto_location_refusal("Home", "Home"));
    const auto refusal = goto_location_refusal("Dark site", "Home");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->rfind("Unable to goto this object.\n\n", 0), 0u);
}
