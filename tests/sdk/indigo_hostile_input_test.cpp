// What a broken or hostile server sends, over a real connection: the library neither crashes
// nor keeps more than its bounds, refuses what makes no sense and goes on, and ends a
// connection whose stream is no longer XML with the one loss report.
#include "indigo_fixture.h"

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace Orvantel::Testing {
namespace {

class Hostile_Input_Test : public Indigo_Fixture {
protected:
    void SetUp() override
    {
        Indigo_Fixture::SetUp();
        ASSERT_EQ(indigo_attach_client(&client.client), INDIGO_OK);
        entry = connect("Orv_Hostile");
        ASSERT_NE(entry, nullptr);
        // The server has answered the handshake once its (empty) definitions are through.
        ASSERT_TRUE(client.wait_for([&] {
            const Json::Value c = server.command(R"({"cmd":"clients"})")["clients"];
            return c.size() == 1 && c[0]["get_properties"].asInt() == 1;
        }));
    }

    void raw(const std::string& text)
    {
        Json::Value c;
        c["cmd"] = "raw";
        c["text"] = text;
        Json::StreamWriterBuilder w;
        w["indentation"] = "";
        ASSERT_TRUE(server.ok(Json::writeString(w, c)));
    }

    // A well-formed definition after the hostile bytes: it arrives when the connection
    // survived them.
    bool survives(const std::string& marker)
    {
        raw("<defTextVector device='Probe' name='" + marker + "' state='Ok' perm='ro'><defText name='T'>x</defText>"
            "</defTextVector>");
        Seen s;
        return client.wait_seen("define", marker, s);
    }

    bool lost(const std::string& why_contains)
    {
        Seen gone;
        if (!client.wait_seen("delete", "", gone, 10000, [](const Seen& s) { return s.name.empty(); }))
            return false;
        EXPECT_NE(gone.message.find(why_contains), std::string::npos) << gone.message;
        EXPECT_FALSE(indigo_connection_status(entry, nullptr));
        return true;
    }

    Test_Client client{"Client"};
    indigo_server_entry* entry = nullptr;
};

TEST_F(Hostile_Input_Test, VectorsBeyondTheItemLimitAreRefusedAndTheConnectionGoesOn)
{
    std::string big = "<defSwitchVector device='Probe' name='BIG' state='Ok' perm='rw' rule='AnyOfMany'>";
    for (int i = 0; i < 5000; ++i)
        big += "<defSwitch name='S" + std::to_string(i) + "'>Off</defSwitch>";
    big += "</defSwitchVector>";
    raw(big);
    ASSERT_TRUE(survives("AFTER_BIG"));
    EXPECT_EQ(client.count("define", "BIG"), 0);
}

TEST_F(Hostile_Input_Test, NumbersThatAreNoFiniteNumberLeaveTheValueAlone)
{
    raw("<defNumberVector device='Probe' name='N' state='Ok' perm='rw'>"
        "<defNumber name='A' min='nan' max='inf' step='-inf'>nan</defNumber>"
        "<defNumber name='B' min='0' max='24' step='0'>12:30:00</defNumber>"
        "<defNumber name='C'>-0:30</defNumber><defNumber name='D'>1e400</defNumber></defNumberVector>");
    Seen d;
    ASSERT_TRUE(client.wait_seen("define", "N", d));
    {
        Indigo_Bus_Lock lock;
        indigo_property* p = d.record;
        for (int i = 0; i < p->count; ++i) {
            const auto& n = p->items[i].number;
            EXPECT_TRUE(std::isfinite(n.value) && std::isfinite(n.min) && std::isfinite(n.max) && std::isfinite(n.step));
        }
        EXPECT_EQ(indigo_get_item(p, "A")->number.value, 0);
        EXPECT_DOUBLE_EQ(indigo_get_item(p, "B")->number.value, 12.5);
        EXPECT_DOUBLE_EQ(indigo_get_item(p, "C")->number.value, -0.5);
        EXPECT_EQ(indigo_get_item(p, "D")->number.value, 0);
    }
    raw("<setNumberVector device='Probe' name='N' state='Alert'><oneNumber name='B'>nan</oneNumber>"
        "<oneNumber name='C'>7</oneNumber></setNumberVector>");
    Seen u;
    ASSERT_TRUE(client.wait_seen("update", "N", u));
    Indigo_Bus_Lock lock;
    EXPECT_DOUBLE_EQ(indigo_get_item(u.record, "B")->number.value, 12.5);
    EXPECT_DOUBLE_EQ(indigo_get_item(u.record, "C")->number.value, 7);
    EXPECT_EQ(u.record->state, INDIGO_ALERT_STATE);
}

// The library's log lines while a test runs.
std::mutex library_lines_lock;
std::vector<std::string> library_lines;
void keep_library_line(const char* text)
{
    std::lock_guard g(library_lines_lock);
    library_lines.emplace_back(text);
}
int library_lines_with(const std::string& part)
{
    std::lock_guard g(library_lines_lock);
    int n = 0;
    for (const auto& l : library_lines)
        n += l.find(part) != std::string::npos;
    return n;
}

TEST_F(Hostile_Input_Test, NumbersBeyondTheirItemsSaneRangeAreRefusedAndAPositionIsThenUnknown)
{
    indigo_set_log_handler(keep_library_line);
    // A wheel of 1e300 slots and a mount at RA 1e300 h and DEC NaN: no value such an item holds.
    raw("<defNumberVector device='Probe' name='WHEEL_SLOT' state='Ok' perm='rw'>"
        "<defNumber name='SLOT' min='1' max='1e300' step='1'>3</defNumber></defNumberVector>"
        "<defNumberVector device='Probe' name='MOUNT_EQUATORIAL_COORDINATES' state='Ok' perm='rw'>"
        "<defNumber name='RA' min='0' max='24'>1e300</defNumber><defNumber name='DEC' min='-90' max='90'>NaN"
        "</defNumber></defNumberVector>"
        "<defNumberVector device='Probe' name='OTHER' state='Ok' perm='rw'>"
        "<defNumber name='RA' max='1e300'>1e300</defNumber></defNumberVector>");
    Seen wheel, mount, other;
    ASSERT_TRUE(client.wait_seen("define", "WHEEL_SLOT", wheel));
    ASSERT_TRUE(client.wait_seen("define", "MOUNT_EQUATORIAL_COORDINATES", mount));
    ASSERT_TRUE(client.wait_seen("define", "OTHER", other));
    const auto ra = [&] { return indigo_get_item(mount.record, "RA")->number.value; };
    const auto dec = [&] { return indigo_get_item(mount.record, "DEC")->number.value; };
    {
        Indigo_Bus_Lock lock;
        const auto& slot = indigo_get_item(wheel.record, "SLOT")->number;
        EXPECT_EQ(std::vector<double>({slot.min, slot.max, slot.value}), std::vector<double>({1, 0, 3}));
        EXPECT_TRUE(std::isnan(ra())) << "unknown, not a plausible 0";
        EXPECT_TRUE(std::isnan(dec()));
        EXPECT_EQ(indigo_get_item(other.record, "RA")->number.value, 1e300) << "only the standard items are bounded";
    }
    EXPECT_EQ(library_lines_with("Probe.MOUNT_EQUATORIAL_COORDINATES.RA: the value '1e300' is out of range; it is "
                                 "unknown"),
              1);
    EXPECT_EQ(library_lines_with("Probe.MOUNT_EQUATORIAL_COORDINATES.DEC: the value 'NaN'"), 1);
    // Updates within the range are taken; beyond it (RA 25 h among them) the position is
    // unknown again, logged once however often it comes.
    raw("<setNumberVector device='Probe' name='MOUNT_EQUATORIAL_COORDINATES' state='Ok'>"
        "<oneNumber name='RA'>5.5</oneNumber><oneNumber name='DEC'>41.25</oneNumber></setNumberVector>");
    ASSERT_TRUE(client.wait_for([&] { return client.count("update", "MOUNT_EQUATORIAL_COORDINATES") == 1; }));
    {
        Indigo_Bus_Lock lock;
        EXPECT_DOUBLE_EQ(ra(), 5.5);
        EXPECT_DOUBLE_EQ(dec(), 41.25);
    }
    for (int i = 0; i < 3; ++i)
        raw("<setNumberVector device='Probe' name='MOUNT_EQUATORIAL_COORDINATES' state='Busy'>"
            "<oneNumber name='RA'>25</oneNumber><oneNumber name='DEC'>-1e300</oneNumber></setNumberVector>");
    raw("<setNumberVector device='Probe' name='WHEEL_SLOT' state='Ok'>"
        "<oneNumber name='SLOT' max='2147483648'>5</oneNumber></setNumberVector>");
    ASSERT_TRUE(client.wait_for([&] { return client.count("update", "WHEEL_SLOT") == 1; }));
    {
        Indigo_Bus_Lock lock;
        EXPECT_TRUE(std::isnan(ra()));
        EXPECT_TRUE(std::isnan(dec()));
        EXPECT_EQ(mount.record->state, INDIGO_BUSY_STATE);
        EXPECT_EQ(indigo_get_item(wheel.record, "SLOT")->number.value, 5);
        EXPECT_EQ(indigo_get_item(wheel.record, "SLOT")->number.max, 0);
    }
    EXPECT_EQ(library_lines_with("Probe.MOUNT_EQUATORIAL_COORDINATES.RA: the value '25' is out of range"), 1);
    indigo_set_log_handler(nullptr);
}

TEST_F(Hostile_Input_Test, LongNamesAndUnknownElementsAreSkipped)
{
    const std::string long_name(10 * 1024, 'n');
    raw("<" + long_name + " device='Probe'>text</" + long_name + ">");
    raw("<defTextVector device='Probe' name='" + long_name + "' state='Ok' perm='ro'><defText name='T'>x</defText>"
        "</defTextVector>");
    raw("<defTextVector device='" + long_name + "' name='P' state='Ok' perm='ro'><defText name='T'>x</defText>"
        "</defTextVector>");
    raw("<defTextVector device='Probe' name='ODD' state='Ok' perm='ro'><defNumber name='WRONG'>1</defNumber>"
        "<defText name='T'><b>bold</b>kept</defText><junk/></defTextVector>");
    raw("<setTextVector device='Probe' name='NEVER_DEFINED' state='Ok'><oneText name='T'>x</oneText></setTextVector>");
    ASSERT_TRUE(survives("AFTER_NAMES"));
    const auto all = client.all();
    for (const auto& s : all)
        EXPECT_NE(s.name, long_name);
    Seen odd;
    ASSERT_TRUE(client.wait_seen("define", "ODD", odd));
    EXPECT_EQ(odd.values.size(), 1u);
    EXPECT_EQ(odd.values.at("T"), "kept");
    EXPECT_EQ(client.count("update"), 0);
}

TEST_F(Hostile_Input_Test, BrokenBase64LeavesTheImageEmpty)
{
    raw("<defBLOBVector device='Probe' name='IMG' state='Ok' perm='ro'><defBLOB name='I'/></defBLOBVector>"
        "<setBLOBVector device='Probe' name='IMG' state='Ok'><oneBLOB name='I' size='4' format='.raw'>AAA*AAAA"
        "</oneBLOB></setBLOBVector>"
        "<setBLOBVector device='Probe' name='IMG' state='Ok'><oneBLOB name='I' size='99999999999' format='.raw'>"
        "AQIDBA==</oneBLOB></setBLOBVector>");
    ASSERT_TRUE(client.wait_for([&] { return client.count("update", "IMG") == 2; }));
    const auto updates = client.with("update", "IMG");
    EXPECT_TRUE(updates[0].blob.empty());
    EXPECT_EQ(updates[0].blob_size, 0);
    EXPECT_EQ(updates[1].blob, (std::vector<unsigned char>{1, 2, 3, 4}));
    ASSERT_TRUE(survives("AFTER_BLOB"));
}

TEST_F(Hostile_Input_Test, AServerThatStopsMidElementIsLeftPromptly)
{
    raw("<defTextVector device='Probe' name='HALF' state='Ok' perm='ro'><defText name='T'>half");
    ASSERT_TRUE(server.ok(R"({"cmd":"stall","on":true})"));
    // Nothing of the half element is delivered; the client leaves without waiting for the
    // rest (TearDown waits for the connection's thread to have ended).
    EXPECT_EQ(client.count("define", "HALF"), 0);
    EXPECT_EQ(indigo_disconnect_server(entry), INDIGO_OK);
    EXPECT_FALSE(indigo_connection_status(entry, nullptr));
    EXPECT_EQ(indigo_stop(), INDIGO_OK);
    EXPECT_EQ(client.count("define", "HALF"), 0);
}

TEST_F(Hostile_Input_Test, AStreamThatIsNoXmlEndsTheConnectionWithOneLossReport)
{
    raw("<defTextVector device='Probe' name='X' state='Ok'></defNumberVector>");
    ASSERT_TRUE(lost("not well-formed"));
    ASSERT_TRUE(server.ok(R"({"cmd":"ping"})"));
    EXPECT_EQ(client.count("delete", ""), 1);
}

TEST_F(Hostile_Input_Test, DeepNestingEndsTheConnection)
{
    std::string deep;
    for (int i = 0; i < 100; ++i)
        deep += "<a>";
    raw(deep);
    ASSERT_TRUE(lost("nested too deep"));
}

TEST_F(Hostile_Input_Test, ATagWithoutEndIsNotKeptBeyondItsBound)
{
    // An attribute that never ends: two megabytes without one parser event.
    raw("<defTextVector device='Probe' name='" + std::string(2u << 20, 'x'));
    ASSERT_TRUE(lost("longer than"));
}

TEST_F(Hostile_Input_Test, AConnectionHoldsABoundedNumberOfProperties)
{
    std::string many;
    for (int i = 0; i < 4200; ++i)
        many += "<defSwitchVector device='Probe' name='P" + std::to_string(i) +
                "' state='Ok' perm='rw'><defSwitch name='S'>On</defSwitch></defSwitchVector>";
    raw(many);
    ASSERT_TRUE(client.wait_for([&] { return client.count("define") >= 4096; }));
    // The first 4096 fit; the rest are refused, and the connection still updates them.
    raw("<setSwitchVector device='Probe' name='P0' state='Busy'><oneSwitch name='S'>Off</oneSwitch></setSwitchVector>");
    Seen u;
    ASSERT_TRUE(client.wait_seen("update", "P0", u));
    EXPECT_EQ(client.count("define"), 4096);
    EXPECT_EQ(u.values.at("S"), "Off");
}

} // namespace
} // namespace Orvantel::Testing
