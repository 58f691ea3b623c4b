// BLOBs from our test server: inline in both protocol forms, and by URL, where the fetch
// goes only to the connection's own server and is bounded in size and time.
#include "indigo_fixture.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace Orvantel::Testing {
namespace {

// The test server's generated image: 16-bit samples, each row shifted, so that a sample
// shows where it came from.
std::vector<unsigned char> ramp(int width, int height)
{
    std::vector<unsigned char> row;
    for (int x = 0; x < width; ++x) {
        const unsigned v = unsigned(x * 37) & 0xFFFF;
        row.push_back(static_cast<unsigned char>(v & 0xFF));
        row.push_back(static_cast<unsigned char>(v >> 8));
    }
    std::vector<unsigned char> out;
    for (int y = 0; y < height; ++y) {
        const size_t shift = row.empty() ? 0 : size_t(y * 22) % row.size();
        out.insert(out.end(), row.begin() + long(shift), row.end());
        out.insert(out.end(), row.begin(), row.begin() + long(shift));
    }
    return out;
}

class Blob_Test : public Indigo_Fixture {
protected:
    explicit Blob_Test(std::vector<std::string> options = {"--bare"}) : Indigo_Fixture(std::move(options)) {}

    // A camera with its image property, connected, BLOBs asked for in `mode`.
    void connect_camera(indigo_enable_blob_mode mode, int width = 64, int height = 48)
    {
        ASSERT_TRUE(server.ok(R"({"cmd":"define","device":"Camera","property":{"name":"CCD_IMAGE","type":"blob",
            "perm":"ro","items":[{"name":"IMAGE"}]}})"));
        ASSERT_TRUE(server.ok(R"({"cmd":"image","device":"Camera","width":)" + std::to_string(width) +
                              R"(,"height":)" + std::to_string(height) + "}"));
        client.hook = [this](const Seen& s) {
            if (s.kind == "define" && s.name == "CCD_IMAGE")
                image = s.record;
            std::lock_guard g(on_image_lock);
            if (s.kind == "update" && s.name == "CCD_IMAGE" && on_image)
                on_image(s);
        };
        ASSERT_EQ(indigo_attach_client(&client.client), INDIGO_OK);
        entry = connect("Orv_Camera");
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(client.wait_for([&] { return image.load() != nullptr; }));
        ASSERT_EQ(indigo_enable_blob(&client.client, image, mode), INDIGO_OK);
        ASSERT_NE(client.client.enable_blob_mode_records, nullptr);
        // The request is on its way before the image is asked for (one connection, in order).
        ASSERT_TRUE(client.wait_for([&] {
            const Json::Value c = server.command(R"({"cmd":"clients"})")["clients"];
            return c.size() == 1 && c[0]["blob_modes"].size() == 1;
        }));
    }

    Seen next_image()
    {
        const int before = client.count("update", "CCD_IMAGE");
        EXPECT_TRUE(server.ok(R"({"cmd":"send_image","device":"Camera"})"));
        EXPECT_TRUE(client.wait_for([&] { return client.count("update", "CCD_IMAGE") > before; }));
        const auto updates = client.with("update", "CCD_IMAGE");
        return updates.empty() ? Seen{} : updates.back();
    }

    // Fetches the item of the cached record from this thread; the data is the caller's.
    bool fetch(std::vector<unsigned char>& data, long expected_size = 0)
    {
        indigo_item* item = nullptr;
        {
            Indigo_Bus_Lock lock;
            item = &image.load()->items[0];
            if (expected_size)
                item->blob.size = expected_size;
        }
        if (!indigo_populate_http_blob_item(item))
            return false;
        Indigo_Bus_Lock lock;
        auto* bytes = static_cast<unsigned char*>(item->blob.value);
        data.assign(bytes, bytes + item->blob.size);
        std::free(item->blob.value);
        item->blob.value = nullptr;
        return true;
    }

    Test_Client client{"Camera client"};
    indigo_server_entry* entry = nullptr;
    std::atomic<indigo_property*> image{nullptr};
    // Set by the test while the connection's thread may run the hook.
    void set_on_image(std::function<void(const Seen&)> f)
    {
        std::lock_guard g(on_image_lock);
        on_image = std::move(f);
    }

private:
    std::mutex on_image_lock;
    std::function<void(const Seen&)> on_image;
};

class Legacy_Blob_Test : public Blob_Test {
protected:
    Legacy_Blob_Test() : Blob_Test({"--bare", "--legacy"}) {}
};

