// The driver catalogues copied over a slow link under a real window manager (openbox): the
// "Downloading" box stands above the configurator and every other window of the program from
// the moment it shows to its end, with a progress that moves and a Cancel the pointer reaches;
// Cancel ends the copy with no partial file and the session still logged in.
#include "configurator_test_support.h"

#include "app/widgets/busy_wait.h"
#include "peers/window_manager_peer.h"
#include "indigo_server_peer.h"
#include "servers/configurator_indi.h"
#include "servers/configurator_indigo.h"
#include "slow_link.h"

#include <wx/frame.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>

using namespace Orv_Servers_Test;
namespace Id = Orvantel_Servers::Configurator_Ids;

namespace {

const bool private_network = Orvantel::Testing::enter_private_network();

} // namespace

::testing::Environment* const gui_environment = ::testing::AddGlobalTestEnvironment(new Orv_Test::Gui_Environment);

namespace {

class CatalogueCopy : public Configurator_Test {
protected:
    void SetUp() override
    {
        Configurator_Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(wm.start()) << wm.error();
        ASSERT_TRUE(x.ready());
    }
    void TearDown() override
    {
        Configurator_Test::TearDown();
        if (main_window)
            main_window->Destroy();
        window_test::pump();
    }
    bool private_network_ready() const override { return private_network; }
    std::vector<std::string> leftovers() const override { return {"indiserver", "indigo_server"}; }

    // A root whose catalogues are Debian's and a large one of a vendor's, `bytes` long.
    std::string catalogue_root(std::size_t bytes)
    {
        namespace fs = std::filesystem;
        const std::string root = peer->home() + "/bigroot";
        fs::create_directories(root + "/bin");
        fs::create_directories(root + "/share/indi");
        if (!fs::exists(root + "/bin/indiserver"))
            fs::create_symlink("/usr/bin/indiserver", root + "/bin/indiserver");
        fs::copy_file("/usr/share/indi/drivers.xml", root + "/share/indi/drivers.xml",
                      fs::copy_options::overwrite_existing);
        std::ofstream big(root + "/share/indi/vendor_cameras.xml");
        big << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<driversList>\n<devGroup group=\"CCDs\">\n";
        std::mt19937 random(7);
        for (std::size_t i = 0; big.tellp() < std::streamoff(bytes); ++i)
            big << "  <device label=\"Vendor Camera " << i << " (" << random() % 100000 << ")\" manufacturer=\"Vendor\">"
                << "<driver name=\"Vendor Camera\">indi_vendor_ccd</driver><version>2." << i % 10 << "</version></device>\n";
        big << "</devGroup>\n</driversList>\n";
        big.close();
        for (const std::string& f : {root, root + "/bin", root + "/share", root + "/share/indi"})
            fs::permissions(f, fs::perms(0755));
        for (const std::string& f : {root + "/share/indi/drivers.xml", root + "/share/indi/vendor_cameras.xml"})
            fs::permissions(f, fs::perms(0644));
        return root;
    }

    // The configurator as the program runs it: modal, over the program's main window, with
    // `scenario` run inside its loop (OK ends it afterwards).
    template <class Configurator>
    void run_modal(int framework, const std::function<void(Configurator*)>& scenario)
    {
        main_window = new wxFrame(nullptr, wxID_ANY, "Orvantel Zivizuv", wxDefaultPosition, wxSize(900, 700));
        main_window->Show();
        x.wait_placed(main_window);
        auto* d = new Configurator(nullptr, framework ? "INDIGO Configurator" : "INDI Configurator", &config,
                                   &connection, framework);
        dialog = d;
        bool ran = false;
        window_test::when_modal<Configurator>([&](Configurator* shown) {
            ran = true;
            x.wait_placed(shown);
            scenario(shown);
            window_test::click(shown->FindWindow(Id::ok));
        });
        d->ShowModal();
        EXPECT_TRUE(ran);
    }
    // The catalogue's progress box of that title, once shown.
    static Orvantel::Busy_Box* progress_box(const wxString& title)
    {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* p = dynamic_cast<Orvantel::Busy_Box*>(w); p && p->IsShown() && p->GetTitle() == title)
                return p;
        return nullptr;
    }
    static Orvantel::Busy_Box* downloading() { return progress_box("Downloading"); }
    // The title of the topmost window of this program as the window manager stacks them.
    std::string topmost() const
    {
        const auto stack = wm.stacking();
        for (auto it = stack.rbegin(); it != stack.rend(); ++it)
            if (it->pid == 0 || it->pid == long(::getpid()))
                return it->title;
        return {};
    }

