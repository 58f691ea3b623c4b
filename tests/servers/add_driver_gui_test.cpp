// The add-driver dialog under Xvfb, run modally and double-clicked as a user does: the tree
// of Debian's own INDI catalogue, devices that read the same kept apart by their drivers,
// manufacturers and groups as the catalogue has them, an unreadable file among good ones,
// the INDIGO form and its refusals, and Cancel.
#include "../app/widgets/gui_test_support.h"
#include "app/wx_text.h"

#include "servers/driver_catalogue.h"
#include "servers/ui_server_add_driver.h"

#include <wx/treectrl.h>

#include <fstream>

using Orvantel_Servers::UI_Server_AddDriver;

::testing::Environment* const gui_environment = ::testing::AddGlobalTestEnvironment(new Orv_Test::Gui_Environment);

namespace {

// Writes the text to a file in the home folder, replacing one of the same name, and returns its
// full path. HOME must be set: a null from getenv cannot become a std::string.
std::string home_file(const std::string& name, const std::string& text)
{
    const std::string path = std::string(std::getenv("HOME")) + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file, so a dialog may read it as soon as the path is returned.
    std::ofstream(path) << text;
    return path;
}

// The item reached by the texts below the root, or an invalid id.
wxTreeItemId find_item(wxTreeCtrl* tree, const std::vector<std::string>& path, int occurrence = 0)
{
    wxTreeItemId item = tree->GetRootItem();
    for (std::size_t level = 0; level < path.size(); ++level) {
        // The cookie holds the position among one item's children, so each level starts a new one,
        // and GetNextChild must be given the one GetFirstChild filled.
        wxTreeItemIdValue cookie;
        wxTreeItemId child = tree->GetFirstChild(item, cookie);
        int seen = 0;
        while (child.IsOk()) {
            // Occurrence counts only on the last level; above it the first match is taken. With
            // occurrence 1, the first "Twin ( G )" compares 0 with 1 and is passed over, the
            // second compares 1 with 1 and ends the loop.
            if (tree->GetItemText(child).utf8_string() == path[level] &&
                (level + 1 < path.size() || seen++ == occurrence))
                break;
            child = tree->GetNextChild(item, cookie);
        }
        if (!child.IsOk())
            return child;
        item = child;
    }
    // An empty path ends here at once with the root itself.
    return item;
}

// Direct children only, in the order the tree holds them, so comparing the result with a list
// checks the sorting as well.
std::vector<std::string> children(wxTreeCtrl* tree, const wxTreeItemId& item)
{
    std::vector<std::string> texts;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree->GetFirstChild(item, cookie); c.IsOk(); c = tree->GetNextChild(item, cookie))
        texts.push_back(tree->GetItemText(c).utf8_string());
    return texts;
}

void click_cancel(wxDialog* dialog)
{
    window_test::click(dialog->FindWindow(UI_Server_AddDriver::cancel_id));
}

// The starting values are ones the dialog is not expected to give: a choice returns 0 and Cancel
// 1, and "untouched" shows that neither string was written.
struct Choice {
    int result = -1;
    wxString device = "untouched", driver = "untouched";
};

// Builds the INDI dialog on the files, runs it and lets `act` do what the user does.
Choice run_indi(const std::vector<wxString>& files, const std::function<void(UI_Server_AddDriver*)>& act)
{
    Choice c;
    auto* dialog = new UI_Server_AddDriver(c.device, c.driver, files);
    // Has to be registered before ShowModal, which does not return until the dialog is ended; the
    // action runs inside that modal loop.
    window_test::when_modal<UI_Server_AddDriver>(act);
    c.result = dialog->ShowModal();
    window_test::pump();
    return c;
}

// Every device here stands for one case: two that read the same, a label with its own bracket, one
// without a driver, and a manufacturer that is missing, empty or literally "Unknown". Two tests
// compare the full list below "Maker", so a device added there changes both.
const char* twins = R"xml(<driversList>
  <devGroup group="G">
    <device label="Twin" manufacturer="Maker"><driver>drv_a</driver></device>
    <device label="Twin" manufacturer="Maker"><driver>drv_b</driver></device>
    <device label="Mount (EQ)" manufacturer="Maker"><driver>drv_mount</driver></device>
    <device label="No driver" manufacturer="Maker"><version>1</version></device>
    <device label="Nobody"><driver>drv_nobody</driver></device>
    <device label="Empty maker" manufacturer=""><driver>drv_empty</driver></device>
    <device label="Said unknown" manufacturer="Unknown"><driver>drv_unknown</driver></device>
  </devGroup>
</driversList>)xml";

class AddDriver : public ::testing::Test {
protected:
    // Asked before each test body, since every test here builds a wx dialog.
    void SetUp() override { ORV_REQUIRE_DISPLAY(); }
};

} // namespace

