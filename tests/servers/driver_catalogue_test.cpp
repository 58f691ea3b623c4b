// Driver catalogues without a window: the INDI server's own files as Debian installs them, a
// catalogue as the parts of its format that are read, the INDIGO catalogue written from a
// server's drivers (reserved characters of XML in labels and names included), and which of an
// INDI host's listed files are copied to where.
#include "servers/driver_catalogue.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace Orvantel_Servers;

namespace {

// Returns the first device of this label in a group of this name, or null when there is none. The
// pointer leads into the catalogue passed in, so it holds only while that catalogue lives and its
// groups are unchanged.
const Catalogue_Device* find_device(const Driver_Catalogue& catalogue, const std::string& group,
                                    const std::string& label)
{
    for (const auto& g : catalogue.groups)
        if (g.name == group)
            for (const auto& d : g.devices)
                if (d.label == label)
                    return &d;
    return nullptr;
}

} // namespace

// Needs the INDI files under /usr/share/indi on the machine that runs it: without them the first
// read fails the test, it does not skip.
TEST(DriverCatalogue, DebiansIndiCatalogueReads)
{
    Driver_Catalogue catalogue;
    ASSERT_EQ(read_catalogue_file("/usr/share/indi/drivers.xml", catalogue), Catalogue_Status::ok);
    const Catalogue_Device* ccd = find_device(catalogue, "CCDs", "CCD Simulator");
    ASSERT_NE(ccd, nullptr);
    EXPECT_EQ(ccd->driver, "indi_simulator_ccd");
    EXPECT_EQ(ccd->manufacturer, "Simulator");
    EXPECT_GT(catalogue.groups.size(), 5u);

    Driver_Catalogue skeleton;
    EXPECT_EQ(read_catalogue_file("/usr/share/indi/indi_tcfs_sk.xml", skeleton), Catalogue_Status::wrong_root);
    EXPECT_EQ(read_catalogue_file("/no/such/file.xml", skeleton), Catalogue_Status::unreadable);
}

TEST(DriverCatalogue, OnlyTheReadPartsOfTheFormatCount)
{
    Driver_Catalogue c;
    ASSERT_EQ(read_catalogue_text(R"(<?xml version="1.0"?>
<driversList>
  <anyGroup>
    <device label=" Spaced " manufacturer=""><driver name="ignored">first</driver><driver>second</driver>
      <version>1.0</version></device>
    <thing><version>2</version></thing>
  </anyGroup>
  <!-- a comment -->
  <devGroup group="G"><device label="L"><driver><![CDATA[cdata_driver]]></driver></device></devGroup>
  <devGroup group=" Pretty ">
    <device label="CCD Simulator" manufacturer=" Simulator ">
      <driver name="CCD Simulator">
        indi_simulator_ccd
      </driver>
    </device>
  </devGroup>
</driversList>)",
                                  c),
              Catalogue_Status::ok);
    ASSERT_EQ(c.groups.size(), 3u);
    // The name of a group's element does not matter: anyGroup is read like devGroup, and without a
    // group attribute its name is empty.
    EXPECT_EQ(c.groups[0].name, "");
    // The thing element counts as a device too, so entries without a program reach the caller, who
    // tells them apart by has_driver.
    ASSERT_EQ(c.groups[0].devices.size(), 2u);
    EXPECT_EQ(c.groups[0].devices[0].label, "Spaced");
    EXPECT_EQ(c.groups[0].devices[0].driver, "second");   // the last driver counts
    EXPECT_TRUE(c.groups[0].devices[0].has_driver);
    EXPECT_FALSE(c.groups[0].devices[1].has_driver);
    EXPECT_EQ(c.groups[1].devices[0].driver, "cdata_driver");
    // A pretty-printed entry names its program without the blanks and line breaks around it.
    EXPECT_EQ(c.groups[2].name, "Pretty");
    ASSERT_EQ(c.groups[2].devices.size(), 1u);
    EXPECT_EQ(c.groups[2].devices[0].driver, "indi_simulator_ccd");
    EXPECT_EQ(c.groups[2].devices[0].manufacturer, "Simulator");

    Driver_Catalogue other;
    // Element names are compared with their case, so DriversList is not driversList. Text that
    // breaks off or is empty is unreadable, not a short catalogue.
    EXPECT_EQ(read_catalogue_text("<DriversList/>", other), Catalogue_Status::wrong_root);
    EXPECT_EQ(read_catalogue_text("<driversList><devGroup>", other), Catalogue_Status::unreadable);
    EXPECT_EQ(read_catalogue_text("", other), Catalogue_Status::unreadable);
}

