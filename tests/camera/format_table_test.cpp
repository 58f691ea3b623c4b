// The table of formats of the native family engines, row by row, through the SER file a short
// run saves: a stand-in camera that reads as many bytes as the engine asks of its driver (and
// says so when that is more than the buffer it is given), and the file read back for its
// colour, depth, planes and every sample of every frame: as read, debayered, and integrated.
#include "engine_fixture.h"

#include "camera/family_engines.h"
#include "output/ser_processor.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace Orvantel;
using namespace Orvantel::Testing;

namespace {

// Sample i of every frame the camera delivers: never 0, different from its neighbours.
uint8_t sample_8(size_t i) { return uint8_t((i * 37 + 11) % 251 + 1); }
uint16_t sample_16(size_t i) { return uint16_t((i * 37 + 11) % 4093 + 1); }

// Reads what the driver's read size says (Cam_Processor::get_buffer_size, the bytes of one
// frame), as the ZWO and SVBONY drivers have their libraries do, or, as the other families'
// drivers do, a whole frame of the format; a read larger than the engine's buffer is cut to
// the buffer and noted.
class Read_Size_Camera : public Fake_Camera {
public:
    using Fake_Camera::Fake_Camera;
    Native_Engine* engine = nullptr;
    bool constant = false;        // every sample value_8 / value_16
    int grey_pixels = 0;          // samples a pixel, all alike (a grey picture), when set
    bool reads_by_size = true;    // else reads a whole frame of its format whatever it is told
    int64_t frame_bytes = 0;
    std::atomic<bool> overrun{false};
    std::atomic<int64_t> read_bytes{-1};

    void get_frame_8(uint8_t* d) override { read(d); }
    void get_frame_16(uint16_t* d) override { read(d); }

private:
    template <typename T>
    void read(T* d)
    {
        const int64_t asked = reads_by_size ? get_buffer_size() : frame_bytes;
        read_bytes = asked;
        const int64_t room = int64_t(engine->frame_samples(d) * sizeof(T));
        if (asked > room)
            overrun = true;
        const size_t n = size_t(std::min(asked, room)) / sizeof(T);
        for (size_t i = 0; i < n; ++i) {
            if constexpr (sizeof(T) == 1)
                d[i] = constant ? value_8 : sample_8(grey_pixels ? i / size_t(grey_pixels) : i);
            else
                d[i] = constant ? value_16 : sample_16(grey_pixels ? i / size_t(grey_pixels) : i);
        }
    }
};

// A SER file read back: its header and its frames as samples.
struct Ser_File {
    bool found = false;
    int colour = -1, width = 0, height = 0, depth = 0, frames = 0;
    std::vector<std::vector<uint32_t>> data;   // frames, each plane-interleaved samples
    int planes() const { return colour >= 100 ? 3 : 1; }
};

int32_t le32(const std::string& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(b[at + size_t(i)]);
    return int32_t(v);
}

Ser_File read_ser(const std::filesystem::path& folder)
{
    Ser_File f;
    if (!std::filesystem::exists(folder))
        return f;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().extension() != ".ser")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (b.size() < 178)
            return f;
        f.found = true;
        f.colour = le32(b, 18);
        f.width = le32(b, 26);
        f.height = le32(b, 30);
        f.depth = le32(b, 34);
        f.frames = le32(b, 38);
        const size_t bytes = f.depth > 8 ? 2 : 1;
        const size_t samples = size_t(f.width) * size_t(f.height) * size_t(f.planes());
        for (int n = 0; n < f.frames; ++n) {
            const size_t start = 178 + size_t(n) * samples * bytes;
            if (start + samples * bytes > b.size())
                break;
            std::vector<uint32_t> frame(samples);
            for (size_t i = 0; i < samples; ++i)
                frame[i] = bytes == 1 ? uint8_t(b[start + i])
                                      : uint32_t(uint8_t(b[start + 2 * i]) | (uint8_t(b[start + 2 * i + 1]) << 8));
            f.data.push_back(std::move(frame));
        }
        return f;
    }
    return f;
}

// The samples of each pixel in ascending order: which of red and blue comes first is the
// colour path's concern, not the table's.
std::vector<uint32_t> by_pixel(std::vector<uint32_t> samples, int planes)
{
    if (planes == 3)
        for (size_t i = 0; i + 2 < samples.size(); i += 3)
            std::sort(samples.begin() + std::ptrdiff_t(i), samples.begin() + std::ptrdiff_t(i + 3));
    return samples;
}

