// The information dialogs under Xvfb: System Information against the libraries actually
// linked, About, Donate with its link opened through xdg-open, the System Log window, and the
// newer-release dialog of the version check with what a finished check tells the user.
#include "dialogs/info/ui_about_dialog.h"
#include "dialogs/info/ui_donation.h"
#include "dialogs/info/ui_log_window.h"
#include "dialogs/info/ui_system_information.h"
#include "dialogs/info/version_check.h"
#include "dialogs/info/open_link.h"

#include "app/message_service.h"
#include "app/version_info.h"
#include "app/widgets/gui_test_support.h"
#include "app/widgets/qz_controls.h"
#include "window_test/window_test.h"
#include "fake_browser.h"
#include "sdk/atik/atik_artemis_sdk.h"
#include "sdk/playerone/poa_camera_sdk.h"

#include <libusb-1.0/libusb.h>
#include <opencv2/core/utility.hpp>
#include <png.h>
#include <sqlite3.h>
#include <wx/checkbox.h>
#include <wx/hyperlink.h>

#include <map>
#include <regex>

using namespace Orvantel;
using window_test::alive;
using window_test::close_box;
using window_test::when_modal;

namespace {

// The build date the program's version code was compiled with. In a tree rebuilt bit by bit that
// can be a day before this file's own __DATE__; it is the compiler's "Mmm dd yyyy" all the same.
std::string program_build_date()
{
    const std::string date = get_build_date(Version_Record{});
    EXPECT_TRUE(std::regex_match(date, std::regex("[A-Z][a-z]{2} [ 123][0-9] [0-9]{4}"))) << date;
    return date;
}

void follow(wxHyperlinkCtrl* link)
{
    wxHyperlinkEvent event(link, link->GetId(), link->GetURL());
    link->GetEventHandler()->ProcessEvent(event);
}

std::map<std::string, std::string> as_map(const std::vector<UI__AboutSystem_Dialog::Row>& rows)
{
    std::map<std::string, std::string> out;
    for (const auto& r : rows)
        out[r.label->GetLabel().utf8_string()] = r.value->GetLabel().utf8_string();
    return out;
}

std::vector<std::string> labels(const std::vector<UI__AboutSystem_Dialog::Row>& rows)
{
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.label->GetLabel().utf8_string());
    return out;
}

class InfoDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORV_REQUIRE_DISPLAY();
        set_message_service(script);
    }
    void TearDown() override
    {
        set_message_service(nullptr);
        window_test::pump();
    }
    std::shared_ptr<Scripted_Message_Service> script = std::make_shared<Scripted_Message_Service>();
};

} // namespace

