// The V4L2 media layer against recorded devices, and against a real /dev/video* node when the
// machine has one.
#include "platform/v4l2_media.h"
#include "tests/platform/fake_v4l2.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

using namespace Orvantel;
using namespace Orvantel::Testing;

namespace {

Fake_Device webcam(const std::string& path, const std::string& card)
{
    Fake_Device d;
    d.path = path;
    d.card = card;
    d.formats = {{Media::fourcc_yuyv, {{640, 480, {{1, 30}, {1, 15}}}, {320, 240}}},
                 {Media::fourcc_mjpeg, {{1280, 720}}}};
    return d;
}

} // namespace

TEST(V4l2Media, ListsCaptureNodesByCardAndSkipsTheOthers)
{
    Fake_V4l2 fake;
    fake.add(webcam("/dev/video0", "HD Pro Webcam C920"));
    Fake_Device metadata = webcam("/dev/video1", "HD Pro Webcam C920");
    metadata.device_caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;   // the camera's metadata node
    fake.add(metadata);
    Fake_Device gone = webcam("/dev/video2", "Unplugged");
    gone.unplug_after = 0;   // cannot be opened
    fake.add(gone);
    fake.add(webcam("/dev/video3", std::string(40, 'N')));   // a card name that fills the field

    const auto list = Media::list_devices(fake);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, "/dev/video0");
    EXPECT_EQ(list[0].name, "HD Pro Webcam C920");
    EXPECT_EQ(list[1].name, std::string(31, 'N')) << "the card field is 32 bytes with its terminator";
    EXPECT_EQ(fake.open_count(), 0) << "listing closes every node it opened";
}

TEST(V4l2Media, NativeTypesFollowFormatsSizesAndIntervals)
{
    auto fake = std::make_shared<Fake_V4l2>();
    Fake_Device d = webcam("/dev/video0", "Cam");
    d.formats[1].sizes[0].intervals.clear();   // a size without a frame rate
    fake->add(d);
    Media::Media_Source source(fake, "/dev/video0");
    const auto types = source.native_types();
    ASSERT_EQ(types.size(), 4u);
    EXPECT_EQ(types[0].width, 640u);
    EXPECT_EQ(types[0].interval_denominator, 30u);
    EXPECT_EQ(types[1].width, 640u);
    EXPECT_EQ(types[1].interval_denominator, 15u);
    EXPECT_EQ(types[2].width, 320u);
    EXPECT_EQ(types[3].fourcc, Media::fourcc_mjpeg);
    EXPECT_FALSE(types[3].has_rate);
}

TEST(V4l2Media, StreamsThroughFewerBuffersThanFramesAndGoesOnAfterARefusedSample)
{
    auto fake = std::make_shared<Fake_V4l2>();
    Fake_Device d = webcam("/dev/video0", "Cam");
    d.row_padding = 64;
    for (int i = 0; i < 10; ++i)
        d.frames.push_back(yuyv_frame(320, 240, 64, uint8_t(i)));
    fake->add(d);
    Media::Media_Source source(fake, "/dev/video0");
    const auto f = source.set_type(Media::fourcc_yuyv, 320, 240);
    EXPECT_EQ(f.bytes_per_line, 320u * 2 + 64);
    source.start_stream(4);
    std::vector<int> tags;
    for (int i = 0; i < 10; ++i) {
        auto read = [&](const Media::Sample& s) {
            EXPECT_EQ(s.length, size_t(704) * 240);
            EXPECT_EQ(s.bytes_per_line, 704u);
            if (i == 4)
                throw std::runtime_error("refused");
            tags.push_back(s.data[0]);
        };
        if (i == 4)
            EXPECT_THROW(source.read_sample(100, read), std::runtime_error);
        else
            EXPECT_TRUE(source.read_sample(100, read));
    }
    EXPECT_EQ(tags, (std::vector<int>{0, 1, 2, 3, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(source.read_sample(5, [](const Media::Sample&) { FAIL(); })) << "no frame: no sample";
    EXPECT_THROW(source.set_type(Media::fourcc_yuyv, 640, 480), Media::Media_Error) << "format fixed while streaming";
    source.stop_stream();
    EXPECT_TRUE(fake->journal_has("STREAMOFF"));
    EXPECT_TRUE(fake->journal_has("REQBUFS 0"));
}

TEST(V4l2Media, AnUnplugMidStreamIsDeviceGone)
{
    auto fake = std::make_shared<Fake_V4l2>();
    Fake_Device d = webcam("/dev/video0", "Cam");
    d.frames.assign(5, yuyv_frame(320, 240));
    d.unplug_after = 2;
    fake->add(d);
    Media::Media_Source source(fake, "/dev/video0");
    source.set_type(Media::fourcc_yuyv, 320, 240);
    source.start_stream();
    auto ignore = [](const Media::Sample&) {};
    EXPECT_TRUE(source.read_sample(100, ignore));
    EXPECT_TRUE(source.read_sample(100, ignore));
    try {
        source.read_sample(100, ignore);
        FAIL() << "the read after the unplug succeeded";
    } catch (const Media::Media_Device_Gone& e) {
        EXPECT_EQ(e.error_number(), ENODEV);
        EXPECT_NE(std::string(e.what()).find("/dev/video0"), std::string::npos) << e.what();
    }
}

TEST(V4l2Media, ControlRangesValuesAndRefusals)
{
    auto fake = std::make_shared<Fake_V4l2>();
    Fake_Device d = webcam("/dev/video0", "Cam");
    d.controls[cid("brightness")] = {-64, 64, 1, 0, 10, false};
    d.controls[cid("hue")] = {-40, 40, 1, 0, 0, true};
    fake->add(d);
    Media::Media_Source source(fake, "/dev/video0");
    Media::Control_Range r;
    ASSERT_TRUE(source.query_range(cid("brightness"), r));
    EXPECT_EQ(r.minimum, -64);
    EXPECT_EQ(r.maximum, 64);
    EXPECT_FALSE(source.query_range(cid("hue"), r)) << "disabled";
    EXPECT_FALSE(source.query_range(cid("gamma"), r)) << "absent";
    EXPECT_EQ(source.get_value(cid("brightness")), 10);
    source.set_value(cid("brightness"), -20);
    EXPECT_EQ(source.get_value(cid("brightness")), -20);
    EXPECT_THROW(source.set_value(cid("brightness"), 500), Media::Media_Error);
    EXPECT_THROW(source.get_value(cid("gamma")), Media::Media_Error);
}

TEST(V4l2Media, OpeningAMissingNodeSaysWhich)
{
    auto fake = std::make_shared<Fake_V4l2>();
    try {
        Media::Media_Source source(fake, "/dev/video9");
        FAIL();
    } catch (const Media::Media_Error& e) {
        EXPECT_NE(std::string(e.what()).find("/dev/video9"), std::string::npos) << e.what();
    }
}

// Only where the machine has a video node: it is opened read-only for listing, never streamed.
TEST(V4l2Media, RealDeviceNodesAreListedReadOnly)
{
    auto system = Media::system_backend();
    const auto nodes = system->device_nodes();
    if (nodes.empty())
        GTEST_SKIP() << "no /dev/video* node on this machine";
    const auto list = Media::list_devices(*system);
    for (const auto& entry : list) {
        EXPECT_FALSE(entry.path.empty());
        EXPECT_NE(std::find(nodes.begin(), nodes.end(), entry.path), nodes.end());
    }
    SUCCEED() << list.size() << " capture nodes of " << nodes.size();
}
