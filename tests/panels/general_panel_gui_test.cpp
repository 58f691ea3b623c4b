// The general panel under Xvfb: "Equipment" runs the equipment dialog and then the Telescope
// Selector; a confirmed telescope reaches the FITS keywords and the connected camera, a
// cancelled selector changes nothing.
#include "../app/widgets/gui_test_support.h"
#include "../camera/fake_camera.h"

#include "app/advanced_config.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/orv_events.h"
#include "astro/orv_database.h"
#include "dialogs/astro/ui_equipment_profile.h"
#include "dialogs/astro/ui_equipment_selector.h"
#include "app/capture_state.h"
#include "dialogs/astro/ui_geographical_location.h"
#include "output/fits_processor.h"
#include "panels/controls_general.h"
#include "panels/geo_chrono_handler.h"

#include <fitsio.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>

#include <wx/choice.h>
#include <wx/textctrl.h>

#include <wx/timer.h>

#include <utility>
#include <vector>

using Orv_Test::Frame_Fixture;
using window_test::when_modal;

namespace {

// Clicks through the equipment and site dialogs of the general panel and checks what reaches the
// settings, the camera and the site record. The fixture owns the settings and the camera; the
// panel gets addresses, among them that of the camera slot, so a test can swap the camera between
// clicks. Answers to modal dialogs are registered before the click that opens them, because a
// modal dialog blocks until it is ended. The site test goes further: it writes a small FITS frame
// with the changed settings and reads the keywords back from disk.
class Scope_Camera : public Orvantel::Testing::Fake_Camera {
public:
    // Keeps a list instead of the last pair, so a test can count the sends and notice one that
    // should not have happened.
    void set_telescope_info(int32_t focal_length, int32_t aperture) override
    {
        given.emplace_back(focal_length, aperture);
    }
    std::vector<std::pair<int, int>> given;
};

class General_Panel : public Frame_Fixture {
protected:
    void SetUp() override
    {
        Frame_Fixture::SetUp();
        if (!frame)
            return;
        // A wxWidgets handler that does not call Skip() ends the event, so what is queued under
        // these two ids stops here.
        frame->Bind(EVT_ORV_QZ, [](Orv_QZ_Event&) {}, 55000020);
        frame->Bind(EVT_ORV_QZ, [](Orv_QZ_Event&) {}, 55000025);
        // The seeds differ from the values of the profiles the tests add, so a keyword that was
        // overwritten can be told from one left alone.
        auto& keywords = settings.fits_metadata.keyword_values;
        keywords[6] = "Old Refractor";
        keywords[7] = "480";
        keywords[8] = "80";
        // The camera goes in as the address of the slot, so setting camera_slot to null later is
        // seen by this same panel. The parent frame deletes its child windows; do not delete the
        // panel here.
        panel = new Controls_General(frame, &camera_slot, &settings, &config, nullptr, &mount_slot);
        frame->Show();
        window_test::pump();
    }
    // "Equipment", with the profiles dialog closed by OK and the selector answered by `answer`.
    void equipment(std::function<void(UI_EquipmentSelector*)> answer)
    {
        // Captured by value because the selector's answer is registered later, from inside the
        // first dialog's loop.
        when_modal<UI_Equipment_Profile>([answer](UI_Equipment_Profile* d) {
            // The selector opens only once this dialog's loop has ended: looked for on a timer,
            // so that nothing queued keeps that loop busy meanwhile.
            when_modal<UI_EquipmentSelector>(answer);
            // Ids are local to a dialog: 10000 is OK here but Cancel in the selector.
            wxCommandEvent ok(wxEVT_BUTTON, 10000);
            ok.SetEventObject(d);
            d->GetEventHandler()->ProcessEvent(ok);
        });
        window_test::click(panel->equipment());
        window_test::pump();
    }
    static void press(wxDialog* d, int id)
    {
        window_test::click(d->FindWindow(id));
    }
    std::vector<std::string> telescope_keywords()
    {
        auto& k = settings.fits_metadata.keyword_values;
        return {k[6], k[7], k[8]};
    }

    Orvantel::Advanced_Config config;
    Orvantel::Main_Settings settings;
    Scope_Camera camera;
    Orvantel::Cam_Processor* camera_slot = &camera;
    Orvantel_Device::Device_Mount* mount_slot = nullptr;
    Controls_General* panel = nullptr;
    // Has to stay above scoped: members are initialised in declaration order, and scoped is built
    // from this pointer.
    std::shared_ptr<Orvantel::Scripted_Message_Service> boxes = std::make_shared<Orvantel::Scripted_Message_Service>();
    Orvantel::Scoped_Message_Service scoped{boxes};
};

} // namespace

TEST_F(General_Panel, ACancelledSelectorLeavesTheKeywordsAndTheCameraAlone)
{
    {
        // The inner block ends this database object before the dialogs look up the profiles.
        Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_equipment);
        db.add_equipment_profile("Newton 200", "1000", "200", "0", "0");
    }
    equipment([](UI_EquipmentSelector* d) { press(d, 10000); });   // Cancel
    EXPECT_EQ(telescope_keywords(), (std::vector<std::string>{"Old Refractor", "480", "80"}));
    EXPECT_TRUE(camera.given.empty()) << "no 500 / 80 sent for a cancelled choice";
}

