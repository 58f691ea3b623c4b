// The custom resolution: the correction rules of each camera family, and the dialog driven as
// a user drives it (typed text, Validate, OK) under Xvfb.
#include "dialogs/options/ui_custom_resolution.h"

#include "app/message_service.h"
#include "camera/fake_camera.h"
#include "window_test/window_test.h"
#include "gui_test_support.h"

#include <wx/listbox.h>
#include <wx/textctrl.h>

using namespace Orvantel;

namespace {

using window_test::type;

constexpr Ids::Engine_Mode generic = Ids::engine_uvc, zwo = Ids::engine_zwo, touptek = Ids::engine_touptek;

class Resolution_Camera : public Orvantel::Testing::Fake_Camera {
public:
    Resolution_Camera(uint16_t max_w, uint16_t max_h, Ids::Engine_Mode mode, bool on_usb3)
        : Fake_Camera(max_w, max_h)
    {
        set_mode(mode);
        usb3 = on_usb3;
        width = 0;
        height = 0;
    }
    void set_current(uint16_t w, uint16_t h) { width = w, height = h; }
    void set_bin(uint16_t bin) { bin_level = bin; }
};

} // namespace

TEST(CorrectResolution, EachFamilysRule)
{
    struct Case {
        int64_t w, h;
        uint16_t max_w, max_h;
        Ids::Engine_Mode mode;
        bool usb3;
        uint16_t want_w, want_h;
        bool corrected;
    };
    const Case cases[] = {
        // Other cameras: width a multiple of 8, height even, rounded down.
        {1001, 601, 4000, 3000, generic, false, 1000, 600, true},
        {1920, 1080, 4000, 3000, generic, false, 1920, 1080, false},
        {1920, 1080, 4000, 3000, zwo, true, 1920, 1080, false},       // ZWO on USB 3: the same rule
        {1001, 601, 4000, 3000, zwo, true, 1000, 600, true},
        // ZWO on USB 2: a pixel count that is a multiple of 1024, both sides lowered together.
        {1936, 1096, 4000, 3000, zwo, false, 1920, 1080, true},
        {1000, 1000, 4000, 3000, zwo, false, 992, 992, true},
        {1001, 601, 4000, 3000, zwo, false, 976, 576, true},
        {1920, 1080, 4000, 3000, zwo, false, 1920, 1080, false},
        {640, 481, 4000, 3000, zwo, false, 159, 0, true},
        // Clamped to the maximum, reported even when the maximum itself fits.
        {5000, 700, 1920, 1080, generic, false, 1920, 700, true},
        {1920, 5000, 1920, 1080, zwo, false, 1920, 1080, true},
        // Touptek: even sides, an odd one raised by one ...
        {1001, 601, 4000, 3000, touptek, false, 1002, 602, true},
        {1002, 602, 4000, 3000, touptek, false, 1002, 602, false},
        // ... but never past an odd sensor maximum: there it is lowered instead.
        {3001, 2001, 3001, 2001, touptek, false, 3000, 2000, true},
        {5000, 4000, 3001, 2001, touptek, false, 3000, 2000, true},
        // Nothing typed: 0 x 0 is valid on every path (OK refuses it as zero).
        {0, 0, 4000, 3000, generic, false, 0, 0, false},
        {0, 0, 4000, 3000, zwo, false, 0, 0, false},
        {0, 0, 4000, 3000, touptek, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " mode " +
                     std::to_string(static_cast<int>(c.mode)) + (c.usb3 ? " usb3" : "") + " max " +
                     std::to_string(c.max_w) + " x " + std::to_string(c.max_h));
        const Resolution_Correction r = correct_resolution(c.w, c.h, c.max_w, c.max_h, c.mode, c.usb3);
        EXPECT_EQ(r.width, c.want_w);
        EXPECT_EQ(r.height, c.want_h);
        EXPECT_EQ(r.corrected, c.corrected);
        EXPECT_LE(r.width, c.max_w);
        EXPECT_LE(r.height, c.max_h);
    }
}

class CustomResolutionDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORV_REQUIRE_DISPLAY();
        Orvantel::set_message_service(script);
    }
    void TearDown() override { Orvantel::set_message_service(nullptr); }

    static std::vector<std::string> status(UI__CustomResolution* d) { return window_test::items(d->status_list()); }

    std::shared_ptr<Scripted_Message_Service> script = std::make_shared<Scripted_Message_Service>();
    uint16_t width = 111, height = 222;
    bool cancelled = false;
};

TEST_F(CustomResolutionDialog, ValidateThenOkHandsBackTheCorrectedSize)
{
    Resolution_Camera camera(4144, 2822, generic, false);
    camera.set_bin(2);   // the binned maximum: 2072 x 1411 (an odd height)
    camera.set_current(1024, 768);
    std::vector<std::string> opening, after_validate;
    std::string shown_w, shown_h;
    std::vector<std::string> warnings;
    window_test::when_modal<UI__CustomResolution>([&](UI__CustomResolution* d) {
        opening = status(d);
        EXPECT_EQ(d->width_field()->GetValue(), "1024");
        EXPECT_EQ(d->height_field()->GetValue(), "768");
        window_test::click(d->FindWindow(UI__CustomResolution::id_ok));   // not validated yet
        type(d->width_field(), "1001");
        type(d->height_field(), "601");
        window_test::click(d->FindWindow(UI__CustomResolution::id_validate));
        after_validate = status(d);
        shown_w = d->width_field()->GetValue().utf8_string();
        shown_h = d->height_field()->GetValue().utf8_string();
        type(d->height_field(), "6001");   // an edit after validating
        window_test::click(d->FindWindow(UI__CustomResolution::id_ok));
        window_test::click(d->FindWindow(UI__CustomResolution::id_validate));
        window_test::click(d->FindWindow(UI__CustomResolution::id_ok));
    });
    UI__CustomResolution dialog(nullptr, "Custom Resolution", camera, width, height, cancelled);
    dialog.ShowModal();
    // The camera's own maximum has an odd height: the first report says so.
    EXPECT_EQ(opening, (std::vector<std::string>{"Max Resolution: 2072 x 1411", ">>> Resolution Invalid, Auto Corrected"}));
    EXPECT_EQ(after_validate, (std::vector<std::string>{"Max Resolution: 2072 x 1411", ">>> Resolution Invalid, Auto Corrected"}));
    EXPECT_EQ(shown_w, "1000");
    EXPECT_EQ(shown_h, "600");
    const auto requests = script->requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.title, "Warning");
        EXPECT_EQ(r.text, "Click validate Resolution before continuing");
    }
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(width, 1000);
    EXPECT_EQ(height, 1410);   // 6001 clamped to 1411, then made even
}

TEST_F(CustomResolutionDialog, ZeroIsRefusedAndCancelLeavesTheSize)
{
    Resolution_Camera camera(1920, 1080, zwo, false);
    std::vector<std::string> opening, empty_status;
    std::string opening_w;
    window_test::when_modal<UI__CustomResolution>([&](UI__CustomResolution* d) {
        opening = status(d);
        opening_w = d->width_field()->GetValue().utf8_string();
        type(d->width_field(), "");
        type(d->height_field(), "");
        window_test::click(d->FindWindow(UI__CustomResolution::id_validate));
        empty_status = status(d);
        window_test::click(d->FindWindow(UI__CustomResolution::id_ok));
        wxCloseEvent close(wxEVT_CLOSE_WINDOW, d->GetId());
        close.SetEventObject(d);
        d->GetEventHandler()->ProcessEvent(close);
    });
    UI__CustomResolution dialog(nullptr, "Custom Resolution", camera, width, height, cancelled);
    dialog.ShowModal();
    EXPECT_EQ(opening_w, "1920");   // no current size: the maximum
    EXPECT_EQ(opening, (std::vector<std::string>{"Max Resolution: 1920 x 1080", "Resolution is Valid"}));
    EXPECT_EQ(empty_status, (std::vector<std::string>{"Max Resolution: 1920 x 1080", "Resolution is Valid"}));
    const auto requests = script->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].text, "Resolution cannot be zero, try a different value.");
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(width, 111);
    EXPECT_EQ(height, 222);
}

ORV_GUI_TEST_MAIN()
