// The INDIGO camera: its RAW image reader, and against our INDIGO test server discovery,
// opening (CCD_INFO there, withheld then late, never), mode labels, controls, and the frame
// path: star-field pixels by URL and inline, a header read past, a geometry change between
// frames, 8-bit frames, abort, the read's time limit, a server killed mid-exposure and one that
// ends while the camera is destroyed.
#include "../indi/log_file.h"
#include "indigo_probe_client.h"
#include "indigo_server_peer.h"
#include "indigo_teardown_race.h"
#include "../../stacking/star_field.h"

#include "app/capture_state.h"
#include "app/orv_ids.h"
#include "devices/indigo/indigo_camera.h"
#include "devices/indigo/indigo_raw_image.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fitsio.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace Orvantel::Testing {
namespace {

using Orvantel_INDIGO::Indigo_Camera;
using Orvantel_INDIGO::Raw_Geometry;
using Orvantel_INDIGO::Raw_Image;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string camera_device = "CCD Imager Simulator";

template <class Call>
std::string failure(Call&& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

void put_32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// INDIGO's RAW form: the 12-byte header, then the samples (little-endian).
template <class Sample>
std::vector<uint8_t> raw_with_header(const std::vector<Sample>& samples, int width, int height)
{
    std::vector<uint8_t> out;
    put_32(out, sizeof(Sample) == 1 ? Orvantel_INDIGO::raw_mono8 : Orvantel_INDIGO::raw_mono16);
    put_32(out, uint32_t(width));
    put_32(out, uint32_t(height));
    for (const Sample s : samples) {
        out.push_back(uint8_t(s & 0xFF));
        if (sizeof(Sample) == 2)
            out.push_back(uint8_t(s >> 8));
    }
    return out;
}

// A night-sky frame: sky with noise, 60 stars of which the brightest few are saturated.
template <class Sample>
std::vector<Sample> star_frame(int width, int height, uint32_t seed)
{
    const double full = sizeof(Sample) == 1 ? 255.0 : 65535.0;
    const auto stars = star_field::make_stars(60, width, height, seed, 1.6 * full, 12, 12, 12, 1.8);
    return star_field::render<Sample>(stars, width, height, 1, full * 0.012, full * 0.0006, seed);
}

// A FITS file as cameras write it: unsigned 16-bit samples (BITPIX 16, BZERO 32768), or bytes.
template <class Sample>
std::vector<uint8_t> fits_file(const std::vector<Sample>& samples, int width, int height)
{
    size_t size = 2880 * 4;
    void* memory = std::malloc(size);
    fitsfile* f = nullptr;
    int status = 0;
    fits_create_memfile(&f, &memory, &size, 1 << 20, std::realloc, &status);
    long axes[2] = {width, height};
    fits_create_img(f, sizeof(Sample) == 1 ? BYTE_IMG : USHORT_IMG, 2, axes, &status);
    std::vector<Sample> copy = samples;
    fits_write_img(f, sizeof(Sample) == 1 ? TBYTE : TUSHORT, 1, long(copy.size()), copy.data(), &status);
    LONGLONG head = 0, data = 0, end = 0;
    fits_get_hduaddrll(f, &head, &data, &end, &status);
    fits_close_file(f, &status);
    EXPECT_EQ(status, 0);
    std::vector<uint8_t> out(static_cast<uint8_t*>(memory), static_cast<uint8_t*>(memory) + std::min(size, size_t(end)));
    std::free(memory);
    return out;
}

// A FITS file of another sample type (BITPIX 32, -32, ...) and of `planes` planes, each plane
// holding the samples.
std::vector<uint8_t> fits_file_of(int image_type, const std::vector<uint16_t>& samples, int width, int height,
                                  int planes = 1)
{
    size_t size = 2880 * 4;
    void* memory = std::malloc(size);
    fitsfile* f = nullptr;
    int status = 0;
    fits_create_memfile(&f, &memory, &size, 1 << 20, std::realloc, &status);
    long axes[3] = {width, height, planes};
    fits_create_img(f, image_type, planes > 1 ? 3 : 2, axes, &status);
    std::vector<uint16_t> copy = samples;
    for (int p = 0; p < planes; ++p)
        fits_write_img(f, TUSHORT, 1 + LONGLONG(p) * long(copy.size()), long(copy.size()), copy.data(), &status);
    LONGLONG head = 0, data = 0, end = 0;
    fits_get_hduaddrll(f, &head, &data, &end, &status);
    fits_close_file(f, &status);
    EXPECT_EQ(status, 0);
    std::vector<uint8_t> out(static_cast<uint8_t*>(memory), static_cast<uint8_t*>(memory) + std::min(size, size_t(end)));
    std::free(memory);
    return out;
}

// A plain TCP forwarder on 127.0.0.1, as ssh -L or a router's port forward: each connection
// to its own port is carried to the target port, byte for byte.
class Tcp_Forwarder {
public:
    explicit Tcp_Forwarder(int target_port) : target(target_port)
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(listener, 16), 0);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        own_port = ntohs(a.sin_port);
        acceptor = std::thread([this] { accept_loop(); });
    }
    ~Tcp_Forwarder()
    {
        ::shutdown(listener, SHUT_RDWR);
        acceptor.join();
        {
            std::lock_guard g(lock);
            for (const int fd : sockets)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : pumps)
            t.join();
        for (const int fd : sockets)
            ::close(fd);
        ::close(listener);
    }
    int port() const { return own_port; }
    int connections() const { return accepted.load(); }

private:
    void accept_loop()
    {
        for (;;) {
            const int in = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (in < 0)
                return;
            const int out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(uint16_t(target));
            if (::connect(out, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(in);
                ::close(out);
                continue;
            }
            ++accepted;
            std::lock_guard g(lock);
            sockets.push_back(in);
            sockets.push_back(out);
            pumps.emplace_back([in, out] { pump(in, out); });
        }
    }
    static void pump(int a, int b)
    {
        char buffer[65536];
        for (;;) {
            pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0)
                return;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::recv(p[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    ::shutdown(a, SHUT_RDWR);
                    ::shutdown(b, SHUT_RDWR);
                    return;
                }
                for (ssize_t sent = 0; sent < n;) {
                    const ssize_t w = ::send(p[1 - i].fd, buffer + sent, size_t(n - sent), MSG_NOSIGNAL);
                    if (w <= 0)
                        return;
                    sent += w;
                }
            }
        }
    }

    const int target;
    int listener = -1, own_port = 0;
    std::atomic<int> accepted{0};
    std::thread acceptor;
    std::mutex lock;
    std::vector<int> sockets;
    std::vector<std::thread> pumps;
};

// ---- the RAW reader, without a server --------------------------------------------------------