// Every frame of the file holds `expected` sample for sample, a pixel's samples in any order
// (its size included); the first difference otherwise.
std::string frames_differ(const Ser_File& f, const std::vector<uint32_t>& wanted)
{
    if (f.data.empty())
        return "no frame in the file";
    const std::vector<uint32_t> expected = by_pixel(wanted, f.planes());
    for (size_t n = 0; n < f.data.size(); ++n) {
        const std::vector<uint32_t> frame = by_pixel(f.data[n], f.planes());
        if (frame.size() != expected.size())
            return "frame " + std::to_string(n) + " holds " + std::to_string(frame.size()) + " samples, not " +
                   std::to_string(expected.size());
        const auto [got, want] = std::mismatch(frame.begin(), frame.end(), expected.begin());
        if (got != frame.end())
            return "frame " + std::to_string(n) + " sample " + std::to_string(got - frame.begin()) + " is " +
                   std::to_string(*got) + ", not " + std::to_string(*want);
    }
    return {};
}

using F = Camera_Family;
constexpr int mono = Ids::ser_mono, rggb = Ids::ser_rggb, rgb = Ids::ser_rgb;

struct Saved {
    int colour, depth;   // colour -1: no such run
};

// For each row: the camera's samples a pixel (what it delivers), and what the file holds after
// each kind of run.
struct Format_Case {
    F family;
    int format;
    int camera_samples;
    int channels;   // the engine's channel count once set up: 0 by the debayer mode, else this
    Saved as_read, debayered;
    bool integrates_mono, integrates_colour;   // the integrating runs save sums
};

const std::vector<Format_Case>& format_cases()
{
    static const std::vector<Format_Case> cases = {
        {F::zwo, Ids::zwo_raw8, 1, 0, {rggb, 8}, {rgb, 8}, true, false},
        {F::zwo, Ids::zwo_rgb24, 3, 3, {rgb, 8}, {rgb, 8}, true, true},
        {F::zwo, Ids::zwo_raw16, 1, 0, {rggb, 16}, {rgb, 16}, false, false},
        {F::zwo, Ids::zwo_y800, 1, 1, {mono, 8}, {mono, 8}, true, true},
        {F::qhy, Ids::qhy_8bit, 1, 0, {rggb, 8}, {rgb, 8}, true, false},
        {F::qhy, Ids::qhy_16bit, 1, 0, {rggb, 16}, {rgb, 16}, false, false},
        {F::qhy, Ids::qhy_rgb24, 3, 3, {rgb, 8}, {rgb, 8}, true, true},
        {F::svbony, Ids::svb_rgb24, 3, 3, {rgb, 8}, {rgb, 8}, true, true},
        {F::svbony, Ids::svb_raw8, 1, 0, {rggb, 8}, {rgb, 8}, false, false},
        {F::svbony, Ids::svb_raw16, 1, 0, {rggb, 16}, {rgb, 16}, false, false},
        {F::svbony, Ids::svb_mono8, 1, 1, {mono, 8}, {mono, 8}, true, true},
        // Saved as read, never demosaiced: the debayered run's file holds the mosaic.
        {F::svbony, Ids::svb_mono16, 1, 1, {rggb, 16}, {rggb, 16}, false, false},
        {F::touptek, Ids::toup_raw8, 1, 0, {rggb, 8}, {rgb, 8}, false, false},
        {F::touptek, Ids::toup_mono8, 1, 0, {mono, 8}, {mono, 8}, false, false},
        {F::touptek, Ids::toup_raw16, 1, 0, {rggb, 16}, {rgb, 16}, false, false},
        {F::touptek, Ids::toup_mono16, 1, 0, {mono, 16}, {mono, 16}, false, false},
        {F::touptek, Ids::toup_rgb24, 3, 3, {rgb, 8}, {rgb, 8}, false, false},
        {F::touptek, Ids::toup_rgb48, 3, 3, {rgb, 16}, {rgb, 16}, false, false},
        {F::player_one, Ids::p1_8bit, 1, 0, {rggb, 8}, {rgb, 8}, true, false},
        {F::player_one, Ids::p1_16bit, 1, 0, {rggb, 16}, {rgb, 16}, false, false},
        {F::player_one, Ids::p1_rgb24, 3, 3, {rgb, 8}, {rgb, 8}, true, true},
        {F::player_one, Ids::p1_mono8, 1, 1, {mono, 8}, {mono, 8}, true, true},
    };
    return cases;
}

