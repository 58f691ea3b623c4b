// The main window's menu items and buttons open the information, reticle and saturation
// dialogs, and the version check runs at start-up and from the menu against a loopback
// service named in the user's settings file; following the download link keeps the program
// running.
#include "mainwindow/main_frame.h"
#include "mainwindow/frame_test_app.h"
#include "mainwindow/frame_connection.h"
#include "mainwindow/frame_test_support.h"

#include "app/message_service.h"
#include "app/settings_files.h"
#include "app/widgets/gui_test_support.h"
#include "dialogs/info/ui_about_dialog.h"
#include "dialogs/info/ui_donation.h"
#include "dialogs/info/ui_log_window.h"
#include "dialogs/info/ui_system_information.h"
#include "dialogs/info/version_check.h"
#include "dialogs/preview_options/ui_options_reticle.h"
#include "dialogs/preview_options/ui_options_saturation.h"
#include "fake_browser.h"
#include "version_service_peer.h"

#include <wx/hyperlink.h>
#include <wx/menu.h>

#include <filesystem>

using namespace Orvantel;
namespace fs = std::filesystem;

namespace {

class Menu_Frame : public UI__Orvantel_Capture {
public:
    using UI__Orvantel_Capture::UI__Orvantel_Capture;
    bool is_closing() const { return closing.load(); }
};

template <class T>
void close_when_modal(bool& opened)
{
    window_test::when_modal<T>([&opened](T* d) {
        opened = true;
        wxCloseEvent close(wxEVT_CLOSE_WINDOW, d->GetId());
        close.SetEventObject(d);
        d->GetEventHandler()->ProcessEvent(close);
    });
}

class InfoMenu : public ::testing::Test {
protected:
    void SetUp() override { write_settings(true); }
    void write_settings(bool auto_check)
    {
        fs::remove_all(frame_test::home() + "/.Orvantel");
        ::unsetenv("ORV_VERSION_SERVICE");   // this test names its service in the settings file
        std::string error;
        if (!started) {
            started = peer.start(error);
            ASSERT_TRUE(started) << error;
        }
        Main_Settings settings;
        Connection_Monitor_Settings monitor;
        Camera_Buffer_Settings buffers;
        Preview_Mode_Setting preview{1};
        settings.General.version_service = peer.address();
        settings.General.download_page = "https://example.org/get?v=1";
        settings.General.donation_page = "https://example.org/give";
        settings.General.version_check = auto_check;
        write_main_settings(settings, monitor, buffers, preview);
    }
    void TearDown() override
    {
        if (frame) {
            frame->shutdown_main_frame(false);
            frame_test::main_frame_closes();
        }
    }
    void menu(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        frame->GetEventHandler()->ProcessEvent(event);
    }

    version_test::Version_Service_Peer peer{""};
    bool started = false;
    version_test::Fake_Browser browser;
    std::shared_ptr<Scripted_Message_Service> boxes = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scoped{boxes};
    Menu_Frame* frame = nullptr;
};

} // namespace

TEST_F(InfoMenu, TheVersionCheckAtStartAndFromTheMenu)
{
    peer.set_mode("json {\"version\":\"2.99.131\",\"download\":\"https://evil.example/x\"}");
    wxString title;
    window_test::when_modal<Version_Check>([&](Version_Check* d) {
        title = d->GetTitle();
        wxHyperlinkEvent follow(d->download_link(), d->download_link()->GetId(), d->download_link()->GetURL());
        d->download_link()->GetEventHandler()->ProcessEvent(follow);
    });
    frame = new Menu_Frame("Orvantel Zivizuv test");
    main_frame = frame;
    ASSERT_TRUE(frame_test::show(frame));
    // The window stands before the service has answered; the answer brings the dialog.
    EXPECT_TRUE(window_test::pump_until([&] { return fs::exists(browser.record()); }, 60)) << peer.output();
    EXPECT_EQ(title, "Auto Version Check");
    EXPECT_EQ(browser.wait_for_arguments(), std::vector<std::string>{"https://example.org/get?v=1"});
    window_test::pump(std::chrono::milliseconds(100));
    EXPECT_FALSE(frame->is_closing());   // following the link does not end the program
    EXPECT_EQ(main_frame, frame);
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("POST /v-check-json-v2.php/?platform="), std::string::npos) << requests[0];

    peer.set_mode("json {\"version\":\"2.99.130\"}");
    menu(10023);
    ASSERT_TRUE(window_test::pump_until([&] { return !boxes->requests().empty(); }, 60));
    EXPECT_EQ(boxes->requests().back().title, "Version Check");
    EXPECT_EQ(boxes->requests().back().text, "You are using the latest version of Orvantel Zivizuv.");

    // Nothing changed the automatic-check option.
    wxMenuItem* option = frame->GetMenuBar()->FindItem(10012);
    ASSERT_NE(option, nullptr);
    EXPECT_TRUE(option->IsChecked());
}

TEST_F(InfoMenu, WithTheOptionOffOnlyTheMenuAsks)
{
    write_settings(false);
    peer.set_mode("json {\"version\":\"2.99.130\"}");
    frame = new Menu_Frame("Orvantel Zivizuv test");
    main_frame = frame;
    ASSERT_TRUE(frame_test::show(frame));
    window_test::pump(std::chrono::milliseconds(500));
    EXPECT_TRUE(peer.requests().empty());
    menu(10023);
    ASSERT_TRUE(window_test::pump_until([&] { return !boxes->requests().empty(); }, 60));
    EXPECT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(boxes->requests().back().text, "You are using the latest version of Orvantel Zivizuv.");
}

TEST_F(InfoMenu, EachItemOpensItsDialog)
{
    peer.set_mode("json {\"version\":\"2.99.130\"}");
    frame = new Menu_Frame("Orvantel Zivizuv test");
    main_frame = frame;
    ASSERT_TRUE(frame_test::show(frame));
    window_test::pump(std::chrono::milliseconds(100));

    struct Item {
        int id;
        std::function<void(bool&)> expect;
    };
    const Item items[] = {
        {10001, close_when_modal<UI__LogWindow>},
        {10020, close_when_modal<UI__AboutDialog>},
        {10021, close_when_modal<UI__AboutSystem_Dialog>},
        {10022, close_when_modal<UI__Options_Donation>},
        {10035, close_when_modal<UI_Options_Saturatiton>},
        {10041, close_when_modal<UI_Options_Reticle>},
    };
    for (const Item& item : items) {
        SCOPED_TRACE(item.id);
        bool opened = false;
        item.expect(opened);
        menu(item.id);
        EXPECT_TRUE(opened);
        window_test::pump(std::chrono::milliseconds(20));
    }
    // The "Donate Information" button opens the same dialog as its menu item.
    bool opened = false;
    close_when_modal<UI__Options_Donation>(opened);
    wxCommandEvent button(wxEVT_BUTTON, 12023);
    frame->GetEventHandler()->ProcessEvent(button);
    EXPECT_TRUE(opened);
    // The reticle dialog's settings were written when it closed.
    const std::string written =
        frame_test::read_file(frame_test::home() + "/.Orvantel/orvantel_settings.conf");
    EXPECT_NE(written.find("Reticle_Custom"), std::string::npos);
}
