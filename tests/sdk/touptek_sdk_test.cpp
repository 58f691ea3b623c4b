// The Touptek-family library stand-in: devices only when asked for, the enumeration record,
// pull-mode callbacks on a library thread, one image per trigger, silence after a
// disconnection and no callback once Stop has returned.
#include "sdk/touptek/toup_sdk.h"
#include "sdk/touptek/toup_sim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Counts events and pulls each image as a driver does, from inside the callback.
struct Listener {
    Toup_Handle handle = nullptr;
    std::atomic<int> images{0};
    std::atomic<int> disconnects{0};
    std::atomic<int> other{0};
    std::atomic<int> failed_pulls{0};
    std::atomic<int> stop_result{0};
    std::atomic<bool> call_stop{false};
    std::atomic<uint32_t> last_seq{0};
    std::mutex lock;
    std::thread::id thread;
    std::vector<uint8_t> frame = std::vector<uint8_t>(1920 * 1080 * 3);

    static void entry(unsigned event, void* context) { static_cast<Listener*>(context)->on_event(event); }
    void on_event(unsigned event)
    {
        {
            std::lock_guard g(lock);
            thread = std::this_thread::get_id();
        }
        if (call_stop.exchange(false))
            stop_result = Toupcam_Stop(handle);
        if (event == TOUP_EVENT_IMAGE) {
            Toup_Frame_Info_V3 info{};
            if (Toupcam_PullImageV3(handle, frame.data(), 0, 8, 0, &info) < 0)
                ++failed_pulls;
            last_seq = info.seq;
            ++images;
        } else if (event == TOUP_EVENT_DISCONNECTED) {
            ++disconnects;
        } else {
            ++other;
        }
    }
};

template <typename P>
bool eventually(P p, std::chrono::milliseconds limit = 60000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!p()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class ToupSdk : public ::testing::Test {
protected:
    void SetUp() override
    {
        Orv_Sim::set_time_scale(0.001);
        unsetenv("ORV_SIM_CAMERAS");
        for (const char* kind : Toup_Sim::kinds)
            Toup_Sim::use_environment(kind);
    }
    void TearDown() override
    {
        if (listener.handle) {
            Toupcam_Stop(listener.handle);
            Toupcam_Close(listener.handle);
        }
        unsetenv("ORV_SIM_CAMERAS");
    }

    // Opens the first Toupcam camera in RAW 8 at 640x480.
    void open_raw8()
    {
        Toup_Device_V2 list[TOUP_MAX];
        ASSERT_EQ(Toupcam_EnumV2(list), 1u);
        listener.handle = Toupcam_Open(list[0].id);
        ASSERT_NE(listener.handle, nullptr);
        ASSERT_EQ(Toupcam_put_Option(listener.handle, TOUP_OPTION_RAW, 1), TOUP_S_OK);
        ASSERT_EQ(Toupcam_put_Roi(listener.handle, 0, 0, 640, 480), TOUP_S_OK);
        ASSERT_EQ(Toupcam_put_ExpoTime(listener.handle, 1000), TOUP_S_OK);
    }

    Listener listener;
};

} // namespace