Ids::Engine_Mode engine_mode_of(Camera_Family family)
{
    switch (family) {
    case Camera_Family::zwo: return Ids::engine_zwo;
    case Camera_Family::qhy: return Ids::engine_qhy;
    case Camera_Family::svbony: return Ids::engine_svbony;
    case Camera_Family::touptek: return Ids::engine_touptek;
    case Camera_Family::player_one: return Ids::engine_player_one;
    default: return Ids::engine_none;
    }
}

} // namespace

struct Format_Table : Engine_Fixture {
    void check_row(const Format_Case& c, const Family_Format& row);

    enum class Run { as_read, debayered, integrated_mono, integrated_colour, greyscale, integrated_greyscale };

    struct Result {
        Ser_File file;
        bool overrun = false;
        int64_t read_bytes = -1;
        int set_up_channels = -1;   // the engine's channel count once set up, before streaming
    };

    // One short run of `row` saved into a SER file.
    Result run_to_file(const Family_Format& row, int camera_samples, Run kind)
    {
        std::filesystem::remove_all(folder);
        settings.Filename_Parameters.extension = ".ser";
        const Ids::Engine_Mode engine_mode = engine_mode_of(row.family);
        const bool sixteen = row.buffer == Family_Buffer::raw16 || row.buffer == Family_Buffer::rgb48 ||
                             row.buffer == Family_Buffer::mono16;
        Read_Size_Camera cam(8, 6, row.code, 0);
        cam.colour = kind != Run::integrated_mono;
        cam.constant = kind == Run::debayered;
        const bool grey = kind == Run::greyscale || kind == Run::integrated_greyscale;
        cam.grey_pixels = grey ? camera_samples : 0;
        state.greyscale = grey;
        cam.set_channels(camera_samples);
        cam.set_mode(engine_mode);
        cam.set_capture_state(&state);
        cam.set_event_handler(&sink);
        // The ZWO and SVBONY drivers read what the engine tells them (nothing until it does);
        // the others a whole frame of their format.
        cam.set_buffer_size(camera_samples * (sixteen ? 2 : 1));
        cam.frame_bytes = int64_t(cam.get_buffer_size());
        cam.reads_by_size = row.family == Camera_Family::zwo || row.family == Camera_Family::svbony;
        if (cam.reads_by_size)
            cam.set_buffer_size(0);
        sink.clear();
        state.debayer_enabled = kind == Run::debayered;
        state.debayer_output = kind == Run::debayered ? 2 : 0;
        state.debayer_saved_data = kind == Run::debayered;
        auto engine = make_native_engine(engine_mode, &sink, &settings, &state, &cam, nullptr, &answers);
        cam.engine = dynamic_cast<Native_Engine*>(engine.get());
        Engine_Services s = services();
        s.make_writer = [this](const Writer_Request& r) -> std::unique_ptr<Output_Engine> {
            return std::make_unique<SER_Processor>(settings, r.width, r.height, r.ser_colour, r.bit_depth,
                                                   r.error_text);
        };
        engine->set_services(s);
        engine->set_event_handler(&sink);
        engine->setup(nullptr);
        const int set_up_channels = engine->get_channel_count();
        state.capture_kind = Ids::capture_frames;
        const bool integrating =
            kind == Run::integrated_mono || kind == Run::integrated_colour || kind == Run::integrated_greyscale;
        if (integrating)
            engine->start_integration(2);
        state.capture_running = true;
        run(*engine, cam, 5);
        state.capture_running = false;
        engine->stop_integration();
        state.integration_active = false;
        state.debayer_enabled = false;
        state.debayer_output = 0;
        state.debayer_saved_data = false;
        state.greyscale = false;
        engine.reset();
        return {read_ser(folder), cam.overrun.load(), cam.read_bytes.load(), set_up_channels};
    }
};