TEST(Indigo_Raw_Image, HeaderOrAnnouncedFrameAndWhatIsRefused)
{
    const std::vector<uint16_t> samples = {1, 2, 0x1234, 0xFFFF, 5, 6};
    const auto with_header = raw_with_header(samples, 3, 2);
    const Raw_Geometry announced{3, 2, 2};
    std::vector<uint8_t> bare(with_header.begin() + 12, with_header.end());

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        Raw_Geometry announced;
        std::string error;   // empty: usable
        Raw_Geometry geometry;
        bool header;
    };
    std::vector<uint8_t> long_header = with_header;
    long_header.insert(long_header.end(), {'B', 'A', 'Y', 'E', 'R', 0});   // a text extension after the samples
    std::vector<uint8_t> short_header(with_header.begin(), with_header.end() - 1);
    std::vector<uint8_t> rgb = with_header;
    rgb[0] = 0x52, rgb[1] = 0x41, rgb[2] = 0x57, rgb[3] = 0x33;
    std::vector<uint8_t> negative = with_header;
    negative[4] = negative[5] = negative[6] = negative[7] = 0xFF;
    std::vector<uint8_t> huge = with_header;
    huge[4] = 0, huge[5] = 0, huge[6] = 1, huge[7] = 0;   // 65536 wide
    const Case cases[] = {
        {"header", with_header, {}, "", {3, 2, 2}, true},
        {"header before an extension", long_header, {}, "", {3, 2, 2}, true},
        {"header, one byte short", short_header, {}, "The image holds 11 bytes, its frame needs 12", {3, 2, 2}, true},
        {"colour", rgb, announced, "Colour RAW images are not supported", {}, false},
        {"negative width", negative, {}, "The image header gives a frame of -1 x 2", {}, false},
        {"too wide", huge, {}, "The image header gives a frame of 65536 x 2", {}, false},
        {"bare samples", bare, announced, "", {3, 2, 2}, false},
        {"bare, announced as 8-bit", bare, {3, 2, 1}, "", {3, 2, 1}, false},
        {"bare, short", std::vector<uint8_t>(bare.begin(), bare.end() - 2), announced,
         "The image holds 10 bytes, its frame needs 12", {3, 2, 2}, false},
        {"bare, nothing announced", bare, {}, "The camera announced no frame size for an image without a header", {},
         false},
        {"empty", {}, announced, "The image is empty", {}, false},
    };
    for (const Case& c : cases) {
        const Raw_Image image = Orvantel_INDIGO::read_raw_image(c.bytes.data(), c.bytes.size(), c.announced);
        EXPECT_EQ(image.error, c.error) << c.what;
        EXPECT_EQ(image.had_header, c.header) << c.what;
        if (!c.error.empty())
            continue;
        EXPECT_EQ(image.geometry, c.geometry) << c.what;
        ASSERT_NE(image.samples, nullptr) << c.what;
        EXPECT_EQ(image.samples, c.bytes.data() + (c.header ? 12 : 0)) << c.what;
    }

    // Widened to 16 bits, narrowed to 8.
    const Raw_Image sixteen = Orvantel_INDIGO::read_raw_image(with_header.data(), with_header.size(), {});
    std::vector<uint16_t> wide(6);
    std::vector<uint8_t> narrow(6);
    Orvantel_INDIGO::copy_raw_samples(sixteen, wide.data());
    Orvantel_INDIGO::copy_raw_samples(sixteen, narrow.data());
    EXPECT_EQ(wide, samples);
    EXPECT_EQ(narrow, (std::vector<uint8_t>{0, 0, 0x12, 0xFF, 0, 0}));
    const std::vector<uint8_t> bytes = {0, 1, 0x80, 0xFF};
    const auto eight_header = raw_with_header(bytes, 2, 2);
    const Raw_Image eight = Orvantel_INDIGO::read_raw_image(eight_header.data(), eight_header.size(), {});
    std::vector<uint16_t> widened(4);
    Orvantel_INDIGO::copy_raw_samples(eight, widened.data());
    EXPECT_EQ(widened, (std::vector<uint16_t>{0, 0x100, 0x8000, 0xFF00}));
}

TEST(Indigo_Raw_Image, TheSizeAnImagesOwnHeaderGives)
{
    const std::vector<uint16_t> samples(64 * 32, 7);
    auto raw = raw_with_header(samples, 64, 32);
    auto rgb48 = raw;
    rgb48[3] = '6';
    const Raw_Geometry sensor{64, 32, 2};
    struct Case {
        const char* what;
        std::vector<uint8_t> head;
        Raw_Geometry largest;
        size_t bytes;
    };
    const Case cases[] = {
        {"RAW 16-bit", raw, sensor, 64 * 32 * 2},
        {"RAW colour 48-bit", rgb48, sensor, 64 * 32 * 6},
        {"RAW wider than the sensor", raw, {32, 32, 2}, 0},
        {"FITS 16-bit", fits_file_of(USHORT_IMG, samples, 64, 32), sensor, 64 * 32 * 2},
        {"FITS 32-bit", fits_file_of(LONG_IMG, samples, 64, 32), sensor, 64 * 32 * 4},
        {"FITS -32", fits_file_of(FLOAT_IMG, samples, 64, 32), sensor, 64 * 32 * 4},
        {"FITS -64, three planes", fits_file_of(DOUBLE_IMG, samples, 64, 32, 3), sensor, 64 * 32 * 8 * 3},
        {"FITS five planes", fits_file_of(BYTE_IMG, samples, 64, 32, 5), sensor, 0},
        {"FITS taller than the sensor", fits_file_of(USHORT_IMG, samples, 64, 32), {64, 16, 2}, 0},
        {"FITS, no sensor known", fits_file_of(USHORT_IMG, samples, 64, 32), {}, 64 * 32 * 2},
        {"neither", std::vector<uint8_t>(2880, 'x'), sensor, 0},
        {"nine bytes", std::vector<uint8_t>(raw.begin(), raw.begin() + 9), sensor, 0},
    };
    for (const Case& c : cases) {
        const size_t head = std::min<size_t>(c.head.size(), 2880);
        EXPECT_EQ(Orvantel_INDIGO::image_bytes_from_header(c.head.data(), head, c.largest), c.bytes) << c.what;
    }
}

// ---- against the test server ----------------------------------------------------------------------