    void scenario(Configurator_INDI* d, const std::string& root);

    Orvantel::Testing::Window_Manager_Peer wm;
    window_test::X_Input x;
    wxFrame* main_window = nullptr;
    std::unique_ptr<Orvantel::Testing::Slow_Link> link;
};

} // namespace

TEST_F(CatalogueCopy, TheDownloadingBoxStandsOnTopMovesAndItsCancelKeepsTheSession)
{
    const std::string root = catalogue_root(3000000);
    config.configurator.indi_path_remote = root;
    run_modal<Configurator_INDI>(0, [&](Configurator_INDI* d) { scenario(d, root); });
}

void CatalogueCopy::scenario(Configurator_INDI* d, const std::string& root)
{
    click(d, Id::start_server);
    ASSERT_TRUE(logged_start(d, "[CONFIGURATOR] Server running with PID=")) << ::testing::PrintToString(log_lines(d));
    // The link slows down under the open window: 100 ms each way, 400 kB/s to the program.
    // The fixture keeps it until the test's programs have been ended through it.
    link = std::make_unique<Orvantel::Testing::Slow_Link>(
        peer->port(), Orvantel::Testing::Link_Shape{std::chrono::milliseconds(100), 0, 400000});
    ASSERT_NE(link->port(), 0) << link->error();
    {
        std::lock_guard<std::mutex> hold(connection.use_lock);
        close_ssh_session(connection);
    }
    ASSERT_TRUE(log_in(connection, *peer, peer->password(), link->port()));

    // The user's click, through the X server.
    ASSERT_TRUE(x.click_on(d->controls().add_driver));
    ASSERT_TRUE(pump_until([] { return downloading() != nullptr; })) << ::testing::PrintToString(log_lines(d));
    // From its first frame on, the box is the topmost window, and its text counts the bytes.
    int samples = 0;
    std::vector<std::string> below;
    std::set<std::string> texts;
    const auto sample = [&] {
        if (Orvantel::Busy_Box* box = downloading()) {
            ++samples;
            if (const std::string top = topmost(); top != "Downloading")
                below.push_back(top);
            texts.insert(box->GetMessage().utf8_string());
        }
    };
    while (downloading() && (texts.size() < 4 || samples < 10)) {
        sample();
        window_test::pump(std::chrono::milliseconds(50));
    }
    Orvantel::Busy_Box* box = downloading();
    ASSERT_NE(box, nullptr) << "the copy ended before it could be cancelled";
    EXPECT_TRUE(below.empty()) << "under " << ::testing::PrintToString(below);
    EXPECT_GE(texts.size(), 3u) << ::testing::PrintToString(texts);
    // The user's click on Cancel, through the X server: nothing covers it.
    wxWindow* cancel = box->FindWindow(Orvantel::busy_cancel_id);
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(x.click_on(cancel));
    ASSERT_TRUE(pump_until([&] {
        sample();
        return !d->catalogue_running() && downloading() == nullptr;
    }));
    EXPECT_TRUE(below.empty()) << "under " << ::testing::PrintToString(below);
    EXPECT_TRUE(logged(d, "[CONFIGURATOR] The copy of the driver catalogues was cancelled"))
        << ::testing::PrintToString(log_lines(d));
    EXPECT_TRUE(connection.connected);
    EXPECT_EQ(d->controls().login->GetLabel(), "Disconnect");
    // No catalogue is left in part: each copy is whole or gone.
    for (const wxString& path : d->catalogues()) {
        const std::string local = path.utf8_string();
        if (!std::filesystem::exists(local))
            continue;
        const std::string name = local.substr(local.rfind('_') + 1);
        EXPECT_EQ(std::filesystem::file_size(local), std::filesystem::file_size(root + "/share/indi/" + name)) << local;
    }

    // The next Add Driver runs over the same session, without a login, to the catalogue.
    bool chooser = false;
    window_test::when_modal<UI_Server_AddDriver>([&](UI_Server_AddDriver* add) {
        chooser = true;
        window_test::click(add->FindWindow(UI_Server_AddDriver::cancel_id));
    });
    click(d, Id::add_driver);
    ASSERT_TRUE(pump_until([&] { return chooser && !d->catalogue_running(); }, 120))
        << ::testing::PrintToString(log_lines(d));
    EXPECT_TRUE(connection.connected);
    EXPECT_FALSE(logged(d, "[SSH] Not Connected")) << ::testing::PrintToString(log_lines(d));
}