TEST_F(Blob_Test, InlineImagesArriveDecodedAndStayWithTheLibrary)
{
    connect_camera(INDIGO_ENABLE_BLOB_ALSO);
    EXPECT_EQ(server.command(R"({"cmd":"clients"})")["clients"][0]["blob_modes"][0].asString(), "Camera|CCD_IMAGE|Also");
    for (int i = 0; i < 3; ++i) {
        const Seen s = next_image();
        EXPECT_EQ(s.blob, ramp(64, 48));
        EXPECT_EQ(s.blob_size, 64 * 48 * 2);
        EXPECT_EQ(s.url, "");
        EXPECT_EQ(s.state, INDIGO_OK_STATE);
    }
    // A size attribute that lies costs nothing: the data is what the text holds.
    ASSERT_TRUE(server.ok(R"({"cmd":"blob_options","size_lie":1000000000000})"));
    EXPECT_EQ(next_image().blob, ramp(64, 48));
    ASSERT_TRUE(server.ok(R"({"cmd":"blob_options","size_lie":10})"));
    EXPECT_EQ(next_image().blob, ramp(64, 48));
}

// An inline image of many reads is on its way until the clients have it: while its callback
// runs (held here, as a slow client is) it still counts as arriving, so a read waiting for it
// never sees it neither arriving nor there; once the callback is back it no longer does.
TEST_F(Blob_Test, AnInlineImageArrivesUntilItsClientsHaveIt)
{
    connect_camera(INDIGO_ENABLE_BLOB_ALSO, 640, 480);
    const auto arriving_now = [&] {
        long long last = 0;
        bool arriving = false;
        return indigo_connection_activity(entry, &last, &arriving) ? int(arriving) : -1;
    };
    std::atomic<int> arriving_in_callback{-1};
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    // However the test ends, the callback is let go and gone before what it uses (the hook
    // holds its lock while it runs).
    const auto let_go = [&] {
        release = true;
        set_on_image(nullptr);
    };
    struct On_Exit {
        decltype(let_go)& f;
        ~On_Exit() { f(); }
    } on_exit{let_go};
    set_on_image([&](const Seen&) {
        if (arriving_in_callback.load() != -1)
            return;
        arriving_in_callback = arriving_now();
        held = true;
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    ASSERT_TRUE(server.ok(R"({"cmd":"send_image","device":"Camera"})"));
    ASSERT_TRUE(client.wait_for([&] { return held.load(); }));
    EXPECT_EQ(arriving_in_callback.load(), 1) << "inside the callback";
    EXPECT_EQ(arriving_now(), 1) << "while the callback holds it";
    release = true;
    EXPECT_TRUE(client.wait_for([&] { return arriving_now() == 0; })) << "handed over";
}

TEST_F(Legacy_Blob_Test, TheIndiCompatibleFormDeliversInlineWhereUrlWasAskedFor)
{
    connect_camera(INDIGO_ENABLE_BLOB_URL, 97, 13);   // odd sizes: base64 padding, broken lines
    const Json::Value c = server.command(R"({"cmd":"clients"})")["clients"];
    EXPECT_EQ(c[0]["version"].asInt(), 0x107);
    EXPECT_EQ(c[0]["blob_modes"][0].asString(), "Camera|CCD_IMAGE|Also");
    const Seen s = next_image();
    EXPECT_EQ(s.blob, ramp(97, 13));
    EXPECT_EQ(s.url, "");
}

TEST_F(Blob_Test, ByUrlTheDataIsFetchedFromTheConnectionsServerIntoMallocedMemory)
{
    connect_camera(INDIGO_ENABLE_BLOB_URL);
    // As the camera does it: fetched inside the update callback, copied, freed.
    std::vector<unsigned char> fetched;
    std::atomic<bool> fetched_ok{false};
    set_on_image([&](const Seen& s) {
        indigo_item* item = &s.record->items[0];
        if (item->blob.value || !item->blob.url[0])
            return;
        if (indigo_populate_http_blob_item(item)) {
            auto* bytes = static_cast<unsigned char*>(item->blob.value);
            fetched.assign(bytes, bytes + item->blob.size);
            std::free(item->blob.value);
            item->blob.value = nullptr;
            fetched_ok = true;
        }
    });
    const Seen s = next_image();
    EXPECT_TRUE(s.blob.empty());
    EXPECT_NE(s.url.find("/blob/"), std::string::npos) << s.url;
    ASSERT_TRUE(client.wait_for([&] { return fetched_ok.load(); }));
    EXPECT_EQ(fetched, ramp(64, 48));
    const Json::Value paths = server.command(R"({"cmd":"http_requests"})")["paths"];
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(s.url.substr(s.url.size() - paths[0].asString().size()), paths[0].asString());

    // Left in the record (not taken by the caller), the fetched data is freed with the next
    // update (the leak check sees it otherwise).
    set_on_image(nullptr);
    next_image();
    std::vector<unsigned char> again;
    ASSERT_TRUE(fetch(again));
    EXPECT_EQ(again, ramp(64, 48));
    {
        Indigo_Bus_Lock lock;
        ASSERT_TRUE(indigo_populate_http_blob_item(&image.load()->items[0]));
    }
    next_image();
}

TEST_F(Blob_Test, AUrlNamingAnotherHostIsStillFetchedFromTheConnectionsOwnServer)
{
    connect_camera(INDIGO_ENABLE_BLOB_URL);
    ASSERT_TRUE(server.ok(R"({"cmd":"blob_options","url_host":"elsewhere.invalid"})"));
    const Seen s = next_image();
    EXPECT_EQ(s.url.rfind("http://elsewhere.invalid:", 0), 0u) << s.url;
    std::vector<unsigned char> data;
    ASSERT_TRUE(fetch(data));
    EXPECT_EQ(data, ramp(64, 48));
}

TEST_F(Blob_Test, AUrlNamingAnotherPortIsFetchedFromTheConnectionsPortAndNothingConnectsThere)
{
    // A listener of our own at the port the URL names: the fetch must never reach it.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    connect_camera(INDIGO_ENABLE_BLOB_URL);
    ASSERT_TRUE(server.ok(R"({"cmd":"blob_options","url_port":)" + std::to_string(ntohs(a.sin_port)) + "}"));
    const Seen s = next_image();
    EXPECT_NE(s.url.find(":" + std::to_string(ntohs(a.sin_port)) + "/"), std::string::npos) << s.url;
    std::vector<unsigned char> data;
    ASSERT_TRUE(fetch(data));
    EXPECT_EQ(data, ramp(64, 48));
    pollfd p{listener, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    ::close(listener);
    EXPECT_EQ(server.command(R"({"cmd":"http_requests"})")["paths"].size(), 1u);

    // A malformed authority is still refused.
    for (const char* bad : {"http://127.0.0.1:80x/blob/1.raw", "http://user@127.0.0.1/blob/1.raw", "ftp://h/1.raw"}) {
        {
            Indigo_Bus_Lock lock;
            std::snprintf(image.load()->items[0].blob.url, INDIGO_VALUE_SIZE, "%s", bad);
        }
        EXPECT_FALSE(fetch(data)) << bad;
    }
}

TEST_F(Blob_Test, AUrlFetchIsBoundedInSizeAndTime)
{
    connect_camera(INDIGO_ENABLE_BLOB_URL, 1024, 1024);   // 2 MiB
    const long image_bytes = 1024 * 1024 * 2;
    std::vector<unsigned char> data;

    // The expected size, from the server or the caller, bounds the transfer (plus a header).
    ASSERT_TRUE(server.ok(R"({"cmd":"blob_options","url_size":true,"size_lie":1000})"));
    next_image();
    EXPECT_FALSE(fetch(data));
    ASSERT_TRUE(server.ok(R"({"cmd":"blob_options","url_size":false})"));
    next_image();
    EXPECT_FALSE(fetch(data, 1000));
    ASSERT_TRUE(fetch(data, image_bytes));
    EXPECT_EQ(data, ramp(1024, 1024));

    // A server whose length lies, or that answers an error, brings nothing.
    ASSERT_TRUE(server.ok(R"({"cmd":"http","content_length":2097252})"));
    next_image();
    EXPECT_FALSE(fetch(data));
    ASSERT_TRUE(server.ok(R"({"cmd":"http","content_length":null,"status":404})"));
    EXPECT_FALSE(fetch(data));

    // A server that stops sending halfway: the silence limit ends the fetch.
    indigo_set_blob_limits(0, 300, 5000);
    ASSERT_TRUE(server.ok(R"({"cmd":"http","status":200,"stall_after":100000})"));
    next_image();
    EXPECT_FALSE(fetch(data));
    indigo_set_blob_limits(0, 10000, 120000);
}

} // namespace
} // namespace Orvantel::Testing