class Indigo_Camera_Test : public ::testing::Test {
protected:
    explicit Indigo_Camera_Test(std::vector<std::string> server_options = {}) : server(std::move(server_options)) {}
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.error();
        folder = fs::temp_directory_path() / ("orv-indigo-camera-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        delete[] buffer16;
        delete[] buffer8;
        camera.reset();
        EXPECT_EQ(indigo_stop(), INDIGO_OK);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    void load_camera() { ASSERT_TRUE(server.ok(R"({"cmd":"load_driver","name":"indigo_ccd_simulator"})")); }
    // A property of the camera, defined now or (on_connect) once the device is connected.
    void define(const std::string& property, bool on_connect = true, bool announce = true)
    {
        ASSERT_TRUE(server.ok(R"({"cmd":"define","device":")" + camera_device + R"(","on_connect":)" +
                              (on_connect ? "true" : "false") + R"(,"announce":)" + (announce ? "true" : "false") +
                              R"(,"property":)" + property + "}"));
    }
    void define_info(int width, int height, int bits, bool announce = true)
    {
        define(R"({"name":"CCD_INFO","type":"number","perm":"ro","state":"Ok","items":[
            {"name":"WIDTH","value":)" + std::to_string(width) + R"(},{"name":"HEIGHT","value":)" +
                   std::to_string(height) + R"(},{"name":"BITS_PER_PIXEL","value":)" + std::to_string(bits) +
                   R"(},{"name":"PIXEL_WIDTH","value":3.76},{"name":"PIXEL_HEIGHT","value":3.76}]})",
               true, announce);
    }
    void connect_camera(int port = 0)
    {
        camera = std::make_unique<Indigo_Camera>(&sink);
        camera->connect_server("127.0.0.1", port ? port : server.port());
        ASSERT_TRUE(Indigo_Event_Sink::wait_for([&] { return camera->scan_cameras() >= 1; }));
    }
    // As the connection dialog opens a camera: release allowed, open, formats, the first format.
    void open_camera()
    {
        camera->set_frame_bit_depth(16);
        camera->end_camera_loop(1);
        camera->open_camera(0);
        camera->list_pixel_formats();
        camera->set_pixel_format(0);
        // The rest of the device's properties follow CCD_INFO and CCD_MODE: the last one the
        // camera acts on, CCD_IMAGE, has had its delivery asked for once the server knows.
        ASSERT_TRUE(sink.wait_for([&] { return blob_mode() != "none"; }));
    }
    // The image every exposure answers with, from a file of ours, in the format named.
    void serve_image(const std::vector<uint8_t>& bytes, const std::string& format = ".raw")
    {
        const fs::path file = folder / ("image-" + std::to_string(++images) + format);
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        ASSERT_TRUE(server.ok(R"({"cmd":"image","device":")" + camera_device + R"(","path":")" + file.string() +
                              R"(","format":")" + format + R"("})"));
    }

    struct Read {
        bool unchanged = false;
        bool delivered = false;
        int width = 0, height = 0, bits = 0;
    };
    // One read as the framework-camera engine makes it, acknowledging a reported change.
    template <typename T>
    Read read(T*& buffer)
    {
        Read r;
        if constexpr (sizeof(T) == 2)
            r.unchanged = camera->blocking_exposure_16(&buffer, r.width, r.height, r.bits);
        else
            r.unchanged = camera->blocking_exposure_8(&buffer, r.width, r.height, r.bits);
        r.delivered = camera->take_frame_delivered();
        if (r.delivered && !r.unchanged)
            camera->acknowledge_frame_change();
        return r;
    }
    Read read16() { return read(buffer16); }
    // Reads until `done` holds for a read, for at most 30 s: frames exposed before a change
    // may still be on their way, how many depends on how fast this machine runs.
    template <typename Done>
    Read read16_until(Done done)
    {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        Read r = read16();
        while (!done(r) && std::chrono::steady_clock::now() < give_up)
            r = read16();
        return r;
    }
    // Reads until a read's failure text ("no failure" for a frame) satisfies `done`, for at
    // most 30 s; that text.
    template <typename Done>
    std::string read16_failure(Done done)
    {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::string why = failure([&] { read16(); });
        while (!done(why) && std::chrono::steady_clock::now() < give_up)
            why = failure([&] { read16(); });
        return why;
    }
    Read read8() { return read(buffer8); }
    // Waits for a call under way on another thread for as long as any machine takes (a guard
    // against a hang, never a measure): true once it has returned. One still waiting then is
    // ended by stopping the server, and the test fails.
    template <class T>
    bool returns(std::future<T>& call)
    {
        if (call.wait_for(std::chrono::minutes(2)) == std::future_status::ready)
            return true;
        ADD_FAILURE() << "still waiting after two minutes";
        server.stop();
        call.wait();
        return false;
    }
    // One read whose image comes over a slow link: the margin after the exposure holds until
    // the image is on its way, however long this machine takes to start it, and then runs
    // out, so that the read waits on for the bytes still arriving alone. Its failure text
    // ("no failure" for a frame delivered into `r`).
    std::string read16_past_the_margin(Read& r)
    {
        camera->set_frame_wait_margin(std::chrono::minutes(5));
        auto reading = std::async(std::launch::async, [&] {
            return failure([&] { r = read16(); });
        });
        // While it comes, the camera says when its last bytes arrived.
        EXPECT_TRUE(sink.wait_for([&] { return camera->transfer_activity_ms() > 0; }, 120000)) << "on its way";
        camera->set_frame_wait_margin(std::chrono::milliseconds(0));
        return reading.get();
    }
    // The image format the exposure names may follow the image property on a loaded machine:
    // the stream is started once the camera has it, as a user's second try would.
    void start_streaming(int64_t exposure_us = 1000)
    {
        bool retry = false;
        camera->init_camera(retry);
        camera->set_exposure(exposure_us);
        std::string failed;
        const bool started = sink.wait_for([&] {
            try {
                camera->start_streaming();
                failed.clear();   // an earlier try's "Property is null" is no failure
                return true;
            } catch (const std::exception& e) {
                failed = e.what();
                return std::string(e.what()).find("Property is null") == std::string::npos;
            }
        });
        ASSERT_TRUE(started && failed.empty()) << failed;
    }
    void clear_exposures() { server.command(R"({"cmd":"changes","clear":true})"); }
    Json::Value changes_named(const std::string& name)
    {
        Json::Value out(Json::arrayValue);
        for (const auto& c : server.changes())
            if (c["name"].asString() == name)
                out.append(c);
        return out;
    }
    // The newest client's: a client just gone can still be listed for a moment, with the mode it
    // had asked for.
    std::string blob_mode()
    {
        const Json::Value clients = server.command(R"({"cmd":"clients"})")["clients"];
        const Json::Value* newest = nullptr;
        for (const auto& c : clients)
            if (!newest || c["id"].asInt64() > (*newest)["id"].asInt64())
                newest = &c;
        if (newest)
            for (const auto& m : (*newest)["blob_modes"])
                if (m.asString().rfind(camera_device + "|CCD_IMAGE|", 0) == 0)
                    return m.asString().substr(camera_device.size() + 11);
        return "none";
    }

    Indigo_Server_Peer server;
    Indigo_Event_Sink sink;
    std::unique_ptr<Indigo_Camera> camera;
    fs::path folder;
    int images = 0;
    uint16_t* buffer16 = nullptr;
    uint8_t* buffer8 = nullptr;
};