TEST_F(InfoDialogs, SystemInformationShowsTheLinkedVersions)
{
    std::map<std::string, std::string> system, libraries, cameras;
    std::vector<std::string> system_order, camera_order;
    std::vector<wxSize> system_sizes;
    int narrowest_label = 10000;
    UI__AboutSystem_Dialog* shown = nullptr;
    when_modal<UI__AboutSystem_Dialog>([&](UI__AboutSystem_Dialog* d) {
        shown = d;
        system = as_map(d->system_rows());
        libraries = as_map(d->library_rows());
        cameras = as_map(d->camera_rows());
        system_order = labels(d->system_rows());
        camera_order = labels(d->camera_rows());
        for (const auto& r : d->system_rows())
            system_sizes.push_back(r.label->GetMinSize());
        for (const auto* rows : {&d->library_rows(), &d->camera_rows()})
            for (const auto& r : *rows)
                narrowest_label = std::min(narrowest_label, r.label->GetMinSize().GetWidth());
        close_box(d);
    });
    (new UI__AboutSystem_Dialog("System Information"))->ShowModal();
    window_test::pump();
    EXPECT_FALSE(alive(shown));   // the close box destroyed it

    EXPECT_EQ(system_order, (std::vector<std::string>{"Software Version:", "Linux Version:", "Architecture:", "Status:",
                                                      "Cores:", "Application Mode", "Preview Display Version",
                                                      "Development Features"}));
    EXPECT_EQ(system["Software Version:"], ": 2.99.130 | " + program_build_date());
    EXPECT_EQ(system["Status:"], ": INTERNAL BUILD (Branch: DEVELOPMENT)");
    EXPECT_EQ(system["Cores:"], ": " + std::to_string(std::thread::hardware_concurrency()));
#if defined(__x86_64__)
    EXPECT_EQ(system["Architecture:"], ": x86_64 (SSE2 Microarchitecture) | Linux");
#endif
    ASSERT_FALSE(system_sizes.empty());
    for (const wxSize& s : system_sizes)
        EXPECT_EQ(s, system_sizes.front());   // one size for all system labels

    // What the libraries themselves say at run time.
    EXPECT_EQ(libraries["SQLite"], std::string(": ") + sqlite3_libversion());
    EXPECT_EQ(libraries["OpenCV"], ": " + cv::getVersionString());
    EXPECT_EQ(libraries["PNG"], std::string(": ") + png_get_libpng_ver(nullptr));
    const libusb_version* usb = libusb_get_version();
    EXPECT_EQ(libraries["libusb"], ": " + std::to_string(usb->major) + "." + std::to_string(usb->minor) + "." +
                                       std::to_string(usb->micro));
    EXPECT_EQ(libraries["SDL"], ": N/A");
    EXPECT_EQ(libraries["wxWidgets"].rfind(": 3.2.", 0), 0u) << libraries["wxWidgets"];
    EXPECT_EQ(libraries.size(), 14u);

    // The camera makers' stand-ins answer through their own version functions.
    EXPECT_EQ(camera_order.size(), 24u);
    EXPECT_EQ(cameras["ZWO SDK (cam)"], ": simulated");
    EXPECT_EQ(cameras["ATIK Artemis"], ": " + std::to_string(ArtemisAPIVersion()) + " (Artemis)");
    EXPECT_EQ(cameras["Player One"], std::string(": ") + POAGetSDKVersion());
    EXPECT_EQ(cameras["TouptekCam"], ": simulated");
    EXPECT_EQ(cameras["OGMACam"], ": simulated");
    EXPECT_EQ(cameras["Mallincam"], ": Touptek Driver: ( simulated )");
    EXPECT_EQ(cameras["Bresser"], cameras["Mallincam"]);
    EXPECT_EQ(cameras["UVC System"], ": Orv LinuxUVC 1.0.1");
    EXPECT_EQ(cameras["libUVC"], ": N/A");
    EXPECT_GE(narrowest_label, 110);
    EXPECT_EQ(UI__AboutSystem_Dialog::label_width(2), 145);
    EXPECT_EQ(UI__AboutSystem_Dialog::label_width(5), 110);
}

TEST_F(InfoDialogs, AboutNamesTheVersionAndBuildAndOkCloses)
{
    std::vector<std::string> lines;
    when_modal<UI__AboutDialog>([&](UI__AboutDialog* d) {
        for (const qzStaticText* line : d->info_lines())
            lines.push_back(line->GetLabel().utf8_string());
        window_test::click(d->FindWindow(UI__AboutDialog::id_ok));
    });
    (new UI__AboutDialog("About"))->ShowModal();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "Orvantel Zivizuv");
    EXPECT_EQ(lines[2], "Software Version: 2.99.130");
    EXPECT_EQ(lines[4], "Build: Linux 64-bit ( INTERNAL BUILD (Branch: DEVELOPMENT) )");
    EXPECT_EQ(lines[5], "(SSE2 Microarchitecture)");
    EXPECT_EQ(lines[6], "Build Date: " + program_build_date());
}

TEST_F(InfoDialogs, DonateOpensItsPageThroughXdgOpenAsOneArgument)
{
    version_test::Fake_Browser browser;
    // An address with characters a shell would act on reaches xdg-open untouched.
    const std::string page = "https://example.org/donate?a=1&b=$(id)&c=`id`;d'e";
    std::string target;
    when_modal<UI__Options_Donation>([&](UI__Options_Donation* d) {
        target = d->donation_link()->GetURL().utf8_string();
        follow(d->donation_link());
        window_test::click(d->FindWindow(UI__Options_Donation::id_ok));
    });
    (new UI__Options_Donation("Donate", page))->ShowModal();
    EXPECT_EQ(target, page);
    EXPECT_EQ(browser.wait_for_arguments(), std::vector<std::string>{page});
}

TEST_F(InfoDialogs, OnlyWebAddressesAreHandedToTheBrowser)
{
    version_test::Fake_Browser browser;
    std::string error;
    EXPECT_FALSE(open_web_page("--help", &error));
    EXPECT_FALSE(open_web_page("file:///etc/passwd", &error));
    EXPECT_FALSE(open_web_page("https://example.org/a b", &error));
    EXPECT_TRUE(open_web_page("https://example.org/download", &error)) << error;
    EXPECT_EQ(browser.wait_for_arguments(), std::vector<std::string>{"https://example.org/download"});
}