// INDIGO's "Generating driver list" box, up while a server that lists no drivers is waited
// for: on top of the modal configurator from its first frame, its Cancel in reach.
TEST_F(CatalogueCopy, TheGeneratingDriverListBoxStandsOnTopAndItsCancelIsInReach)
{
    const std::string root = peer->home() + "/indigo root";
    namespace fs = std::filesystem;
    fs::create_directories(root + "/bin");
    fs::permissions(root, fs::perms(0755));
    fs::permissions(root + "/bin", fs::perms(0755));
    fs::copy_file(Sshd_Peer::launcher_path(), root + "/bin/indigo_server", fs::copy_options::overwrite_existing);
    fs::copy_file(Orvantel::Testing::Indigo_Server_Peer::script_path(), root + "/bin/indigo_test_server.py",
                  fs::copy_options::overwrite_existing);
    fs::permissions(root + "/bin/indigo_test_server.py", fs::perms(0755));
    config.configurator.indigo_path_remote = root;
    ASSERT_EQ(remote(connection, shell_quote(root + "/bin/indigo_server") + " --bare < /dev/null > /dev/null 2>&1 &")
                  .status,
              0);
    ASSERT_TRUE(eventually([&] { return !remote(connection, process_query("indigo_server")).output.empty(); }));

    run_modal<Configurator_INDIGO>(1, [&](Configurator_INDIGO* d) {
        ASSERT_TRUE(d->controls().add_driver->IsEnabled()) << ::testing::PrintToString(log_lines(d));
        ASSERT_TRUE(x.click_on(d->controls().add_driver));
        int samples = 0;
        std::vector<std::string> below;
        ASSERT_TRUE(pump_until([] { return progress_box("Generating driver list") != nullptr; }));
        while (progress_box("Generating driver list") && samples < 10) {
            ++samples;
            if (const std::string top = topmost(); top != "Generating driver list")
                below.push_back(top);
            window_test::pump(std::chrono::milliseconds(50));
        }
        Orvantel::Busy_Box* box = progress_box("Generating driver list");
        ASSERT_NE(box, nullptr) << "the wait ended before it could be cancelled";
        EXPECT_TRUE(below.empty()) << "under " << ::testing::PrintToString(below);
        EXPECT_TRUE(x.click_on(box->FindWindow(Orvantel::busy_cancel_id)));
        ASSERT_TRUE(pump_until([&] { return !d->catalogue_running() && !progress_box("Generating driver list"); }));
        EXPECT_TRUE(logged(d, "[CONFIGURATOR] The driver list was cancelled")) << ::testing::PrintToString(log_lines(d));
        EXPECT_TRUE(script->requests().empty()) << script->requests().back().text;
    });
}
