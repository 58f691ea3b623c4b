// Peers written by others: libindi's own client tools read and set our test server's
// properties through the INDI-compatible form, and our library's transport takes every
// definition and a real inline BLOB from Debian's indiserver with its CCD simulator.
#include "indi_server_peer.h"
#include "indigo_fixture.h"
#include "peer_process.h"
#include "temp_folder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <filesystem>
#include <set>
#include <sstream>


namespace Orvantel::Testing {
namespace {

// Runs one of libindi's tools and returns its exit status and what it printed.
int run_tool(std::vector<std::string> args, std::string& out)
{
    const std::string folder = make_temp_folder("orv-indi-tool"), path = folder + "/out";
    const int status = run_peer_command({std::move(args), {"PATH=/usr/bin:/bin", "HOME=" + folder}, path, "", true});
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    out = s.str();
    std::filesystem::remove_all(folder);
    return status;
}

// "Device.Property" of every line "Device.Property.Item=value" of indi_getprop.
std::set<std::string> properties_listed(const std::string& text)
{
    std::set<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        const size_t dot = line.rfind('.', eq);
        if (eq != std::string::npos && dot != std::string::npos)
            out.insert(line.substr(0, dot));
    }
    return out;
}

// Device.Property of every definition a server sends a plain socket for its first second
// of quiet.
std::set<std::string> raw_definitions(int port)
{
    std::set<std::string> out;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return out;
    }
    const std::string ask = "<getProperties version='1.7'/>\n";
    (void)!::write(fd, ask.data(), ask.size());
    std::string text;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0)
            break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, size_t(n));
    }
    ::close(fd);
    const auto attribute = [&](size_t from, size_t to, const std::string& key) {
        const size_t at = text.find(" " + key + "=", from);
        if (at == std::string::npos || at > to)
            return std::string();
        const size_t open = at + key.size() + 2;
        return text.substr(open + 1, text.find(text[open], open + 1) - open - 1);
    };
    for (size_t at = text.find("<def"); at != std::string::npos; at = text.find("<def", at + 1)) {
        const size_t end = text.find('>', at);
        if (text.substr(at, end - at).find("Vector") != std::string::npos)
            out.insert(attribute(at, end, "device") + "." + attribute(at, end, "name"));
    }
    return out;
}

class Peer_Tools_Test : public Indigo_Fixture {
protected:
    Peer_Tools_Test() : Indigo_Fixture({"--load", "indigo_wheel_simulator"}) {}
};

TEST_F(Peer_Tools_Test, LibindisToolsReadAndSetTheTestServersProperties)
{
    const std::string port = std::to_string(server.port());
    std::string out;
    ASSERT_EQ(run_tool({"indi_getprop", "-h", "127.0.0.1", "-p", port, "-t", "3", "*.*.*"}, out), 0) << out;
    EXPECT_NE(out.find("Server.DRIVERS.indigo_wheel_simulator=On"), std::string::npos) << out;
    EXPECT_NE(out.find("Filter Wheel Simulator.INFO.DEVICE_INTERFACE=16"), std::string::npos) << out;
    EXPECT_NE(out.find("Filter Wheel Simulator.CONNECTION.DISCONNECTED=On"), std::string::npos) << out;

    ASSERT_EQ(run_tool({"indi_setprop", "-h", "127.0.0.1", "-p", port, "Filter Wheel Simulator.CONNECTION.CONNECTED=On"}, out), 0);
    // Connected, the wheel shows its slot properties; a slot is set like any number.
    ASSERT_TRUE(Test_Client("wait").wait_for([&] {
        run_tool({"indi_getprop", "-h", "127.0.0.1", "-p", port, "-t", "2", "Filter Wheel Simulator.WHEEL_SLOT.SLOT"}, out);
        return out.find("SLOT=1") != std::string::npos;
    }));
    ASSERT_EQ(run_tool({"indi_setprop", "-h", "127.0.0.1", "-p", port, "Filter Wheel Simulator.WHEEL_SLOT.SLOT=3"}, out), 0);
    ASSERT_EQ(run_tool({"indi_setprop", "-h", "127.0.0.1", "-p", port,
                        "Filter Wheel Simulator.WHEEL_SLOT_NAME.SLOT_NAME_2=Red Blue"}, out), 0);
    // The tool leaves as soon as it has written: the server takes the change a moment later.
    Json::Value changes;
    ASSERT_TRUE(Test_Client("wait").wait_for([&] { return (changes = server.changes()).size() == 3; }))
        << changes.toStyledString();
    EXPECT_EQ(changes[0]["items"]["CONNECTED"].asString(), "On");
    EXPECT_EQ(changes[1]["items"]["SLOT"].asString().substr(0, 1), "3");
    EXPECT_EQ(changes[2]["items"]["SLOT_NAME_2"].asString(), "Red Blue");
    for (const auto& c : changes)
        EXPECT_EQ(c["version"].asInt(), 0x107);   // the INDI-compatible form
    ASSERT_EQ(run_tool({"indi_getprop", "-h", "127.0.0.1", "-p", port, "-t", "2", "Filter Wheel Simulator.*.*"}, out), 0);
    EXPECT_NE(out.find("WHEEL_SLOT.SLOT=3"), std::string::npos) << out;
    EXPECT_NE(out.find("SLOT_NAME_2=Red Blue"), std::string::npos) << out;
}