TEST_F(Indigo_Camera_Test, DiscoveryListsTheServersCamerasOnly)
{
    load_camera();
    ASSERT_TRUE(server.ok(R"({"cmd":"load_driver","name":"indigo_wheel_simulator"})"));
    connect_camera();
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Orvantel_Device::Event_Ids::device_added) == 1; }));
    EXPECT_EQ(camera->scan_cameras(), 1);
    EXPECT_EQ(camera->get_camera_entry(0), camera_device);
    EXPECT_EQ(camera->get_camera_entry(1), "ERROR");
    EXPECT_EQ(camera->get_camera_entry(-1), "ERROR");
    EXPECT_EQ(camera->get_sdk_version(), "INDIGO: 2.0-orv-test");
    EXPECT_EQ(camera->get_engine_mode(), Ids::engine_framework);
    EXPECT_TRUE(camera->is_simulator());   // its INFO names the simulator driver
    EXPECT_EQ(sink.with_id(Orvantel_Device::Event_Ids::server_connected).at(0).kind, Orvantel_Device::device_camera);
    EXPECT_EQ(failure([&] { camera->open_camera(1); }), "There is no camera number 1 on the server");
}

TEST_F(Indigo_Camera_Test, OpeningADisconnectedCameraConnectsItAndReadsItsGeometry)
{
    load_camera();
    connect_camera();
    ASSERT_FALSE(camera->is_device_connected(camera_device));
    // The open's own limit is far away: only the connected device's CCD_INFO ends its wait.
    camera->set_record_wait_limit(std::chrono::minutes(10));
    auto opening = std::async(std::launch::async, [&] { open_camera(); });
    ASSERT_TRUE(returns(opening)) << "waited for the connected device's CCD_INFO";
    EXPECT_TRUE(camera->camera_is_open());
    EXPECT_TRUE(camera->is_device_connected(camera_device));
    EXPECT_EQ(camera->get_camera_name(), camera_device);
    EXPECT_EQ(camera->get_max_width(), 1280);
    EXPECT_EQ(camera->get_max_height(), 1024);
    double px = 0, py = 0;
    camera->get_pixel_size(px, py);
    EXPECT_DOUBLE_EQ(px, 5.2);
    EXPECT_DOUBLE_EQ(py, 5.2);
    EXPECT_TRUE(camera->is_16bit_mode());
    EXPECT_EQ(camera->get_adc_bit_depth(), 16);
    ASSERT_EQ(camera->get_pixel_format_count(), 1);
    EXPECT_EQ(camera->get_pixel_format_name(0), "RAW 16 1280x1024");
    EXPECT_EQ(camera->get_pixel_format_compression(0), "Non-Native");
    ASSERT_EQ(changes_named("CONNECTION").size(), 1u);

    // Opened again while connected: no second connect, the server defines everything again.
    camera->close_camera();
    camera->open_camera(0);
    EXPECT_EQ(changes_named("CONNECTION").size(), 1u);
    EXPECT_TRUE(camera->camera_is_open());
}

TEST_F(Indigo_Camera_Test, OpeningWaitsForAWithheldCcdInfoAndACancelEndsTheWait)
{
    load_camera();
    define_info(2048, 1536, 12, false);
    connect_camera();
    camera->end_camera_loop(1);
    camera->set_record_wait_limit(std::chrono::minutes(10));   // only CCD_INFO or a cancel ends the wait
    auto opening = std::async(std::launch::async, [&] { camera->open_camera(0); });
    ASSERT_TRUE(sink.wait_for([&] { return !changes_named("CONNECTION").empty(); }));
    EXPECT_EQ(opening.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "waits for CCD_INFO";
    ASSERT_TRUE(server.ok(R"({"cmd":"announce","device":")" + camera_device + R"(","name":"CCD_INFO"})"));
    ASSERT_TRUE(returns(opening));
    opening.get();
    EXPECT_EQ(camera->get_max_width(), 2048);
    EXPECT_EQ(camera->get_max_height(), 1536);
    EXPECT_EQ(camera->info_bits(), 12);

    // Withheld for good this time: a cancel from another thread ends the wait at once.
    define_info(2048, 1536, 12, false);
    auto again = std::async(std::launch::async, [&] { return failure([&] { camera->open_camera(0); }); });
    EXPECT_EQ(again.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    camera->cancel_exposure(1);
    ASSERT_TRUE(returns(again));
    EXPECT_EQ(again.get(), "CANCEL");
    EXPECT_FALSE(camera->camera_is_open());
}

TEST_F(Indigo_Camera_Test, ACcdInfoThatNeverComesEndsTheOpenAfterTenSeconds)
{
    load_camera();
    define_info(640, 480, 16, false);
    connect_camera();
    const auto started = Clock::now();
    EXPECT_EQ(failure([&] { camera->open_camera(0); }), "Timeout while waiting for CCD_INFO");
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(9900));
    EXPECT_FALSE(camera->camera_is_open());
}

TEST_F(Indigo_Camera_Test, ModeLabelsGiveTheOneResolution)
{
    load_camera();
    define_info(2048, 1536, 16);
    define(R"({"name":"CCD_MODE","type":"switch","state":"Ok","items":[
        {"name":"A","label":"1280x1024","value":true},{"name":"B","label":"RAW 16 1280x1024"},
        {"name":"C","label":"1280xx1024"},{"name":"D","label":"BIN 2"},{"name":"E","label":"x1024"},
        {"name":"F","label":"99999999999x2"}]})");
    connect_camera();
    open_camera();
    ASSERT_EQ(camera->get_pixel_format_count(), 6);
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(camera->get_pixel_format_code(i), int(i));
    struct Case {
        unsigned mode;
        uint16_t width, height;
    };
    // The numbers on either side of the x ("RAW 16 1280x1024": the 16 is the depth, not part
    // of the width); a label whose numbers cannot be read gives the camera's own frame.
    for (const Case& c : {Case{0, 1280, 1024}, Case{1, 1280, 1024}, Case{2, 2048, 1536}, Case{4, 2048, 1536},
                          Case{5, 2048, 1536}}) {
        camera->set_pixel_format(c.mode);
        camera->list_resolutions();
        ASSERT_EQ(camera->get_resolution_count(), 1) << c.mode;
        EXPECT_EQ(camera->get_resolution_at(0), std::make_pair(c.width, c.height)) << c.mode;
    }
    camera->set_pixel_format(3);
    EXPECT_EQ(failure([&] { camera->list_resolutions(); }), "The mode BIN 2 names no width x height");
}