TEST(DriverCatalogue, TheIndigoCatalogueGroupsDriversByKeywordInLabelOrder)
{
    // The keys are labels, which the map hands over in byte order. The entries cover a keyword in
    // both cases (ccd and CCD), one driver with two keywords and an agent with none.
    const std::map<std::string, std::string> drivers = {
        {"Mount Simulator", "indigo_mount_simulator"},
        {"CCD Imager Simulator", "indigo_ccd_simulator"},
        {"Wheel & Focuser <combo> \"x\"", "indigo_focuser_wheel_combo"},
        {"agent", "indigo_agent_imager"},
        {"a CCD", "indigo_CCD_lower_label"},
    };
    const std::string text = make_indigo_catalogue(drivers);
    // rfind from position 0 tries only the start of the text, so 0 means that the text begins with
    // this string. It runs to the closing devGroup: the mount simulator is alone in its group.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><driversList><devGroup group=\"Mounts\">"
                         "<device label=\"Mount Simulator\"><driver name=\"Mount Simulator\">indigo_mount_simulator"
                         "</driver><version>0</version></device></devGroup>",
                         0),
              0u)
        << text;
    // Labels are written inside double quotes, where a bare quote would end the attribute and a
    // bare & or < would make the text unreadable.
    EXPECT_NE(text.find("label=\"Wheel &amp; Focuser &lt;combo&gt; &quot;x&quot;\""), std::string::npos);

    Driver_Catalogue c;
    ASSERT_EQ(read_catalogue_text(text, c), Catalogue_Status::ok) << text;
    ASSERT_EQ(c.groups.size(), 4u);
    // Order counts here: the groups come in this fixed order, not sorted by name.
    const char* names[] = {"Mounts", "CCD", "Focuser", "Filter Wheels"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c.groups[i].name, names[i]);
    ASSERT_EQ(c.groups[1].devices.size(), 2u);   // label order: upper case first
    EXPECT_EQ(c.groups[1].devices[0].label, "CCD Imager Simulator");
    EXPECT_EQ(c.groups[1].devices[1].driver, "indigo_CCD_lower_label");
    // In two groups, read back as written; the agent is in none.
    const Catalogue_Device* combo = find_device(c, "Focuser", "Wheel & Focuser <combo> \"x\"");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->driver, "indigo_focuser_wheel_combo");
    EXPECT_NE(find_device(c, "Filter Wheels", "Wheel & Focuser <combo> \"x\""), nullptr);
    EXPECT_EQ(find_device(c, "Mounts", "agent"), nullptr);

    Driver_Catalogue empty;
    // Without drivers the four groups are still written, so the result stays a catalogue that can
    // be read.
    ASSERT_EQ(read_catalogue_text(make_indigo_catalogue({}), empty), Catalogue_Status::ok);
    EXPECT_EQ(empty.groups.size(), 4u);
}

TEST(DriverCatalogue, TheListedCataloguesAreCopiedUnderASafeName)
{
    // Five of the seven paths are dropped: the skeleton file, a name without a directory, a name
    // with a backslash, .. and the empty name after a last slash.
    const std::string listing = "/usr/share/indi/drivers.xml\n/usr/share/indi/indi_tcfs_sk.xml\nnoslash.xml\n"
                                "/x/back\\slash.xml\n/x/..\n/x/\n/usr/share/indi/more.xml\n";
    const auto copies = plan_catalogue_copies(listing, "/private", "192.0.2.7");
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].remote_path, "/usr/share/indi/drivers.xml");
    EXPECT_EQ(copies[0].local_path, "/private/192.0.2.7_drivers.xml");
    EXPECT_EQ(copies[1].local_path, "/private/192.0.2.7_more.xml");

    // Each slash of the host becomes an underscore while its dots stay, so ../../etc/x turns into
    // .._.._etc_x and the copy is one file directly below /p.
    EXPECT_EQ(plan_catalogue_copies("/a/drivers.xml", "/p", "../../etc/x")[0].local_path, "/p/.._.._etc_x_drivers.xml");
    EXPECT_EQ(safe_host_part("fe80::1%eth0"), "fe80__1_eth0");
    EXPECT_EQ(safe_host_part("pi.local"), "pi.local");
    EXPECT_TRUE(plan_catalogue_copies("", "/p", "h").empty());
}