class Indiserver_Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(indi.start("CCD Simulator")) << indi.error();
        ASSERT_EQ(indigo_start(), INDIGO_OK);
        // Spoken to on purpose: it never answers as an INDIGO server does.
        indigo_set_handshake_limit(0);
    }
    void TearDown() override
    {
        EXPECT_EQ(indigo_stop(), INDIGO_OK);
        indigo_set_handshake_limit(10000);
    }

    Indi_Server_Peer indi{{"indi_simulator_ccd"}};
};

TEST_F(Indiserver_Test, OurTransportTakesEveryDefinitionAndARealInlineBlob)
{
    Test_Client c("Client");
    std::atomic<indigo_property*> ccd1{nullptr};
    c.hook = [&](const Seen& s) {
        if (s.kind == "define" && s.name == "CCD1")
            ccd1 = s.record;
    };
    ASSERT_EQ(indigo_attach_client(&c.client), INDIGO_OK);
    indigo_server_entry* entry = nullptr;
    ASSERT_EQ(indigo_connect_server_id("Orv_Indi", "127.0.0.1", indi.port(), 0, &entry), INDIGO_OK);
    const std::string device = "CCD Simulator @ Orv_Indi";

    // Every definition the server gives libindi's own tool, we have too, under our bus name.
    std::string out;
    ASSERT_EQ(run_tool({"indi_getprop", "-h", "127.0.0.1", "-p", std::to_string(indi.port()), "-t", "3", "*.*.*"}, out), 0);
    const std::set<std::string> theirs = properties_listed(out);
    ASSERT_GT(theirs.size(), 5u) << out;
    const auto ours = [&] {
        std::set<std::string> names;
        for (const auto& s : c.with("define")) {
            EXPECT_EQ(s.sender, "@ Orv_Indi");
            const size_t at = s.device.rfind(" @ Orv_Indi");
            if (at != std::string::npos)
                names.insert(s.device.substr(0, at) + "." + s.name);
        }
        return names;
    };
    ASSERT_TRUE(c.wait_for([&] {
        const auto mine = ours();
        return std::includes(mine.begin(), mine.end(), theirs.begin(), theirs.end());
    }));
    // The tool leaves some out (write-only ones): against the server's own definitions read
    // off a plain socket, not one is missing or more.
    EXPECT_EQ(ours(), raw_definitions(indi.port()));
    {
        Indigo_Bus_Lock lock;
        EXPECT_TRUE(indigo_connection_status(entry, nullptr));
    }

    // Connected (through the INDI item names of CONNECTION), an exposure brings a FITS image.
    ASSERT_EQ(indigo_device_connect(&c.client, device.c_str()), INDIGO_OK);
    ASSERT_TRUE(c.wait_for([&] { return ccd1.load() != nullptr; }, 20000));
    ASSERT_EQ(indigo_enable_blob(&c.client, ccd1, INDIGO_ENABLE_BLOB_ALSO), INDIGO_OK);
    Seen exposure;
    ASSERT_TRUE(c.wait_seen("define", "CCD_EXPOSURE", exposure, 20000));
    const char* items[] = {"CCD_EXPOSURE_VALUE"};
    const double seconds[] = {0.1};
    ASSERT_EQ(indigo_change_number_property(&c.client, device.c_str(), "CCD_EXPOSURE", 1, items, seconds), INDIGO_OK);
    Seen image;
    ASSERT_TRUE(c.wait_seen("update", "CCD1", image, 30000, [](const Seen& s) { return !s.blob.empty(); }));
    ASSERT_GT(image.blob.size(), 2880u);
    EXPECT_EQ(std::string(image.blob.begin(), image.blob.begin() + 9), "SIMPLE  =");
    EXPECT_EQ(image.blob.size() % 2880, 0u);
}

} // namespace
} // namespace Orvantel::Testing