// The device's own binning (CCD_BIN, set on the device before and after the camera is opened):
// the bin level the frames and their headers are given, the binning list the row offers, the
// frame size at it, and a change on the device reaching the capture state and the window.
TEST_F(Indigo_Camera_Test, TheDevicesBinningIsTheLevelInForceBeforeAndAfterOpening)
{
    load_camera();
    define(R"({"name":"CCD_BIN","type":"number","state":"Ok","items":[
        {"name":"HORIZONTAL","value":2,"min":1,"max":4,"step":1},{"name":"VERTICAL","value":2,"min":1,"max":4,"step":1}]})");
    connect_camera();
    open_camera();
    Orvantel::Capture_State state;
    state.binning = 1;
    camera->set_capture_state(&state);
    camera->set_event_handler(&sink);
    ASSERT_TRUE(sink.wait_for([&] {
        camera->update_bin_count();
        return camera->get_bin_level() == 2;
    })) << "the binning the device held when the camera was opened";
    EXPECT_EQ(camera->get_bin_count(), 4);
    // Whatever level the interface asks for, the frames come at the device's.
    camera->set_resolution(1280, 1024, 1);
    uint16_t w = 0, h = 0;
    camera->get_resolution(w, h);
    EXPECT_EQ(std::vector<int>({camera->get_bin_level(), w, h}), std::vector<int>({2, 640, 512}));

    const int told_before = sink.count(Orvantel::Ids::msg_one_touch_gain);
    ASSERT_TRUE(server.ok(R"({"cmd":"update","device":")" + camera_device +
                          R"(","name":"CCD_BIN","items":{"HORIZONTAL":3,"VERTICAL":3}})"));
    EXPECT_TRUE(sink.wait_for([&] { return state.binning.load() == 3; })) << state.binning.load();
    EXPECT_TRUE(sink.wait_for([&] { return sink.count(Orvantel::Ids::msg_one_touch_gain) > told_before; }))
        << "the window is told";
    camera->set_resolution(1280, 1024, 1);
    EXPECT_EQ(camera->get_bin_level(), 3);
}

TEST_F(Indigo_Camera_Test, ControlsAndExposureRange)
{
    load_camera();
    define(R"({"name":"CCD_GAMMA","type":"number","state":"Ok","items":[
        {"name":"GAMMA","value":1.0,"min":0.5,"max":3.0,"step":0.1}]})");
    define(R"({"name":"CCD_COOLER","type":"switch","state":"Ok","items":[{"name":"ON"},{"name":"OFF","value":true}]})");
    define(R"({"name":"CCD_TEMPERATURE","type":"number","state":"Ok","items":[
        {"name":"TEMPERATURE","value":-4.5,"min":-50,"max":50,"step":0.1}]})");
    connect_camera();
    open_camera();
    ASSERT_TRUE(sink.wait_for([&] { return camera->get_sensor_temperature() > -9999.0; }));
    EXPECT_DOUBLE_EQ(camera->get_sensor_temperature(), -4.5);

    int32_t lo = 0, hi = 0, value = 0, step = 0;
    ASSERT_TRUE(camera->get_control_range(1, lo, hi, value, step));
    EXPECT_EQ(std::vector<int32_t>({value, lo, hi, step}), std::vector<int32_t>({0, 0, 100, 1}));
    ASSERT_TRUE(camera->get_control_range(8, lo, hi, value, step));
    EXPECT_EQ(std::vector<int32_t>({value, lo, hi, step}), std::vector<int32_t>({10, 5, 30, 1}));
    ASSERT_TRUE(camera->get_control_range(11, lo, hi, value, step));
    EXPECT_EQ(hi, 255);
    ASSERT_TRUE(camera->get_control_range(16, lo, hi, value, step));   // fixed, whatever the server says
    EXPECT_EQ(std::vector<int32_t>({value, lo, hi, step}), std::vector<int32_t>({0, -30, 30, 1}));
    EXPECT_EQ(camera->get_control_current(16), 0);
    EXPECT_FALSE(camera->get_control_range(15, lo, hi, value, step));
    EXPECT_EQ(std::vector<int32_t>({value, lo, hi, step}), std::vector<int32_t>({0, 0, 0, 0}));

    // Which controls the window shows.
    EXPECT_FALSE(camera->has_control(1));   // although its range answers
    EXPECT_TRUE(camera->has_control(12));
    EXPECT_TRUE(camera->has_control(14));
    EXPECT_FALSE(camera->has_control(15));
    EXPECT_TRUE(camera->has_control(16));
    EXPECT_TRUE(camera->has_control(17));
    EXPECT_TRUE(camera->has_control(950002));
    EXPECT_FALSE(camera->has_control(2021072801));
    EXPECT_EQ(camera->get_control_current(13), 0);
    EXPECT_EQ(camera->get_control_current(15), -9999);
    EXPECT_EQ(camera->get_control_current(1), -9999);

    server.changes(true);
    camera->set_control(1, 42, "Gain");
    camera->set_control(8, 15, "Gamma");
    camera->set_control(12, 2, "Cooler");
    camera->set_control(16, -10, "Target");
    EXPECT_EQ(camera->target_temperature_now(), -10);
    EXPECT_EQ(failure([&] { camera->set_control(14, 1, "Temperature"); }), "Control not implemented");
    EXPECT_EQ(failure([&] { camera->set_roi({0, 0}); }), "Not implemented");
    Json::Value changes;
    ASSERT_TRUE(sink.wait_for([&] { return (changes = server.changes()).size() == 4; })) << changes.toStyledString();
    EXPECT_EQ(changes[0]["items"]["GAIN"].asString(), "42");
    EXPECT_EQ(changes[1]["items"]["GAMMA"].asString(), "1.5");
    EXPECT_EQ(changes[2]["items"]["ON"].asString(), "Off");
    EXPECT_EQ(changes[2]["items"]["OFF"].asString(), "On");
    EXPECT_EQ(changes[3]["items"]["TEMPERATURE"].asString(), "-10");

    int64_t minimum = 0, maximum = 0, fallback = 0;
    ASSERT_TRUE(camera->get_exposure_range(minimum, maximum, fallback, step));
    EXPECT_EQ(std::vector<int64_t>({fallback, minimum, maximum, step}),
              std::vector<int64_t>({36000, 1000, 3600000000, 1000}));
    EXPECT_DOUBLE_EQ(camera->current_exposure_seconds(), 0.036);
}