TEST_F(AddDriver, DebiansCatalogueShowsGroupsManufacturersAndDevicesAndADoubleClickChooses)
{
    const Choice c = run_indi({"/usr/share/indi/drivers.xml"}, [](UI_Server_AddDriver* d) {
        wxTreeCtrl* tree = d->tree();
        EXPECT_EQ(d->GetTitle(), "Add INDI Driver");
        EXPECT_EQ(tree->GetItemText(tree->GetRootItem()), "INDI Driver List");
        EXPECT_TRUE(tree->IsExpanded(tree->GetRootItem()));
        const std::vector<std::string> groups = children(tree, tree->GetRootItem());
        // The order is that of std::string, byte by byte, so capitals come before small letters.
        EXPECT_TRUE(std::is_sorted(groups.begin(), groups.end()));
        EXPECT_NE(std::find(groups.begin(), groups.end(), "CCDs"), groups.end());
        // A group or manufacturer chooses nothing.
        window_test::activate(tree, find_item(tree, {"CCDs"}));
        window_test::activate(tree, find_item(tree, {"CCDs", "Simulator"}));
        // Had the group or the manufacturer counted as a choice, the dialog would have ended by
        // now. A failed ASSERT leaves just this lambda; the checks after run_indi still run.
        ASSERT_TRUE(d->IsModal());
        const wxTreeItemId ccd = find_item(tree, {"CCDs", "Simulator", "CCD Simulator ( CCDs )"});
        ASSERT_TRUE(ccd.IsOk());
        window_test::activate(tree, ccd);
    });
    EXPECT_EQ(c.result, 0);
    // The item read "CCD Simulator ( CCDs )"; the device comes back without the group.
    EXPECT_EQ(c.device, "CCD Simulator");
    EXPECT_EQ(c.driver, "indi_simulator_ccd");
}

TEST_F(AddDriver, EachDeviceItemCarriesItsOwnDriver)
{
    const std::string file = home_file("twins.xml", twins);
    struct Case {
        std::vector<std::string> path;
        int occurrence;
        const char* device;
        const char* driver;
    } cases[] = {
        {{"G", "Maker", "Twin ( G )"}, 0, "Twin", "drv_a"},
        {{"G", "Maker", "Twin ( G )"}, 1, "Twin", "drv_b"},
        {{"G", "Maker", "Mount (EQ) ( G )"}, 0, "Mount", "drv_mount"},   // the label is cut at " ("
        {{"G", "Unknown", "Nobody ( G )"}, 0, "Nobody", "drv_nobody"},
    };
    // A choice ends the dialog, so each case builds a new one from the same file.
    for (const Case& k : cases) {
        const Choice c = run_indi({file}, [&](UI_Server_AddDriver* d) {
            window_test::activate(d->tree(), find_item(d->tree(), k.path, k.occurrence));
            // Still modal means nothing was chosen. The failure is noted and the dialog cancelled,
            // as ShowModal would otherwise go on waiting and the next cases would not run.
            if (d->IsModal()) {
                ADD_FAILURE() << k.path.back() << " did not choose";
                click_cancel(d);
            }
        });
        EXPECT_EQ(c.result, 0);
        EXPECT_EQ(c.device, k.device);
        EXPECT_EQ(c.driver, k.driver);
    }
}

TEST_F(AddDriver, ManufacturersAndGroupsAreSharedAsTheCatalogueSays)
{
    const std::string first = home_file("first.xml", twins);
    const std::string second = home_file("second.xml", R"(<driversList><devGroup group="G">
        <device label="Later" manufacturer="Maker"><driver>drv_later</driver></device></devGroup>
        <devGroup group="H"><device label="Other" manufacturer="Maker"><driver>drv_h</driver></device></devGroup>
        </driversList>)");
    const Choice c = run_indi({first, second}, [](UI_Server_AddDriver* d) {
        wxTreeCtrl* tree = d->tree();
        // "G" is in both files and appears once; "H" comes from the second alone.
        EXPECT_EQ(children(tree, tree->GetRootItem()), (std::vector<std::string>{"G", "H"}));
        // Missing and empty share one "Unknown"; the one that says "Unknown" has its own.
        EXPECT_EQ(children(tree, find_item(tree, {"G"})), (std::vector<std::string>{"Maker", "Unknown", "Unknown"}));
        // "Later" was read last but stands first: the devices of both files are sorted together
        // under the one "Maker".
        EXPECT_EQ(children(tree, find_item(tree, {"G", "Maker"})),
                  (std::vector<std::string>{"Later ( G )", "Mount (EQ) ( G )", "No driver ( G )", "Twin ( G )",
                                            "Twin ( G )"}));
        window_test::activate(tree, find_item(tree, {"G", "Maker", "No driver ( G )"}));
        EXPECT_TRUE(d->IsModal()) << "a device without a driver cannot be chosen";
        click_cancel(d);
    });
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.device, "untouched");
    EXPECT_EQ(c.driver, "untouched");
}