TEST_F(ToupSdk, EveryPrefixFindsOnlyTheCamerasOfItsOwnKind)
{
    Toup_Device_V2 list[TOUP_MAX];
    EXPECT_EQ(Toupcam_EnumV2(list), 0u) << "no cameras unless asked for";
    setenv("ORV_SIM_CAMERAS", "touptek:1,altair:2,starshootg:1", 1);
    EXPECT_EQ(Toupcam_EnumV2(list), 1u);
    EXPECT_EQ(Altaircam_EnumV2(list), 2u);
    EXPECT_EQ(Starshootg_EnumV2(list), 1u);
    EXPECT_EQ(Ogmacam_EnumV2(list), 0u);
    EXPECT_EQ(Nncam_EnumV2(list), 0u);
    EXPECT_EQ(Omegonprocam_EnumV2(list), 0u);
    EXPECT_EQ(Svbonycam_EnumV2(list), 0u);

    // Entry 1 of the Altair list: a mono camera. The flag word sits 8 bytes into the model.
    ASSERT_EQ(Altaircam_EnumV2(list), 2u);
    EXPECT_EQ(std::u16string(list[1].displayname), u"Altair Sim Mono");
    uint64_t flags = 0;
    std::memcpy(&flags, reinterpret_cast<const uint8_t*>(list[1].model) + 8, sizeof flags);
    EXPECT_NE(flags & TOUP_FLAG_MONO, 0u);
    EXPECT_EQ(std::u16string(Altaircam_Version()), u"simulated");

    // One library does not open another's cameras.
    EXPECT_EQ(Toupcam_Open(list[1].id), nullptr);
    Toup_Handle h = Altaircam_Open(list[1].id);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Altaircam_Open(list[1].id), nullptr) << "a camera opens once";
    EXPECT_EQ(Toupcam_get_MaxBitDepth(h), TOUP_E_INVALIDARG) << "a handle of another library";
    EXPECT_EQ(Altaircam_get_MaxBitDepth(h), 12);
    Altaircam_Close(h);
    EXPECT_EQ(Altaircam_get_MaxBitDepth(h), TOUP_E_INVALIDARG) << "a closed handle";
}

TEST_F(ToupSdk, PullModeAnnouncesEachImageOnALibraryThreadAndFallsSilentAtStop)
{
    setenv("ORV_SIM_CAMERAS", "touptek:1", 1);
    open_raw8();
    ASSERT_EQ(Toupcam_StartPullModeWithCallback(listener.handle, &Listener::entry, &listener), TOUP_S_OK);
    ASSERT_TRUE(eventually([&] { return listener.images.load() >= 5; }));
    EXPECT_EQ(listener.failed_pulls.load(), 0);
    {
        std::lock_guard g(listener.lock);
        EXPECT_NE(listener.thread, std::this_thread::get_id());
    }
    EXPECT_GT(listener.last_seq.load(), 0u);

    EXPECT_EQ(Toupcam_Stop(listener.handle), TOUP_S_OK);
    const int at_stop = listener.images.load();
    // The pulled frame is the camera's (read after Stop: no callback writes it any more).
    Orv_Sim::Frame_Format f;
    f.width = 640;
    f.height = 480;
    EXPECT_EQ(listener.frame[640 * 479 + 639], uint8_t(Orv_Sim::gradient_value(f, 639, 479, 0)));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(listener.images.load(), at_stop) << "a callback after Stop returned";
    Toup_Frame_Info_V3 info{};
    EXPECT_LT(Toupcam_PullImageV3(listener.handle, listener.frame.data(), 0, 8, 0, &info), 0) << "nothing to pull";
}

TEST_F(ToupSdk, AWrongBitCountAndStopFromInsideTheCallbackAreRefused)
{
    setenv("ORV_SIM_CAMERAS", "touptek:1", 1);
    open_raw8();
    listener.call_stop = true;
    ASSERT_EQ(Toupcam_StartPullModeWithCallback(listener.handle, &Listener::entry, &listener), TOUP_S_OK);
    ASSERT_TRUE(eventually([&] { return listener.images.load() >= 1; }));
    EXPECT_EQ(listener.stop_result.load(), TOUP_E_WRONG_THREAD);
    ASSERT_EQ(Toupcam_Stop(listener.handle), TOUP_S_OK);

    // RAW 8 frames are pulled with 8 bits, not 24.
    struct Wrong_Bits : Listener {
        static void entry(unsigned event, void* c)
        {
            auto* self = static_cast<Wrong_Bits*>(c);
            if (event == TOUP_EVENT_IMAGE && Toupcam_PullImageV3(self->handle, self->frame.data(), 0, 24, 0, nullptr) ==
                                                 TOUP_E_INVALIDARG)
                ++self->failed_pulls;
        }
    } wrong;
    wrong.handle = listener.handle;
    ASSERT_EQ(Toupcam_StartPullModeWithCallback(listener.handle, &Wrong_Bits::entry, &wrong), TOUP_S_OK);
    EXPECT_TRUE(eventually([&] { return wrong.failed_pulls.load() >= 1; }));
    Toupcam_Stop(listener.handle);
}