TEST_F(Indigo_Camera_Test, StarFieldPixelsByUrlAndInlineAndAGeometryChangeBetweenFrames)
{
    load_camera();
    connect_camera();
    open_camera();
    EXPECT_EQ(blob_mode(), "URL");
    const auto field = star_frame<uint16_t>(1280, 1024, 7);
    ASSERT_EQ(*std::max_element(field.begin(), field.end()), 65535) << "saturated stars";
    serve_image(raw_with_header(field, 1280, 1024));

    start_streaming();
    Read first = read16();
    EXPECT_TRUE(first.delivered);
    EXPECT_FALSE(first.unchanged) << "the first frame reports its size";
    EXPECT_EQ(std::vector<int>({first.width, first.height, first.bits}), std::vector<int>({1280, 1024, 16}));
    Read second = read16();
    ASSERT_TRUE(second.delivered);
    EXPECT_TRUE(second.unchanged);
    ASSERT_NE(buffer16, nullptr);
    EXPECT_EQ(std::memcmp(buffer16, field.data(), field.size() * 2), 0) << "read after its header, byte for byte";
    EXPECT_FALSE(server.command(R"({"cmd":"http_requests"})")["paths"].empty());

    // The server bins (or crops) between two frames: the buffer follows the image.
    const auto binned = star_frame<uint16_t>(640, 512, 8);
    serve_image(raw_with_header(binned, 640, 512));
    const Read changed = read16_until([](const Read& r) { return !r.unchanged; });
    EXPECT_TRUE(changed.delivered);
    EXPECT_FALSE(changed.unchanged);
    EXPECT_EQ(std::vector<int>({changed.width, changed.height}), std::vector<int>({640, 512}));
    EXPECT_EQ(std::memcmp(buffer16, binned.data(), binned.size() * 2), 0);
    EXPECT_TRUE(read16().unchanged);
    // A new engine (the stream restarted) starts from a size of its own: it is told again.
    bool retry = false;
    camera->init_camera(retry);
    const Read restarted = read16_until([](const Read& r) { return r.delivered; });
    EXPECT_FALSE(restarted.unchanged) << "the first frame after init_camera reports its size";

    // Each image is asked for with RAW and the exposure time.
    const Json::Value formats = changes_named("CCD_IMAGE_FORMAT");
    ASSERT_FALSE(formats.empty());
    EXPECT_EQ(formats[0]["items"]["RAW"].asString(), "On");
    EXPECT_EQ(changes_named("CCD_EXPOSURE")[0]["items"]["EXPOSURE"].asString(), "0.001");
}

// A server that speaks only the INDI-compatible 1.7 form.
class Legacy_Server_Camera_Test : public Indigo_Camera_Test {
protected:
    Legacy_Server_Camera_Test() : Indigo_Camera_Test({"--legacy"}) {}
};

TEST_F(Legacy_Server_Camera_Test, AnIndiCompatibleServerSendsInlineAnd8BitFramesStream)
{
    load_camera();
    define_info(800, 600, 8);
    define(R"({"name":"CCD_MODE","type":"switch","state":"Ok","items":[{"name":"M","label":"RAW 8 800x600",
        "value":true}]})");
    connect_camera();
    open_camera();
    EXPECT_FALSE(camera->is_16bit_mode());
    EXPECT_EQ(blob_mode(), "Also") << "inline, since this server has no URLs";
    // Bare 8-bit samples, without a header: the announced frame.
    const auto field = star_frame<uint8_t>(800, 600, 3);
    serve_image(std::vector<uint8_t>(field.begin(), field.end()));
    start_streaming();
    Read first = read8();
    EXPECT_TRUE(first.delivered);
    EXPECT_EQ(std::vector<int>({first.width, first.height, first.bits}), std::vector<int>({800, 600, 8}));
    Read second = read8();
    ASSERT_TRUE(second.delivered);
    EXPECT_TRUE(second.unchanged);
    EXPECT_EQ(std::memcmp(buffer8, field.data(), field.size()), 0);
    EXPECT_TRUE(server.command(R"({"cmd":"http_requests"})")["paths"].empty());
}

TEST_F(Legacy_Server_Camera_Test, AnInlineImageOnASlowSteadyLinkIsWaitedForAsItComesAndCountsAsLife)
{
    load_camera();
    define_info(256, 256, 16);
    connect_camera();
    open_camera();
    ASSERT_EQ(blob_mode(), "Also");
    // 128 KiB (175 KB as base64) at 40 KB/s: over four seconds a frame, and the margin after
    // the exposure runs out while it comes.
    const auto field = star_frame<uint16_t>(256, 256, 4);
    serve_image(raw_with_header(field, 256, 256));
    EXPECT_EQ(camera->transfer_activity_ms(), 0) << "nothing on its way";
    ASSERT_TRUE(server.ok(R"({"cmd":"throttle","bytes_per_second":40000})"));
    start_streaming();
    for (int i = 0; i < 2; ++i) {
        Read r;
        EXPECT_EQ(read16_past_the_margin(r), "no failure") << "frame " << i;
        EXPECT_TRUE(r.delivered) << "frame " << i;
    }
    ASSERT_TRUE(server.ok(R"({"cmd":"throttle","bytes_per_second":0})"));
    EXPECT_EQ(std::memcmp(buffer16, field.data(), field.size() * 2), 0);
    EXPECT_EQ(camera->images_dropped(), 0u);
}

TEST_F(Legacy_Server_Camera_Test, AnInlineImageBeyondTheLimitIsLoggedWithItsSizeAndEndsTheRead)
{
    indigo_set_blob_limits(1u << 20, 0, 0);   // for the connection made next
    load_camera();
    define_info(1024, 1024, 16);
    connect_camera();
    open_camera();
    Log_File log;
    serve_image(raw_with_header(star_frame<uint16_t>(1024, 1024, 2), 1024, 1024));   // 2 MiB
    start_streaming();
    // Ended by the image itself, not by the read's time limit (its failure would say so).
    EXPECT_EQ(failure([&] { read16(); }), "Image dropped: The image did not arrive whole (see the line before)");
    EXPECT_TRUE(log.has("refused the BLOB " + camera_device +
                        ".CCD_IMAGE.IMAGE (2097164 bytes as announced): its data is not base64, or more than the "
                        "1048576 bytes taken"))
        << log.text();
    EXPECT_EQ(camera->images_dropped(), 1u);
    indigo_set_blob_limits(512u << 20, 0, 0);
}

TEST_F(Indigo_Camera_Test, AUrlImageLargerThanTheCameraIsNotFetchedTheReadEndsWithWhyAndInlineIsAskedFor)
{
    load_camera();
    define_info(64, 64, 16);
    connect_camera();
    open_camera();
    // 1024 x 1024 (2 MiB): far beyond what a 64 x 64 camera can send, announced or not.
    serve_image(raw_with_header(star_frame<uint16_t>(1024, 1024, 1), 1024, 1024));
    ASSERT_TRUE(server.ok(R"({"cmd":"blob_options","url_size":true})"));
    start_streaming();
    // Ended with the image, not by the read's time limit (its failure would say so).
    EXPECT_EQ(failure([&] { read16(); }),
              "Image dropped: The image could not be fetched: the server offers 2097164 bytes, more than the 270348 "
              "expected");
    EXPECT_EQ(camera->images_received(), 0u);
    EXPECT_EQ(camera->images_dropped(), 1u);
    EXPECT_EQ(buffer16, nullptr);
    // A URL that cannot be fetched: images come inline from now on.
    ASSERT_TRUE(sink.wait_for([&] { return blob_mode() == "Also"; })) << blob_mode();
}

