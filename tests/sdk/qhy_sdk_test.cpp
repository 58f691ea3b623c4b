// The QHY camera library stand-in: what the QHY driver relies on beyond the simulated sensor
// (ids, handles that outlive a release, stream modes, polled live frames, blocking single
// frames that end on cancel, geometry checks).
#include "sdk/qhy/qhy_camera_sdk.h"
#include "sdk/qhy/qhy_sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

class QhySdk : public ::testing::Test {
protected:
    void SetUp() override
    {
        Orv_Sim::set_time_scale(0.001);
        ASSERT_EQ(InitQHYCCDResource(), qhy_success);
        Qhy_Sim::use_models({Qhy_Sim::stock_model(0), Qhy_Sim::stock_model(1)});
        ASSERT_EQ(ScanQHYCCD(), 2u);
        char id[64];
        ASSERT_EQ(GetQHYCCDId(0, id), qhy_success);
        handle = OpenQHYCCD(id);
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(InitQHYCCD(handle), qhy_success);
    }
    void TearDown() override
    {
        CloseQHYCCD(handle);
        ReleaseQHYCCDResource();
        Qhy_Sim::use_environment();
        Orv_Sim::set_time_scale(1.0);
    }
    Qhy_Camera* handle = nullptr;
    uint32_t w = 0, h = 0, bits = 0, channels = 0;
};

} // namespace

TEST(QhySdkDevices, NoCamerasUnlessTheEnvironmentAsksAndIdsCarryTheSerial)
{
    ASSERT_EQ(InitQHYCCDResource(), qhy_success);
    Qhy_Sim::use_environment();
    unsetenv("ORV_SIM_CAMERAS");
    EXPECT_EQ(ScanQHYCCD(), 0u);
    char id[64];
    EXPECT_EQ(GetQHYCCDId(0, id), qhy_error);
    setenv("ORV_SIM_CAMERAS", "zwo:1,qhy:3", 1);
    ASSERT_EQ(ScanQHYCCD(), 3u);
    ASSERT_EQ(GetQHYCCDId(2, id), qhy_success);
    EXPECT_EQ(std::string(id).rfind("QHY5LII-C-", 0), 0u) << id;
    EXPECT_EQ(OpenQHYCCD("QHY-none-0"), nullptr);
    // Releasing every hold does not invalidate an open camera's handle.
    Qhy_Camera* cam = OpenQHYCCD(id);
    ASSERT_NE(cam, nullptr);
    ReleaseQHYCCDResource();
    EXPECT_EQ(ScanQHYCCD(), qhy_error) << "scanning needs the library initialised";
    EXPECT_EQ(InitQHYCCD(cam), qhy_success);
    EXPECT_EQ(CloseQHYCCD(cam), qhy_success);
    unsetenv("ORV_SIM_CAMERAS");
    Qhy_Sim::use_environment();
}

TEST_F(QhySdk, AvailabilityAnswersAndGeometry)
{
    EXPECT_EQ(IsQHYCCDControlAvailable(handle, qhy_colour), uint32_t(qhy_bayer_rg));
    EXPECT_EQ(IsQHYCCDControlAvailable(handle, qhy_bin4x4), qhy_success);
    EXPECT_EQ(IsQHYCCDControlAvailable(handle, qhy_cooler), qhy_error) << "an uncooled camera";
    EXPECT_EQ(GetQHYCCDParam(handle, qhy_cooler), double(qhy_error));
    EXPECT_EQ(SetQHYCCDResolution(handle, 0, 0, 1921, 1080), qhy_error);
    ASSERT_EQ(SetQHYCCDBinMode(handle, 2, 2), qhy_success);
    EXPECT_EQ(SetQHYCCDResolution(handle, 0, 0, 961, 540), qhy_error) << "binned pixels";
    ASSERT_EQ(SetQHYCCDResolution(handle, 10, 0, 640, 480), qhy_success);
    ASSERT_EQ(SetQHYCCDDebayerOnOff(handle, true), qhy_success);
    auto cam = Qhy_Sim::camera(0);
    EXPECT_EQ(cam->format().channels, 3);
    ASSERT_EQ(SetQHYCCDBitsMode(handle, 16), qhy_success);
    EXPECT_EQ(cam->format().channels, 1) << "16-bit frames are never debayered";
    EXPECT_EQ(cam->format().bytes(), 640u * 480 * 2);
}

TEST_F(QhySdk, LiveFramesArePolledAndSingleFramesBlockUntilCancelled)
{
    ASSERT_EQ(SetQHYCCDResolution(handle, 0, 0, 320, 240), qhy_success);
    std::vector<uint8_t> buffer(320 * 240);
    EXPECT_EQ(GetQHYCCDLiveFrame(handle, &w, &h, &bits, &channels, buffer.data()), qhy_error) << "not streaming";
    ASSERT_EQ(SetQHYCCDParam(handle, qhy_exposure, 20000000.0), qhy_success);   // 20 ms scaled
    ASSERT_EQ(BeginQHYCCDLive(handle), qhy_success);
    // The poll answers at once until the frame is due (one that waited for it would get it).
    EXPECT_EQ(GetQHYCCDLiveFrame(handle, &w, &h, &bits, &channels, buffer.data()), qhy_error);
    while (GetQHYCCDLiveFrame(handle, &w, &h, &bits, &channels, buffer.data()) != qhy_success)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(std::make_tuple(w, h, bits, channels), std::make_tuple(320u, 240u, 8u, 1u));

    // A single frame leaves the live mode and blocks until the exposure ends or is cancelled.
    ASSERT_EQ(SetQHYCCDParam(handle, qhy_exposure, 10e9), qhy_success);
    EXPECT_EQ(GetQHYCCDParam(handle, qhy_exposure), 3.6e9) << "held to the range: an hour, 3.6 s scaled";
    ASSERT_NE(ExpQHYCCDSingleFrame(handle), qhy_error);
    auto read = std::async(std::launch::async,
                           [&] { return GetQHYCCDSingleFrame(handle, &w, &h, &bits, &channels, buffer.data()); });
    EXPECT_EQ(read.wait_for(30ms), std::future_status::timeout);
    EXPECT_EQ(CancelQHYCCDExposing(handle), qhy_success);
    ASSERT_EQ(read.wait_for(1s), std::future_status::ready);
    EXPECT_EQ(read.get(), qhy_error);
}