TEST_F(AddDriver, AnUnreadableFileIsSkippedAndTheOthersLoad)
{
    const std::string good = home_file("good.xml", twins);
    const std::string broken = home_file("broken.xml", "<driversList><devGroup group=\"X\">");
    // Well-formed XML, but with a root that is not a driver list.
    const std::string wrong_root = home_file("wrong.xml", "<other/>");
    const std::string missing = std::string(std::getenv("HOME")) + "/missing.xml";
    wxString device, driver;
    auto* dialog = new UI_Server_AddDriver(device, driver, {broken, good, missing, wrong_root});
    // The files are named in the order given. The one with the wrong root adds nothing to the
    // tree, yet is not counted as skipped.
    EXPECT_EQ(dialog->skipped_files(), (std::vector<std::string>{broken, missing}));
    EXPECT_EQ(children(dialog->tree(), dialog->tree()->GetRootItem()), std::vector<std::string>{"G"});
    // This dialog was never shown, so the test ends it. Destroy may put off the deletion of a
    // top-level window, which the pump at the end allows for.
    dialog->Destroy();

    // With no readable file among those given, the constructor throws instead of showing an empty
    // tree.
    EXPECT_THROW(UI_Server_AddDriver(device, driver, std::vector<wxString>{broken, missing}), std::runtime_error);
    try {
        UI_Server_AddDriver only_bad(device, driver, std::vector<wxString>{missing});
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unable to add INDI devices.\n\nXML files not found.");
    }
    // An empty list of files is no failure, unlike a list in which every file failed: the tree
    // just has a bare root.
    auto* empty = new UI_Server_AddDriver(device, driver, std::vector<wxString>{});
    EXPECT_TRUE(children(empty->tree(), empty->tree()->GetRootItem()).empty());
    empty->Destroy();
    window_test::pump();
}

TEST_F(AddDriver, TheIndigoFormReadsItsTextAndRefusesAWrongOne)
{
    wxString device = "untouched", driver = "untouched";
    const std::string text = Orvantel_Servers::make_indigo_catalogue(
        {{"CCD Imager Simulator", "indigo_ccd_simulator"}, {"Mount Simulator", "indigo_mount_simulator"}});
    // A wxString as third argument is the catalogue's text itself and selects the INDIGO form; a
    // vector of paths selects the INDI one.
    auto* dialog = new UI_Server_AddDriver(device, driver, Orvantel::to_wx(text));
    window_test::when_modal<UI_Server_AddDriver>([](UI_Server_AddDriver* d) {
        wxTreeCtrl* tree = d->tree();
        EXPECT_EQ(tree->GetItemText(tree->GetRootItem()), "INDIGO Driver List");
        // Four groups stand in the tree although only two drivers were passed in.
        EXPECT_EQ(children(tree, tree->GetRootItem()),
                  (std::vector<std::string>{"CCD", "Filter Wheels", "Focuser", "Mounts"}));
        window_test::activate(tree, find_item(tree, {"CCD", "CCD Imager Simulator ( CCD )"}));
    });
    EXPECT_EQ(dialog->ShowModal(), 0);
    EXPECT_EQ(device, "CCD Imager Simulator");
    EXPECT_EQ(driver, "indigo_ccd_simulator");

    try {
        // Here a wrong root throws, whereas among files it is passed over; the message quotes the
        // refused text.
        UI_Server_AddDriver wrong(device, driver, wxString("<list/>"));
        ADD_FAILURE() << "a wrong root was read";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "XML cannot parse file: <list/> not a valid INDI driver xml file.");
    }
    EXPECT_THROW(UI_Server_AddDriver(device, driver, wxString("<driversList>")), std::runtime_error);
    window_test::pump();
}

TEST_F(AddDriver, CataloguesReadBeforeTheDialogNeedNoFileAndAReadingCanBeCancelled)
{
    // Read apart from the dialog (the configurator's copy worker does it): the dialog shows
    // them whatever has become of the files since.
    const std::string good = home_file("read_first.xml", twins);
    const std::string broken = home_file("read_broken.xml", "<driversList>");
    const std::vector<Orvantel_Servers::Read_Catalogue> read = Orvantel_Servers::read_catalogue_files({good, broken});
    // An ASSERT, because the lines below index both entries; results stand in the order of the
    // paths.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].status, Orvantel_Servers::Catalogue_Status::ok);
    EXPECT_EQ(read[1].status, Orvantel_Servers::Catalogue_Status::unreadable);
    // With the file gone, the devices found below can only come from what was read before.
    std::remove(good.c_str());
    wxString device, driver;
    auto* dialog = new UI_Server_AddDriver(device, driver, read);
    EXPECT_EQ(dialog->skipped_files(), std::vector<std::string>{broken});
    EXPECT_EQ(children(dialog->tree(), find_item(dialog->tree(), {"G", "Maker"})),
              (std::vector<std::string>{"Mount (EQ) ( G )", "No driver ( G )", "Twin ( G )", "Twin ( G )"}));
    dialog->Destroy();
    window_test::pump();

    // The flag is set before the reading begins. The result is empty and does not hold two
    // unreadable entries, so a cancelled reading cannot be taken for one whose files failed.
    const std::atomic<bool> cancelled{true};
    EXPECT_TRUE(Orvantel_Servers::read_catalogue_files({broken, broken}, &cancelled).empty());
}