TEST_F(Indigo_Camera_Test, FramesComeThroughAForwardedPortWhoseUrlsNameTheServersOwnPort)
{
    load_camera();
    Tcp_Forwarder forward(server.port());
    connect_camera(forward.port());
    open_camera();
    EXPECT_EQ(blob_mode(), "URL");
    const auto field = star_frame<uint16_t>(1280, 1024, 11);
    serve_image(raw_with_header(field, 1280, 1024));
    start_streaming();
    read16();
    const Read r = read16();
    ASSERT_TRUE(r.delivered);
    EXPECT_EQ(std::memcmp(buffer16, field.data(), field.size() * 2), 0);
    // Fetched through the forward (its first connection is the camera's own), never from the
    // port the URLs name.
    const Json::Value paths = server.command(R"({"cmd":"http_requests"})")["paths"];
    EXPECT_GE(paths.size(), 2u);
    EXPECT_LE(int(paths.size()), forward.connections() - 1);
    EXPECT_EQ(camera->images_dropped(), 0u);
    camera.reset();   // before the forward goes
}

TEST_F(Indigo_Camera_Test, FitsImagesAreDecodedPixelExactAndOtherFormatsRefusedByName)
{
    load_camera();
    define_info(800, 600, 16);
    connect_camera();
    open_camera();
    Log_File log;
    // A FITS file has no RAW header: its samples are the FITS reader's, not its header's text.
    const auto field = star_frame<uint16_t>(800, 600, 5);
    serve_image(fits_file(field, 800, 600), ".fits");
    start_streaming();
    const Read first = read16();
    EXPECT_EQ(std::vector<int>({first.width, first.height, first.bits}), std::vector<int>({800, 600, 16}));
    const Read second = read16();
    ASSERT_TRUE(second.delivered);
    EXPECT_EQ(std::memcmp(buffer16, field.data(), field.size() * 2), 0) << "read back pixel for pixel";

    // A format the camera cannot read ends the read at once with the reason, logged once.
    serve_image(std::vector<uint8_t>(5000, 0xFF), ".jpeg");
    // Images exposed before the change may still come first: read until a read fails.
    std::string why = read16_failure([](const std::string& w) { return w != "no failure"; });
    const std::string expected = "Image dropped (5000 bytes, .jpeg): the format .jpeg is not read (RAW and FITS are)";
    EXPECT_EQ(why, expected);
    EXPECT_TRUE(log.has(expected));
    // A FITS file whose header claims more than it holds is refused with the reader's reason.
    auto cut = fits_file(field, 800, 600);
    cut.resize(cut.size() / 2);
    serve_image(cut, ".fits");
    why = read16_failure([](const std::string& w) { return w.find("the FITS image") != std::string::npos; });
    EXPECT_NE(why.find("the FITS image cannot be read: The image header claims more pixel data"), std::string::npos)
        << why;
}

TEST_F(Indigo_Camera_Test, A32BitFitsImageByUrlIsTakenWithinTheSizeItsHeaderGives)
{
    load_camera();   // 1280 x 1024, 16 bits
    connect_camera();
    open_camera();
    ASSERT_EQ(blob_mode(), "URL");
    ASSERT_TRUE(server.ok(R"({"cmd":"blob_options","url_size":true})"));
    const auto field = star_frame<uint16_t>(1280, 1024, 3);
    for (const int type : {LONG_IMG, FLOAT_IMG}) {
        serve_image(fits_file_of(type, field, 1280, 1024), ".fits");
        start_streaming();
        const Read r = read16_until([](const Read& x) { return x.delivered && x.unchanged; });
        ASSERT_TRUE(r.delivered) << type;
        EXPECT_EQ(std::vector<int>({r.width, r.height}), std::vector<int>({1280, 1024}));
        EXPECT_EQ(std::memcmp(buffer16, field.data(), field.size() * 2), 0) << type;
    }
    EXPECT_EQ(camera->images_dropped(), 0u);
    EXPECT_EQ(blob_mode(), "URL") << "still by URL";
}

TEST_F(Indigo_Camera_Test, AColourFitsImageIsRefusedByNameNotCutToAPlane)
{
    load_camera();
    define_info(160, 120, 16);
    connect_camera();
    open_camera();
    Log_File log;
    const auto field = star_frame<uint16_t>(160, 120, 9);
    serve_image(fits_file_of(USHORT_IMG, field, 160, 120, 3), ".fits");
    start_streaming();
    const std::string why = read16_failure([](const std::string& w) { return w != "no failure"; });
    EXPECT_NE(why.find("Colour FITS images are not supported"), std::string::npos) << why;
    EXPECT_TRUE(log.has("Colour FITS images are not supported"));
    EXPECT_EQ(camera->images_received(), 0u);
}

TEST_F(Indigo_Camera_Test, ADownloadOnASlowSteadyLinkIsWaitedForAndTheNextExposureFollowsIt)
{
    load_camera();
    define_info(256, 256, 16);
    connect_camera();
    open_camera();
    ASSERT_EQ(blob_mode(), "URL");
    // 128 KiB at 40 KB/s: over three seconds a frame, and the margin after the exposure runs
    // out while it comes.
    const auto field = star_frame<uint16_t>(256, 256, 4);
    serve_image(raw_with_header(field, 256, 256));
    ASSERT_TRUE(server.ok(R"({"cmd":"http","bytes_per_second":40000})"));
    start_streaming();
    clear_exposures();
    const int frames = 3;
    for (int i = 0; i < frames; ++i) {
        Read r;
        EXPECT_EQ(read16_past_the_margin(r), "no failure") << "frame " << i;
        EXPECT_TRUE(r.delivered) << "frame " << i;
        // One exposure at a time: the next is asked for once this image is in, never while
        // it is still coming.
        EXPECT_LE(int(changes_named("CCD_EXPOSURE").size()), i + 2) << "frame " << i;
    }
    EXPECT_EQ(std::memcmp(buffer16, field.data(), field.size() * 2), 0);
    EXPECT_EQ(camera->images_dropped(), 0u);
}