TEST_F(General_Panel, AConfirmedTelescopeReachesTheKeywordsAndTheCamera)
{
    {
        Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_equipment);
        // The fraction shows the two paths apart: the keyword keeps "1000.5" while the camera,
        // which takes integers, gets 1000. The aperture "203" comes out as "203.0" in the keyword
        // and 203 at the camera.
        db.add_equipment_profile("Newton 203", "1000.5", "203", "0", "0");
        db.add_equipment_profile("Spotting", "none", "50", "0", "0");
    }
    const auto use = [](const char* name) {
        return [name](UI_EquipmentSelector* d) {
            d->telescope_choice()->SetStringSelection(name);
            press(d, 10001);   // Use Telescope
        };
    };
    equipment(use("Newton 203"));
    EXPECT_EQ(telescope_keywords(), (std::vector<std::string>{"Newton 203", "1000.5", "203.0"}));
    EXPECT_EQ(settings.fits_metadata.auto_keyword_values[6], "Newton 203");
    // Asserted, not just expected, because indexing an empty vector on the next line would be
    // undefined.
    ASSERT_EQ(camera.given.size(), 1u);
    EXPECT_EQ(camera.given[0], std::make_pair(1000, 203));

    // A focal length that does not read as a number: both values fall back.
    equipment(use("Spotting"));
    ASSERT_EQ(camera.given.size(), 2u);
    // The row's aperture of 50 is readable, so getting 80 shows that one unreadable value discards
    // the pair.
    EXPECT_EQ(camera.given[1], std::make_pair(500, 80));

    // Without a camera only the keywords change.
    camera_slot = nullptr;
    equipment(use("Newton 203"));
    EXPECT_EQ(telescope_keywords()[0], "Newton 203");
    // Still the two sends from before: the third run added none.
    EXPECT_EQ(camera.given.size(), 2u);
}

// OBSERVER, SITELAT and SITELONG of a FITS frame written now with the settings.
std::map<std::string, std::string> site_keywords(Orvantel::Main_Settings& settings)
{
    const std::string folder = std::filesystem::path(std::getenv("HOME")) / "site_frames";
    std::filesystem::create_directories(folder);
    settings.Filename_Parameters.path = folder;
    settings.Filename_Parameters.prefix = "M42";
    settings.Filename_Parameters.extension = ".fits";
    settings.Capture_Parameters.timestamp_toggle = false;
    settings.Fits_Metadata.auto_populate = true;
    Orvantel::Capture_State state;
    std::array<int32_t, 88 * 3> ranges{};
    std::string error;
    std::string path;
    {
        // The writer lives only in this block, so it is destroyed before the file is opened for
        // reading; the path is copied out first.
        Orvantel::FITS_Processor fits(settings, state, ranges.data(), 8, 8, 1, 8, &error);
        // 64 bytes are 8 by 8 pixels at one byte each.
        std::vector<uint8_t> frame(64, 40);
        // A failure comes back under the key "error" alone, so a caller's operator[] yields an
        // empty text and at() throws; either way the test fails.
        if (!fits.write_frame_8bit(frame.data()))
            return {{"error", error}};
        path = fits.current_path();
    }
    std::map<std::string, std::string> out;
    fitsfile* f = nullptr;
    int status = 0;
    if (fits_open_file(&f, path.c_str(), READONLY, &status) != 0)
        return {{"error", "cannot open " + path}};
    for (const char* key : {"OBSERVER", "SITELAT", "SITELONG"}) {
        char value[FLEN_VALUE] = "";
        // Fresh for each key: CFITSIO calls do nothing when entered with a non-zero status, so one
        // missing keyword would otherwise make the later ones look absent too.
        int key_status = 0;
        fits_read_key(f, TSTRING, key, value, nullptr, &key_status);
        out[key] = key_status == 0 ? value : "<absent>";
    }
    fits_close_file(f, &status);
    return out;
}

TEST_F(General_Panel, ASiteChosenInSiteLocationReachesTheNextFrame)
{
    Orvantel_ADV::Observer_Site site;
    GeoChronoHandler handler(&site, frame);
    handler.set_location(config, settings);   // no site profile yet
    // The fixture's panel was built with a null handler, so this test needs a second one. The site
    // button is then looked up inside with_site, not in the frame, where both panels live.
    auto* with_site = new Controls_General(frame, &camera_slot, &settings, &config, &handler, &mount_slot);
    EXPECT_EQ(site_keywords(settings)["OBSERVER"], "Not Set");

    when_modal<UI_GeographicalLocation>([](UI_GeographicalLocation* d) {
        press(d, 1004);   // Add Profile
        d->name_field()->ChangeValue("Siding Spring");
        press(d, 1007);   // Apply
        // The first six are latitude and longitude in degrees, minutes and seconds: -31, 16, 24
        // must end up as "-31 16 24.00", and 149, 3, 52 as "149 03 52.00", with the minutes
        // padded.
        const char* values[] = {"-31", "16", "24", "149", "3", "52", "1165"};
        for (int i = 0; i < 7; ++i)
            d->field(i)->ChangeValue(values[i]);
        if (d->north_south()->GetStringSelection() != "S")
            d->north_south()->SetStringSelection("S");
        press(d, 1002);   // Set Location
    });
    window_test::click(with_site->FindWindow(Controls_General::id_site));
    window_test::pump();
    // Stops here if the dialog did not set the site, since the frame's keywords would then say
    // nothing about the hand-over.
    ASSERT_TRUE(site.set);
    ASSERT_EQ(site.profile_name, "Siding Spring");

    // No restart: the very next frame names the site.
    const auto keys = site_keywords(settings);
    EXPECT_EQ(keys.at("OBSERVER"), "Siding Spring");
    EXPECT_EQ(keys.at("SITELAT"), "-31 16 24.00");
    EXPECT_EQ(keys.at("SITELONG"), "149 03 52.00");
    // The database outlives the test, so the row added through the dialog is removed again.
    Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_location);
    db.delete_location("Siding Spring");
}

ORV_GUI_TEST_MAIN()