TEST_F(ToupSdk, TriggerModeGivesOneImagePerTrigger)
{
    setenv("ORV_SIM_CAMERAS", "touptek:1", 1);
    open_raw8();
    EXPECT_EQ(Toupcam_Trigger(listener.handle, 1), TOUP_E_UNEXPECTED) << "no pull mode yet";
    ASSERT_EQ(Toupcam_put_Option(listener.handle, TOUP_OPTION_TRIGGER, 1), TOUP_S_OK);
    ASSERT_EQ(Toupcam_StartPullModeWithCallback(listener.handle, &Listener::entry, &listener), TOUP_S_OK);
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(listener.images.load(), 0) << "no trigger, no image";

    ASSERT_EQ(Toupcam_Trigger(listener.handle, 1), TOUP_S_OK);
    ASSERT_TRUE(eventually([&] { return listener.images.load() == 1; }));
    ASSERT_EQ(Toupcam_Trigger(listener.handle, 2), TOUP_S_OK);
    ASSERT_TRUE(eventually([&] { return listener.images.load() == 3; }));
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(listener.images.load(), 3);
}

TEST_F(ToupSdk, ANewExposureTimeCutsTheTriggeredExposureShort)
{
    setenv("ORV_SIM_CAMERAS", "touptek:1", 1);
    open_raw8();
    // 200 s at this scale, far beyond the wait below: only the new time ends the exposure.
    Orv_Sim::set_time_scale(10);
    ASSERT_EQ(Toupcam_put_ExpoTime(listener.handle, 20000000), TOUP_S_OK);
    ASSERT_EQ(Toupcam_put_Option(listener.handle, TOUP_OPTION_TRIGGER, 1), TOUP_S_OK);
    ASSERT_EQ(Toupcam_StartPullModeWithCallback(listener.handle, &Listener::entry, &listener), TOUP_S_OK);
    ASSERT_EQ(Toupcam_Trigger(listener.handle, 1), TOUP_S_OK);
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(Toupcam_put_ExpoTime(listener.handle, 20000), TOUP_S_OK);
    ASSERT_TRUE(eventually([&] { return listener.images.load() == 1; }));
}

TEST_F(ToupSdk, ADisconnectionIsAnnouncedOnceAndThenNothingMore)
{
    setenv("ORV_SIM_CAMERAS", "touptek:1", 1);
    open_raw8();
    ASSERT_EQ(Toupcam_StartPullModeWithCallback(listener.handle, &Listener::entry, &listener), TOUP_S_OK);
    ASSERT_TRUE(eventually([&] { return listener.images.load() >= 2; }));
    Toup_Sim::camera("touptek", 0)->unplug();
    ASSERT_TRUE(eventually([&] { return listener.disconnects.load() == 1; }));
    const int images = listener.images.load();
    EXPECT_FALSE(Toup_Sim::post_event("touptek", 0, TOUP_EVENT_ERROR));
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(listener.images.load(), images);
    EXPECT_EQ(listener.disconnects.load(), 1);
    EXPECT_EQ(listener.other.load(), 0);
    EXPECT_LT(Toupcam_get_MaxBitDepth(listener.handle), 0) << "an unplugged camera answers nothing";
    EXPECT_EQ(Toupcam_Stop(listener.handle), TOUP_S_OK);
    Toup_Sim::camera("touptek", 0)->plug_in();
}

TEST_F(ToupSdk, InjectedEventsReachTheCallback)
{
    setenv("ORV_SIM_CAMERAS", "touptek:1", 1);
    open_raw8();
    ASSERT_EQ(Toupcam_put_Option(listener.handle, TOUP_OPTION_TRIGGER, 1), TOUP_S_OK);
    EXPECT_FALSE(Toup_Sim::post_event("touptek", 0, TOUP_EVENT_NOFRAMETIMEOUT)) << "no pull mode yet";
    ASSERT_EQ(Toupcam_StartPullModeWithCallback(listener.handle, &Listener::entry, &listener), TOUP_S_OK);
    EXPECT_TRUE(Toup_Sim::post_event("touptek", 0, TOUP_EVENT_NOFRAMETIMEOUT));
    EXPECT_TRUE(eventually([&] { return listener.other.load() == 1; }));
}