// Every run of one row, each checked against its file.
void Format_Table::check_row(const Format_Case& c, const Family_Format& row)
{
    const int width = 8, height = 6;
    SCOPED_TRACE("family " + std::to_string(int(c.family)) + ", format " + std::to_string(c.format));
    const bool sixteen = c.as_read.depth == 16;
    const size_t samples = size_t(width) * height * size_t(c.camera_samples);
    const int64_t frame_bytes = int64_t(samples) * (sixteen ? 2 : 1);

    // As read: the camera's frame, whole, and the driver asked for exactly one frame.
    {
        SCOPED_TRACE("as read");
        const Result r = run_to_file(row, c.camera_samples, Run::as_read);
        ASSERT_TRUE(r.file.found);
        EXPECT_FALSE(r.overrun) << "the driver read " << r.read_bytes << " bytes into a smaller buffer";
        EXPECT_EQ(r.read_bytes, frame_bytes) << "the driver's read size";
        EXPECT_EQ(r.file.colour, c.as_read.colour);
        EXPECT_EQ(r.file.depth, c.as_read.depth);
        EXPECT_EQ(r.set_up_channels, c.channels == 0 ? 1 : c.channels) << "channels once set up";
        EXPECT_EQ(r.file.width, width);
        EXPECT_EQ(r.file.height, height);
        std::vector<uint32_t> expected(samples);
        for (size_t i = 0; i < samples; ++i)
            expected[i] = sixteen ? sample_16(i) : sample_8(i);
        EXPECT_EQ(frames_differ(r.file, expected), "");
    }
    // Debayered: a grey field stays grey in every plane the file holds.
    {
        SCOPED_TRACE("debayered");
        const Result r = run_to_file(row, c.camera_samples, Run::debayered);
        EXPECT_EQ(r.set_up_channels, c.channels == 0 ? 3 : c.channels) << "channels once set up";
        EXPECT_FALSE(r.overrun);
        if (c.debayered.colour >= 0) {
            EXPECT_TRUE(r.file.found);
            EXPECT_EQ(r.file.colour, c.debayered.colour);
            EXPECT_EQ(r.file.depth, c.debayered.depth);
            const uint32_t value = sixteen ? 1000 : 100;
            const size_t planes_samples = size_t(width) * height * size_t(r.file.planes());
            EXPECT_EQ(frames_differ(r.file, std::vector<uint32_t>(planes_samples, value)), "");
        }
    }
    // Integrated two frames at a time: every sample of the file is the sum of two frames.
    for (const Run kind : {Run::integrated_mono, Run::integrated_colour}) {
        const bool sums = kind == Run::integrated_mono ? c.integrates_mono : c.integrates_colour;
        SCOPED_TRACE(kind == Run::integrated_mono ? "integrated mono stream" : "integrated colour stream");
        const Result r = run_to_file(row, c.camera_samples, kind);
        ASSERT_TRUE(r.file.found);
        EXPECT_FALSE(r.overrun);
        std::vector<uint32_t> summed(samples);
        for (size_t i = 0; i < samples; ++i)
            summed[i] = 2u * sample_8(i);
        if (sums) {
            EXPECT_EQ(r.file.depth, 16);
            EXPECT_EQ(frames_differ(r.file, summed), "");
        } else {
            EXPECT_NE(frames_differ(r.file, summed), "") << "no sums";
        }
    }
    // The greyscale transform of every colour format (its colour mode says one plane): one plane
    // of the picture's grey, and of grey sums when integrating.
    if (c.camera_samples == 3) {
        std::vector<uint32_t> grey(size_t(width) * height), grey_sums(grey.size());
        for (size_t p = 0; p < grey.size(); ++p) {
            const double v = sixteen ? sample_16(p) : sample_8(p);
            grey[p] = sixteen ? uint32_t(uint16_t(0.21 * v + 0.72 * v + 0.07 * v))
                              : uint32_t(uint8_t(0.21 * v + 0.72 * v + 0.07 * v));
            grey_sums[p] = 2 * grey[p];
        }
        {
            SCOPED_TRACE("greyscale");
            const Result r = run_to_file(row, c.camera_samples, Run::greyscale);
            EXPECT_FALSE(r.overrun);
            EXPECT_EQ(r.file.colour, mono);
            EXPECT_EQ(frames_differ(r.file, grey), "");
        }
        if (c.integrates_colour) {
            SCOPED_TRACE("integrated greyscale");
            const Result r = run_to_file(row, c.camera_samples, Run::integrated_greyscale);
            EXPECT_FALSE(r.overrun);
            EXPECT_EQ(r.file.colour, mono);
            EXPECT_EQ(frames_differ(r.file, grey_sums), "");
        }
    }
}

// A row changed in any column alone fails a line here.
TEST_F(Format_Table, EachRowReadsSavesDebayersAndIntegratesItsFormatWhole)
{
    const auto rows = Native_Engine::format_rows();
    ASSERT_EQ(rows.size(), format_cases().size()) << "every row has its line";
    for (const Format_Case& c : format_cases()) {
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const Family_Format& r) { return r.family == c.family && r.code == c.format; });
        ASSERT_NE(row, rows.end()) << "family " << int(c.family) << ", format " << c.format;
        check_row(c, *row);
    }
}

