// The Atik, Imaging Source and Lumenera library stand-ins show cameras only when
// ORV_SIM_CAMERAS asks for them, and follow a changed environment at the next count.
#include "sdk/atik/atik_artemis_sdk.h"
#include "sdk/atik/atik_sim.h"
#include "sdk/lumenera/lucam_sdk.h"
#include "sdk/lumenera/lucam_sim.h"
#include "sdk/tis/tis_sim.h"
#include "sdk/tis/tisgrabber_sdk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>

TEST(CameraStandIns, CountsFollowTheEnvironment)
{
    Atik_Sim::use_environment();
    Tis_Sim::use_environment();
    Lucam_Sim::use_environment();
    struct Case {
        const char* env;   // null: unset
        int atik, tis, lumenera;
    } cases[] = {
        {nullptr, 0, 0, 0},
        {"zwo:2", 0, 0, 0},
        {"atik:1,tis:1,lumenera:1", 1, 1, 1},
        {"atik:2,lumenera:3", 2, 0, 3},
        {"tis:x,atik:", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env ? c.env : "(unset)");
        if (c.env)
            setenv("ORV_SIM_CAMERAS", c.env, 1);
        else
            unsetenv("ORV_SIM_CAMERAS");
        EXPECT_EQ(ArtemisDeviceCount(), c.atik);
        EXPECT_EQ(IC_GetDeviceCount(), c.tis);
        EXPECT_EQ(LucamNumCameras(), c.lumenera);
    }
    // The stock cameras: names and ids as their drivers list them.
    setenv("ORV_SIM_CAMERAS", "atik:2,lumenera:3", 1);
    ASSERT_EQ(ArtemisDeviceCount(), 2);
    ASSERT_EQ(IC_GetDeviceCount(), 0);
    char name[255] = {};
    ASSERT_TRUE(ArtemisDeviceName(0, name));
    EXPECT_STREQ(name, "Atik 414EX");
    ASSERT_TRUE(ArtemisDeviceName(1, name));
    EXPECT_STREQ(name, "Atik 320E");
    EXPECT_FALSE(ArtemisDeviceName(2, name));
    Lucam_Version versions[3] = {};
    EXPECT_EQ(LucamEnumCameras(versions, 3), 3);
    EXPECT_EQ(versions[0].camera_id, 423u);
    EXPECT_EQ(versions[1].camera_id, 57u);
    unsetenv("ORV_SIM_CAMERAS");
    EXPECT_EQ(IC_GetDevice(0), nullptr);
}

TEST(CameraStandIns, AtikExposureRunsInRealTimeAndDownloadsOnce)
{
    Orv_Sim::set_time_scale(1.0);
    Atik_Sim::use_models({Atik_Sim::make_model("Atik Test", 32, 16, false, false, false, false)});
    ASSERT_EQ(ArtemisDeviceCount(), 1);
    ArtemisHandle h = ArtemisConnect(0);
    ASSERT_NE(h, nullptr);
    int x, y, w, hgt, bx, by;
    EXPECT_EQ(ArtemisGetImageData(h, &x, &y, &w, &hgt, &bx, &by), ARTEMIS_OPERATION_FAILED) << "nothing exposed";
    ASSERT_EQ(ArtemisStartExposureMS(h, 30), ARTEMIS_OK);
    EXPECT_EQ(ArtemisCameraState(h), CAMERA_EXPOSING);
    EXPECT_FALSE(ArtemisImageReady(h));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_TRUE(ArtemisImageReady(h));
    ASSERT_EQ(ArtemisGetImageData(h, &x, &y, &w, &hgt, &bx, &by), ARTEMIS_OK);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(hgt, 16);
    EXPECT_NE(ArtemisImageBuffer(h), nullptr);
    EXPECT_EQ(ArtemisGetImageData(h, &x, &y, &w, &hgt, &bx, &by), ARTEMIS_OPERATION_FAILED) << "downloaded once";
    EXPECT_EQ(ArtemisOpenShutter(h), ARTEMIS_INVALID_FUNCTION) << "no shutter";
    EXPECT_TRUE(ArtemisDisconnect(h));
    EXPECT_EQ(ArtemisStartExposureMS(h, 30), ARTEMIS_INVALID_PARAMETER) << "a disconnected handle";
    Atik_Sim::use_environment();
}