TEST_F(Indigo_Camera_Test, ATricklingDownloadHoldsUpNeitherADisconnectNorTheCameraGoing)
{
    load_camera();
    define_info(320, 240, 16);
    connect_camera();
    open_camera();
    ASSERT_TRUE(server.ok(R"({"cmd":"http","trickle_ms":200})"));   // never silent for the 10 s limit
    start_streaming();
    auto reading = std::async(std::launch::async, [&] { return failure([&] { read16(); }); });
    ASSERT_TRUE(sink.wait_for([&] { return camera->download_running(); }));
    ASSERT_TRUE(sink.wait_for([&] { return !server.command(R"({"cmd":"http_requests"})")["paths"].empty(); }));
    // A byte every 200 ms: a disconnect or a destruction that waited for the image would
    // never end.
    auto disconnecting = std::async(std::launch::async, [&] { camera->disconnect_server(); });
    ASSERT_TRUE(returns(disconnecting));
    ASSERT_TRUE(returns(reading));
    EXPECT_EQ(reading.get(), "Disconnect");
    EXPECT_TRUE(sink.wait_for([&] { return !camera->download_running(); }));

    // Again, and this time the camera goes while the image trickles in.
    connect_camera();
    open_camera();
    start_streaming();
    ASSERT_TRUE(sink.wait_for([&] { return camera->download_running(); }));
    auto going = std::async(std::launch::async, [&] { camera.reset(); });
    EXPECT_TRUE(returns(going));
}

TEST_F(Indigo_Camera_Test, CancelAbortsTheExposureAndEndsTheReadAtOnce)
{
    load_camera();
    define(R"({"name":"CCD_ABORT_EXPOSURE","type":"switch","rule":"AnyOfMany","state":"Ok","items":[
        {"name":"ABORT_EXPOSURE"}]})");
    connect_camera();
    open_camera();
    start_streaming(20000000);   // 20 s
    auto reading = std::async(std::launch::async, [&] { return read16(); });
    EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(camera->cancel_exposure(1), 1);
    // Ended by the cancel: left to itself, the read would get the image after 20 s.
    ASSERT_TRUE(returns(reading));
    EXPECT_FALSE(reading.get().delivered);
    ASSERT_TRUE(sink.wait_for([&] { return !changes_named("CCD_ABORT_EXPOSURE").empty(); }));
    EXPECT_EQ(changes_named("CCD_ABORT_EXPOSURE")[0]["items"]["ABORT_EXPOSURE"].asString(), "On");
    // Blocked now, until the stream starts again.
    int w, h, b;
    try {
        camera->blocking_exposure_16(&buffer16, w, h, b);
        ADD_FAILURE() << "a blocked camera read a frame";
    } catch (int code) {
        EXPECT_EQ(code, Orvantel::Device_Camera::code_frame_blocked);
    }
    EXPECT_EQ(camera->cancel_exposure(1), 0) << "nothing running, nothing aborted";
}

TEST_F(Indigo_Camera_Test, AnExposureTheServerNeverEndsCostsOneReadNotTheStream)
{
    load_camera();
    connect_camera();
    open_camera();
    camera->set_frame_wait_margin(std::chrono::milliseconds(400));
    ASSERT_TRUE(server.ok(R"({"cmd":"hold","device":")" + camera_device + R"(","name":"CCD_EXPOSURE"})"));
    clear_exposures();
    start_streaming();
    EXPECT_EQ(failure([&] { read16(); }), "Timeout while waiting for CCD_IMAGE");
    // The read asked again on its way out: held too, and so lost, it costs the next read.
    ASSERT_TRUE(sink.wait_for([&] { return changes_named("CCD_EXPOSURE").size() >= 2; }));
    ASSERT_TRUE(server.ok(R"({"cmd":"hold","device":")" + camera_device + R"(","name":"CCD_EXPOSURE","on":false})"));
    EXPECT_EQ(failure([&] { read16(); }), "Timeout while waiting for CCD_IMAGE");
    // That read asked again too, answered now: the stream goes on, however long the server
    // takes.
    camera->set_frame_wait_margin(std::chrono::minutes(5));
    Read r;
    EXPECT_EQ(failure([&] { r = read16(); }), "no failure");
    EXPECT_TRUE(r.delivered);
    EXPECT_EQ(r.width, 1280);
}

TEST_F(Indigo_Camera_Test, AnExposureTheServerReportsFailedEndsTheReadAtOnceWithItsMessage)
{
    load_camera();
    connect_camera();
    open_camera();
    ASSERT_TRUE(server.ok(R"({"cmd":"hold","device":")" + camera_device + R"(","name":"CCD_EXPOSURE"})"));
    start_streaming(20000000);   // 20 s: the read's own limit is far away
    auto reading = std::async(std::launch::async, [&] { return failure([&] { read16(); }); });
    EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    ASSERT_TRUE(server.ok(R"({"cmd":"update","device":")" + camera_device +
                          R"(","name":"CCD_EXPOSURE","state":"Alert","message":"Sensor read-out failed"})"));
    ASSERT_TRUE(returns(reading));
    EXPECT_EQ(reading.get(),
              "Image dropped: The camera reports the exposure failed (CCD_EXPOSURE in alert: Sensor read-out failed)");
    EXPECT_EQ(camera->images_dropped(), 1u);
}

TEST_F(Indigo_Camera_Test, AServerKilledMidExposureEndsTheReadAsADisconnection)
{
    load_camera();
    connect_camera();
    open_camera();
    start_streaming(20000000);
    auto reading = std::async(std::launch::async, [&] { return failure([&] { read16(); }); });
    EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    ::kill(-server.pid(), SIGKILL);
    ASSERT_TRUE(returns(reading)) << "no hang";
    EXPECT_EQ(reading.get(), "Disconnect");
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Orvantel_Device::Event_Ids::server_disconnected) == 1; }));
    EXPECT_FALSE(camera->is_server_connected());
    // Every later read says so too, at once.
    EXPECT_EQ(failure([&] { read16(); }), "Disconnect");
}

TEST_F(Indigo_Camera_Test, DestroyedWhileTheServerEndsItWaitsForTheLibrarysThreadToLeave)
{
    load_camera();
    destroy_while_the_server_ends(camera, server, camera_device, &sink);
}

TEST_F(Indigo_Camera_Test, WithoutAnImageFormatTheStreamDoesNotStartAndClosingKeepsTheDevice)
{
    load_camera();
    ASSERT_TRUE(server.ok(R"({"cmd":"delete","device":")" + camera_device + R"(","name":"CCD_IMAGE_FORMAT"})"));
    connect_camera();
    open_camera();
    bool retry = false;
    camera->init_camera(retry);
    EXPECT_EQ(failure([&] { camera->start_streaming(); }), "E1 ( Unable to start the exposure ) - Property is null");

    camera->end_camera_loop(0);   // the main window's stop: the camera stays open
    camera->close_camera();
    EXPECT_TRUE(camera->camera_is_open());
    camera->cleanup();
    EXPECT_FALSE(camera->camera_is_open());
    camera->close_camera();   // already closed: only a log line
    EXPECT_TRUE(camera->is_device_connected(camera_device)) << "nothing is sent to the server on closing";
}

} // namespace
} // namespace Orvantel::Testing