TEST_F(InfoDialogs, TheSystemLogWindowIsEmptyEachTime)
{
    for (int i = 0; i < 2; ++i) {
        size_t children = 99;
        when_modal<UI__LogWindow>([&](UI__LogWindow* d) {
            children = d->GetChildren().size();
            close_box(d);
        });
        (new UI__LogWindow("System Log"))->ShowModal();
        EXPECT_EQ(children, 0u);
        window_test::pump();
    }
}

TEST_F(InfoDialogs, TheNewerReleaseDialogKeepsTheProgramRunningWhenTheLinkIsFollowed)
{
    version_test::Fake_Browser browser;
    Version_Check_Result newer;
    newer.comparison = compare_versions("2.99.131", "2.99.130");
    ASSERT_EQ(newer.comparison.verdict, Version_Verdict::newer);

    // Automatic check: the link opens the download page (from the settings, never from the
    // reply) and ends the dialog; the option stays as it was.
    bool option = true;
    bool was_ticked = false;
    when_modal<Version_Check>([&](Version_Check* d) {
        was_ticked = d->auto_check_box()->GetValue();
        d->auto_check_box()->SetValue(false);
        follow(d->download_link());
    });
    EXPECT_TRUE(present_version_check(newer, "Auto Version Check", false, &option, "2.99.130",
                                      "https://example.org/download"));
    EXPECT_TRUE(was_ticked);
    EXPECT_TRUE(option);
    EXPECT_EQ(browser.wait_for_arguments(), std::vector<std::string>{"https://example.org/download"});

    // Manual check: the link leaves the dialog open; the close box keeps the option, OK stores it.
    browser.clear();
    bool open_after_link = false;
    when_modal<Version_Check>([&](Version_Check* d) {
        d->auto_check_box()->SetValue(false);
        follow(d->download_link());
        open_after_link = d->IsModal();
        close_box(d);
    });
    EXPECT_TRUE(present_version_check(newer, "New Version", true, &option, "2.99.130", "https://example.org/download"));
    EXPECT_TRUE(open_after_link);
    EXPECT_TRUE(option);
    // Escape is the close box too.
    bool escape_closed = false;
    when_modal<Version_Check>([&](Version_Check* d) {
        d->auto_check_box()->SetValue(false);
        wxKeyEvent escape(wxEVT_CHAR_HOOK);
        escape.m_keyCode = WXK_ESCAPE;
        escape.SetEventObject(d);
        d->GetEventHandler()->ProcessEvent(escape);
        escape_closed = !d->IsModal();
        if (d->IsModal())
            d->EndModal(0);
    });
    EXPECT_TRUE(present_version_check(newer, "New Version", true, &option, "2.99.130", "https://example.org/download"));
    EXPECT_TRUE(escape_closed) << "Escape closes it";
    EXPECT_TRUE(option) << "Escape keeps the option";
    when_modal<Version_Check>([&](Version_Check* d) {
        d->auto_check_box()->SetValue(false);
        window_test::click(d->FindWindow(Version_Check::id_ok));
    });
    present_version_check(newer, "New Version", true, &option, "2.99.130", "https://example.org/download");
    EXPECT_FALSE(option);
    EXPECT_TRUE(script->requests().empty());
}

TEST_F(InfoDialogs, OnlyTheManualCheckTellsOfFailuresAndOfTheCurrentVersion)
{
    bool option = true;
    Version_Check_Result failed;
    failed.failed = true;
    failed.error = "Timeout while waiting for the version service ( x )";
    Version_Check_Result current;
    current.comparison = compare_versions("2.99.130", "2.99.130");
    Version_Check_Result unparsable;
    unparsable.comparison = compare_versions("release-3.0", "2.99.130");

    for (const auto* r : {&failed, &current, &unparsable})
        EXPECT_FALSE(present_version_check(*r, "Auto Version Check", false, &option, "2.99.130", "https://e.org"));
    EXPECT_TRUE(script->requests().empty());

    for (const auto* r : {&failed, &current, &unparsable})
        EXPECT_FALSE(present_version_check(*r, "New Version", true, &option, "2.99.130", "https://e.org"));
    const auto boxes = script->requests();
    ASSERT_EQ(boxes.size(), 3u);
    for (const auto& b : boxes)
        EXPECT_EQ(b.title, "Version Check");
    EXPECT_EQ(boxes[0].text, "Unable to get version information from the server.\n\n" + failed.error);
    EXPECT_EQ(boxes[1].text, "You are using the latest version of Orvantel Zivizuv.");
    EXPECT_EQ(boxes[2].text.rfind("ERROR: Version Parse Error", 0), 0u);
}

ORV_GUI_TEST_MAIN()
