// The plate-solve dialogs under Xvfb, driven as a user drives them (clicks, typed text) with
// their boxes answered by a script. End to end: the INDI telescope simulator as the mount and
// the web solver's loopback service answering with the pointing error of the simulator; the
// owning window's part (the star-field exposure, the slew-complete relay) is played by a
// stand-in. The meridian flip and the target fields use a fake mount.
#include "../app/widgets/gui_test_support.h"

#include "app/advanced_config.h"
#include "app/message_service.h"
#include "app/orv_events.h"
#include "app/widgets/indicators.h"
#include "astro/maths_orv.h"
#include "astro/observer_site.h"
#include "astrometry_service_peer.h"
#include "camera/fake_camera.h"
#include "devices/device_events.h"
#include "dialogs/astro/ui_objects.h"
#include "devices/indi/indi_mount.h"
#include "fake_mount.h"
#include "solving/frame_records.h"
#include "indi_server_peer.h"
#include "camera/capture_log.h"
#include "output/tiff_processor.h"
#include "solving/astrometry_net.h"
#include "solving/ui_astrometrics_image.h"
#include "solving/ui_astrometry.h"
#include "solving/ui_astrometry_setup.h"
#include "solving/ui_meridian_flip.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/valtext.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

using namespace Orvantel;
using namespace Orvantel_Astrometry;
using Orvantel::Testing::Astrometry_Service_Peer;
using Orvantel::Testing::Indi_Server_Peer;
using solver_test::Fake_Mount;

::testing::Environment* const gui_environment = ::testing::AddGlobalTestEnvironment(new Orv_Test::Gui_Environment);

namespace {

using window_test::alive;
using window_test::pump_until;
using window_test::send_click;


// A 16-bit star field with sky, noise, a few saturated stars and a hot pixel.
void write_star_field(const std::string& path, uint32_t width = 320, uint32_t height = 240)
{
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 40);
    std::vector<double> sky(size_t(width) * height, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            sky[size_t(y) * width + x] = 900 + 2.0 * x + noise(random);
    std::uniform_real_distribution<double> flux(300, 90000);
    for (int s = 0; s < 60; ++s) {
        const double cx = std::uniform_real_distribution<double>(4, width - 4)(random);
        const double cy = std::uniform_real_distribution<double>(4, height - 4)(random);
        const double peak = flux(random);
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                const int x = int(cx) + dx, y = int(cy) + dy;
                sky[size_t(y) * width + x] += peak * std::exp(-(dx * dx + dy * dy) / 3.0);
            }
    }
    std::vector<uint16_t> pixels(sky.size());
    for (size_t i = 0; i < sky.size(); ++i)
        pixels[i] = uint16_t(std::clamp(sky[i], 0.0, 65535.0));
    pixels[width * 17 + 33] = 65535;
    TIFF_Processor().save_tiff_16bit(pixels.data(), width, height, 1, 16, path);
}

// The owning window's part: on the dialog's request it "exposes" (writes a star field into the
// folder it names) and tells the dialog the image is saved; it keeps the other notices.
class Owner : public wxFrame {
public:
    Owner() : wxFrame(nullptr, wxID_ANY, "Owner")
    {
        for (int id : {request_star_field_image, request_restore_save, Orvantel::Ids::Qz_Event_Id{55000009},
                       notice_offset_suspended, notice_offset_restored})
            Bind(EVT_ORV_QZ, &Owner::on_request, this, id);
    }
    wxWindow* dialog = nullptr;
    int exposures = 0, restores = 0;
    std::vector<int> notices;
    std::string folder;

private:
    void on_request(Orv_QZ_Event& e)
    {
        notices.push_back(e.GetId());
        if (e.GetId() == request_star_field_image) {
            ++exposures;
            folder = e.GetString().utf8_string();
            write_star_field(folder + "/solve__000000__data.tiff");
            if (dialog)
                Orv_SendEvent(dialog, message_image_saved);
        } else if (e.GetId() == request_restore_save) {
            ++restores;
        }
    }
};

std::vector<std::string> titles(const Scripted_Message_Service& s)
{
    std::vector<std::string> out;
    for (const auto& r : s.requests())
        out.push_back(r.title);
    return out;
}

bool has(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& l : lines)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

class Solve_Dialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORV_REQUIRE_DISPLAY();
        owner = new Owner;
        config.solver.tmp_image_path = std::getenv("HOME");
        config.solver.mount_settle_time = 0;
        config.solver.astap_path = "/usr/bin/astap_cli";
    }
    void TearDown() override
    {
        if (!Orv_Test::Gui_Environment::started)
            return;
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<AstrometryBase*>(w))
                d->Destroy();
        owner->Destroy();
        window_test::pump();
    }
    // Typed into the optics group, as the user does when no camera gives the figures.
    static void type_optics(AstrometryBase* d)
    {
        const auto& ui = d->controls();
        send_click(d, 10005);
        ui.resolution_x->SetValue("320");
        ui.resolution_y->SetValue("240");
        ui.pixel_x->SetValue("3.8");
        ui.pixel_y->SetValue("3.8");
        ui.focal_length->SetValue("200");
        send_click(d, 10006);
    }

    Advanced_Config config;
    Owner* owner = nullptr;
    std::shared_ptr<Scripted_Message_Service> script = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scope{script};
    Fake_Mount fake;
    Target_Object target;
    Observing_Site site;
};

TEST_F(Solve_Dialogs, TheTargetFieldsShowTheSharedTargetAndRefuseATargetThatIsNoCoordinate)
{
    target.ra = 83.8221;
    target.dec = -5.3911;
    auto* d = new UI_Astrometry(owner, &config, nullptr, &target, &site, &fake, nullptr);
    owner->dialog = d;
    d->Show();
    const auto& f = d->target_fields();
    EXPECT_EQ(f[0]->GetValue(), "5");
    EXPECT_EQ(f[1]->GetValue(), "35");
    EXPECT_EQ(f[2]->GetValue(), "17.30");
    EXPECT_EQ(f[3]->GetValue(), "-5");
    EXPECT_EQ(f[4]->GetValue(), "23");
    EXPECT_EQ(f[5]->GetValue(), "27.96");
    EXPECT_EQ(d->controls().ra_hint->GetValue(), "5.588140");
    EXPECT_EQ(d->controls().dec_hint->GetValue(), "-5.391100");
    // The hints take decimal hours and signed degrees.
    auto* hint_check = dynamic_cast<wxTextValidator*>(d->controls().dec_hint->GetValidator());
    ASSERT_NE(hint_check, nullptr);
    EXPECT_EQ(hint_check->GetCharIncludes(), "0123456789.-");

    // "." passes the field check but is no coordinate: no exposure, no slew.
    type_optics(d);
    ASSERT_TRUE(pump_until([&] { return d->correct_button()->IsEnabled(); })) << "ASTAP tested, field of view valid";
    f[1]->SetValue(".");
    send_click(d, 1003);
    window_test::pump();
    EXPECT_EQ(titles(*script).back(), "Invalid Target");
    EXPECT_EQ(owner->exposures, 0);
    EXPECT_FALSE(d->operation_running());
    // An empty field: the "Missing Data" box.
    f[4]->SetValue("");
    send_click(d, 1004);
    EXPECT_EQ(titles(*script).back(), "Missing Data");
    EXPECT_TRUE(has(d->log_lines(), "Missing coordinates"));
    ASSERT_TRUE(pump_until([&] { return !d->operation_running(); })) << "ASTAP's test ends";

    // "Setup" of the solver opens the plate-solver setup of this dialog's kind, showing the
    // solver the dialog uses (not the one the settings held before it was chosen here); after
    // it the chosen solver is tested again.
    config.solver.type_main = solver_web;
    std::string setup_title, setup_solver;
    std::function<void()> cancel_setup = [&] {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* setup = dynamic_cast<UI_Astrometry_Setup*>(w); setup && setup->IsModal()) {
                setup_title = setup->GetTitle().utf8_string();
                if (auto* choice = dynamic_cast<wxChoice*>(setup->FindWindow(1008)))
                    setup_solver = choice->GetStringSelection().utf8_string();
                send_click(setup, 1001);
                return;
            }
        wxTheApp->CallAfter(cancel_setup);
    };
    wxTheApp->CallAfter(cancel_setup);
    send_click(d, 10000);
    EXPECT_EQ(setup_title, "Astrometry Setup");
    EXPECT_EQ(setup_solver, "ASTAP");
    EXPECT_EQ(d->controls().solver_choice->GetStringSelection(), "ASTAP");
    EXPECT_TRUE(has(d->log_lines(), "Validating plate solver, please wait"));
    ASSERT_TRUE(pump_until([&] { return !d->operation_running(); }));
    send_click(d, 1000);
    EXPECT_TRUE(pump_until([&] { return !alive(d); }, 10));
}

TEST_F(Solve_Dialogs, TheFlipsSunWarningDeclinedReturnsToReadyAndANewFlipClearsTheCancel)
{
    fake.sun_up = true;
    target.ra = 120;
    target.dec = 30;
    auto* d = new UI_Meridian_Flip(owner, &config, nullptr, &fake, &target, nullptr);
    owner->dialog = d;
    d->Show();
    window_test::pump();
    EXPECT_FALSE(d->solve_after_flip_box()->IsEnabled()) << "no camera: no solve after the flip";
    script->push_answer(Message_Answer_Button::no);
    send_click(d, 1002);
    ASSERT_FALSE(script->requests().empty());
    EXPECT_EQ(script->requests().back().title, "SUN WARNING");
    EXPECT_EQ(fake.slews, 0);
    EXPECT_TRUE(d->flip_button()->IsEnabled()) << "back at ready, the flip can be tried again";
    EXPECT_FALSE(d->flip_activity_group()->IsShown());
    EXPECT_FALSE(d->operation_running());

    // A cancelled flip ends without the not-ready report ...
    fake.sun_up = false;
    send_click(d, 1002);
    ASSERT_EQ(fake.slews, 1);
    EXPECT_TRUE(d->flip_activity_group()->IsShown());
    send_click(d, 1003);
    EXPECT_EQ(fake.aborts, 1);
    wxQueueEvent(d, Orv_QZ_Event(EVT_ORV_QZ, notice_slew_complete).Clone());
    ASSERT_TRUE(pump_until([&] { return d->flip_button()->IsEnabled(); }, 10));
    const size_t boxes = script->requests().size();
    // ... and the next flip that stays on the same side reports it again.
    send_click(d, 1002);
    EXPECT_FALSE(d->cancelled());
    wxQueueEvent(d, Orv_QZ_Event(EVT_ORV_QZ, notice_slew_complete).Clone());
    ASSERT_TRUE(pump_until([&] { return script->requests().size() > boxes; }, 10));
    EXPECT_EQ(script->requests().back().title, "Information");
    EXPECT_TRUE(d->flip_button()->IsEnabled());

    // On the other side of the pier the flip is done; "CLOSE" ends with 0.
    send_click(d, 1002);
    fake.side = 1;
    wxQueueEvent(d, Orv_QZ_Event(EVT_ORV_QZ, notice_slew_complete).Clone());
    ASSERT_TRUE(pump_until([&] { return has(d->log_lines(), "All operations have completed."); }, 10));
    EXPECT_FALSE(d->flip_button()->IsEnabled());
    send_click(d, 1000);
    EXPECT_TRUE(pump_until([&] { return !alive(d); }, 10));
}

TEST_F(Solve_Dialogs, WithoutAMountTheDialogsAskNothingOfOne)
{
    target.ra = 120;
    target.dec = 30;
    auto* flip = new UI_Meridian_Flip(owner, &config, nullptr, nullptr, &target, nullptr);
    flip->Show();
    send_click(flip, 1002);
    send_click(flip, 1003);
    EXPECT_TRUE(has(flip->log_lines(), "There is no mount connected."));
    EXPECT_TRUE(flip->flip_button()->IsEnabled());
    EXPECT_FALSE(flip->operation_running());
    send_click(flip, 1000);
    EXPECT_TRUE(pump_until([&] { return !alive(flip); }, 10));

    // A loaded image without hints and no mount to take them from: the hints stay for the user,
    // and solving asks for them.
    const std::string image = std::string(std::getenv("HOME")) + "/field.tiff";
    write_star_field(image);
    UI_Astrometrics_Image::file_chooser = [image] { return image; };
    config.solver.type_image = solver_astap;
    auto* d = new UI_Astrometrics_Image(owner, &config, nullptr, nullptr, &target, nullptr, false);
    d->Show();
    ASSERT_TRUE(pump_until([&] { return !d->operation_running(); }));
    send_click(d, 1002);
    UI_Astrometrics_Image::file_chooser = nullptr;
    EXPECT_TRUE(d->loaded());
    EXPECT_TRUE(d->controls().ra_hint->GetValue().empty());
    type_optics(d);
    ASSERT_TRUE(d->solve_button()->IsEnabled()) << "ASTAP tested and the field of view valid";
    send_click(d, 1000);
    ASSERT_FALSE(script->requests().empty());
    EXPECT_EQ(script->requests().back().title, "Astrometry Data Error");
    EXPECT_NE(script->requests().back().text.find("there is no mount"), std::string::npos);
    EXPECT_FALSE(d->operation_running());
    send_click(d, 1001);
    EXPECT_TRUE(pump_until([&] { return !alive(d); }, 10));
}

// A flip is done only when the mount got to the target on the other side of the pier: one
// stopped on the way (by the hand controller, say) or cancelled is reported so, whichever side
// the mount reports where it stopped, and Perform can be pressed again.
TEST_F(Solve_Dialogs, AFlipStoppedShortOrCancelledIsNotDone)
{
    target.ra = 120;
    target.dec = 30;
    fake.side = 0;
    auto* d = new UI_Meridian_Flip(owner, &config, nullptr, &fake, &target, nullptr);
    owner->dialog = d;
    d->Show();
    window_test::pump();
    struct Case {
        bool cancel;
        const char* line;
        UI_Meridian_Flip::Flip_Outcome outcome;
    };
    const Case cases[] = {
        {false, "The mount stopped before reaching the target: the meridian flip is not complete.",
         UI_Meridian_Flip::Flip_Outcome::stopped_short},
        {true, "Meridian flip cancelled: the mount was stopped before reaching the target.",
         UI_Meridian_Flip::Flip_Outcome::cancelled},
    };
    for (const Case& c : cases) {
        const int before = fake.slews;
        send_click(d, 1002);
        ASSERT_EQ(fake.slews, before + 1);
        EXPECT_EQ(d->outcome(), UI_Meridian_Flip::Flip_Outcome::running);
        if (c.cancel)
            send_click(d, 1003);
        // Stopped 60 degrees short, past the pole: the other side reported.
        fake.ra = 60;
        fake.side = 1 - fake.side;
        wxQueueEvent(d, Orv_QZ_Event(EVT_ORV_QZ, notice_slew_complete).Clone());
        ASSERT_TRUE(pump_until([&] { return has(d->log_lines(), c.line); }, 10)) << c.line;
        EXPECT_EQ(d->outcome(), c.outcome);
        EXPECT_FALSE(has(d->log_lines(), "All operations have completed."));
        EXPECT_TRUE(d->flip_button()->IsEnabled()) << "Perform usable again";
        EXPECT_FALSE(d->operation_running());
        EXPECT_FALSE(d->flip_activity_group()->IsShown());
    }
    // Tried again and carried out: done, and only now.
    send_click(d, 1002);
    fake.side = 1 - fake.side;
    wxQueueEvent(d, Orv_QZ_Event(EVT_ORV_QZ, notice_slew_complete).Clone());
    ASSERT_TRUE(pump_until([&] { return has(d->log_lines(), "All operations have completed."); }, 10));
    EXPECT_EQ(d->outcome(), UI_Meridian_Flip::Flip_Outcome::done);
    send_click(d, 1000);
    EXPECT_TRUE(pump_until([&] { return !alive(d); }, 10));
}

// Each try is judged by where the mount is at its end, against the side the flip is to leave:
// after a flip cancelled past the pole (the new side reported), the next try that lands on the
// target on that side is the flip done, not "not ready". The dialog's result says what was made.
TEST_F(Solve_Dialogs, ARetryAfterAFlipCancelledPastThePoleIsJudgedAgainstTheSideItLeft)
{
    target.ra = 120;
    target.dec = 30;
    fake.side = 0;
    const auto slew_end = [&](UI_Meridian_Flip* d, bool stopped) {
        Orv_QZ_Event e(EVT_ORV_QZ, notice_slew_complete);
        e.flag = stopped;
        wxQueueEvent(d, e.Clone());
    };
    const std::string not_ready = "The mount is not ready to flip, try again in one minute";

    auto* d = new UI_Meridian_Flip(owner, &config, nullptr, &fake, &target, nullptr);
    owner->dialog = d;
    d->Show();
    window_test::pump();
    EXPECT_EQ(d->close_result(false), Orvantel::flip_not_made);
    EXPECT_EQ(d->close_result(true), Orvantel::flip_cancelled);
    // Stopped by someone else on the target's doorstep: not a flip.
    send_click(d, 1002);
    slew_end(d, true);
    ASSERT_TRUE(pump_until([&] { return d->outcome() == UI_Meridian_Flip::Flip_Outcome::stopped_short; }, 10));
    EXPECT_EQ(d->close_result(false), Orvantel::flip_cancelled);
    // The line that says so is shown whole, the dialog within its screen.
    {
        wxListBox* list = d->controls().log_list;
        window_test::pump();
        ASSERT_TRUE(list->GetString(0).Contains("the meridian flip is not complete."));
        EXPECT_LE(list->GetTextExtent(list->GetString(0)).x, list->GetClientSize().x);
        EXPECT_TRUE(wxDisplay(0u).GetClientArea().Contains(d->GetRect())) << d->GetRect().width;
    }
    // CANCEL past the pole, then Perform: lands on the target on the side reached before.
    send_click(d, 1002);
    send_click(d, 1003);
    fake.ra = 60;
    fake.side = 1;
    slew_end(d, true);
    ASSERT_TRUE(pump_until([&] { return d->outcome() == UI_Meridian_Flip::Flip_Outcome::cancelled; }, 10));
    const size_t boxes = script->requests().size();
    send_click(d, 1002);
    ASSERT_NEAR(fake.ra, 120, 1e-9);
    slew_end(d, false);
    ASSERT_TRUE(pump_until([&] { return d->outcome() == UI_Meridian_Flip::Flip_Outcome::done; }, 10));
    EXPECT_TRUE(has(d->log_lines(), "All operations have completed."));
    EXPECT_FALSE(has(d->log_lines(), not_ready));
    EXPECT_EQ(script->requests().size(), boxes) << "no box";
    EXPECT_EQ(d->close_result(false), Orvantel::flip_completed);
    EXPECT_EQ(d->close_result(true), Orvantel::flip_completed) << "the close box after a flip made";
    send_click(d, 1000);
    EXPECT_TRUE(pump_until([&] { return !alive(d); }, 10));

    // A mount that stays on its side: not ready, and no flip made.
    auto* e = new UI_Meridian_Flip(owner, &config, nullptr, &fake, &target, nullptr);
    owner->dialog = e;
    e->Show();
    window_test::pump();
    send_click(e, 1002);
    slew_end(e, false);
    ASSERT_TRUE(pump_until([&] { return has(e->log_lines(), not_ready); }, 10));
    EXPECT_EQ(e->close_result(false), Orvantel::flip_not_made);
    send_click(e, 1000);
    EXPECT_TRUE(pump_until([&] { return !alive(e); }, 10));
}

TEST_F(Solve_Dialogs, AFlipWithTheSolveAfterItClosesItselfWhenTheFirstSolveMeetsTheAccuracy)
{
    Astrometry_Service_Peer::Options options;   // the image centre is the target itself
    Astrometry_Service_Peer service(options);
    ASSERT_TRUE(service.start()) << service.error();
    Transport_Settings transport;
    transport.poll_interval_ms = 100;
    Astrometry_Net::set_transport(transport);
    config.solver.type_flip = solver_web;
    config.solver.meridian_flip_astrometry = true;
    config.solver.astrometry_net_url = service.address();
    config.solver.astrometry_net_port = service.port();
    config.solver.astrometry_net_apikey = options.api_key;
    target.ra = options.fixed_ra;
    target.dec = options.fixed_dec;
    Orvantel::Testing::Fake_Camera camera(640, 480, 0, 0);

    auto* d = new UI_Meridian_Flip(owner, &config, &camera, &fake, &target, nullptr);
    owner->dialog = d;
    d->Show();
    EXPECT_TRUE(d->solve_after_flip_box()->GetValue());
    EXPECT_TRUE(d->controls().solver_group->IsShown());
    EXPECT_EQ(d->controls().resolution_x->GetValue(), "640") << "the camera's figures";
    type_optics(d);
    ASSERT_TRUE(pump_until([&] { return !d->operation_running() && d->solver_valid && d->fov_valid; }))
        << service.output();
    send_click(d, 1002);
    ASSERT_EQ(fake.slews, 1);
    EXPECT_TRUE(d->controls().activity_group->IsShown()) << "the base's running view with the option";
    fake.side = 1;
    wxQueueEvent(d, Orv_QZ_Event(EVT_ORV_QZ, notice_slew_complete).Clone());
    EXPECT_TRUE(pump_until([&] { return !alive(d); })) << service.output();
    EXPECT_EQ(owner->exposures, 1);
    EXPECT_EQ(fake.slews, 1) << "met at once: no correction";
    EXPECT_EQ(titles(*script).back(), "Astrometry Completed");
    Astrometry_Net::set_transport({});
}

// With the solve after the flip, the running view's CANCEL is the base's: it stops the mount
// too, and the flip's slew end that follows is a cancelled flip, with Perform usable again.
TEST_F(Solve_Dialogs, TheSolveOptionsCancelDuringTheFlipsSlewCancelsTheFlip)
{
    Astrometry_Service_Peer::Options options;
    Astrometry_Service_Peer service(options);
    ASSERT_TRUE(service.start()) << service.error();
    Transport_Settings transport;
    transport.poll_interval_ms = 100;
    Astrometry_Net::set_transport(transport);
    config.solver.type_flip = solver_web;
    config.solver.meridian_flip_astrometry = true;
    config.solver.astrometry_net_url = service.address();
    config.solver.astrometry_net_port = service.port();
    config.solver.astrometry_net_apikey = options.api_key;
    target.ra = options.fixed_ra;
    target.dec = options.fixed_dec;
    Orvantel::Testing::Fake_Camera camera(640, 480, 0, 0);

    auto* d = new UI_Meridian_Flip(owner, &config, &camera, &fake, &target, nullptr);
    owner->dialog = d;
    d->Show();
    type_optics(d);
    ASSERT_TRUE(pump_until([&] { return !d->operation_running() && d->solver_valid && d->fov_valid; }))
        << service.output();
    send_click(d, 1002);
    ASSERT_EQ(fake.slews, 1);
    send_click(d, 10004);
    EXPECT_GE(fake.aborts, 1);
    fake.side = 1;   // stopped past the pole
    fake.ra += 60;
    wxQueueEvent(d, Orv_QZ_Event(EVT_ORV_QZ, notice_slew_complete).Clone());
    ASSERT_TRUE(pump_until(
        [&] { return has(d->log_lines(), "Meridian flip cancelled: the mount was stopped before reaching the target."); },
        10));
    EXPECT_EQ(d->outcome(), UI_Meridian_Flip::Flip_Outcome::cancelled);
    EXPECT_TRUE(d->flip_button()->IsEnabled());
    EXPECT_FALSE(d->operation_running());
    EXPECT_EQ(owner->exposures, 0) << "nothing solved after a cancelled flip";
    send_click(d, 1000);
    EXPECT_TRUE(pump_until([&] { return !alive(d); }, 10));
    Astrometry_Net::set_transport({});
}

// A fake ASTAP as a shell script: it prints its banner when started alone (or hangs, leaving
// a descendant outside its process group that holds the pipe, while the file "hang" exists)
// and answers a solve as the file "mode" says.
class Fake_Astap {
public:
    Fake_Astap() : folder(std::string(std::getenv("HOME")) + "/fake astap")
    {
        std::filesystem::create_directories(folder);
        program = folder + "/astap";
        std::ofstream(program) << "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n"
                                  "if [ $# -eq 0 ]; then\n"
                                  "  if [ -e hang ]; then setsid sleep 600 2>/dev/null & echo $! > escaped.pid; exec sleep 600; fi\n"
                                  "  echo 'ASTAP astrometric solver version CLI-fake'; exit 0\nfi\n"
                                  "if [ \"$(cat mode)\" = flood ]; then exec yes 'not a solver line'; fi\n"
                                  "cat answer\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
    ~Fake_Astap()
    {
        std::ifstream in(folder + "/escaped.pid");
        pid_t pid = 0;
        if (in >> pid && pid > 0)
            ::kill(pid, SIGKILL);
    }
    void set(const std::string& name, const std::string& text) { std::ofstream(folder + "/" + name) << text; }
    std::string folder, program;
};

TEST_F(Solve_Dialogs, AHungOrLyingAstapNeverFreezesTheDialogNorMovesTheMount)
{
    Fake_Astap astap;
    config.solver.astap_path = astap.program;
    config.solver.type_main = solver_astap;
    config.solver.timeout = 60;
    target.ra = 56.95;
    target.dec = 30.2;
    int ticks = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
    timer.Start(20);

    // A solver test that never ends: the dialog opens and goes on working while it waits.
    astap.set("hang", "");
    auto* d = new UI_Astrometry(owner, &config, nullptr, &target, &site, &fake, nullptr);
    owner->dialog = d;
    d->Show();
    const int before = ticks;
    ASSERT_TRUE(pump_until([&] { return ticks >= before + 10; }, 60)) << "the toolkit's timer keeps firing";
    EXPECT_TRUE(d->operation_running()) << "the test still runs";
    EXPECT_EQ(d->controls().solver_button->GetLabel(), "CANCEL");
    send_click(d, 10003);
    ASSERT_TRUE(pump_until([&] { return !d->operation_running(); }, 30));
    EXPECT_TRUE(has(d->log_lines(), "Successfully Cancelled"));
    send_click(d, 1000);
    ASSERT_TRUE(pump_until([&] { return !alive(d); }, 10));

    // Answers that are no position, and a flood of output: each a failure in a box of a
    // readable size, and the mount stays where it is.
    std::filesystem::remove(astap.folder + "/hang");
    struct Case {
        std::string mode, answer, needle;
    };
    const Case cases[] = {
        {"answer", "Solution found: XX: 47 48.0 +30d 12 00\nSolved in 1.0 sec\n", "is not a position on the sky"},
        {"answer", "Solution found: 03: 47 48.0 +99d 00 36\n", "is not a position on the sky"},
        {"answer", "Solution found: 05: 99 99 +30d 12 00\n",
         "the minutes of the right ascension (99) are not from 0 to under 60"},
        {"answer", "garbage \x01\x02 and more", "Data not parsed:"},
        {"flood", "", "ASTAP wrote more than 16 MB of output"},
    };
    for (const Case& c : cases) {
        astap.set("mode", c.mode);
        astap.set("answer", c.answer);
        auto* dialog = new UI_Astrometry(owner, &config, nullptr, &target, &site, &fake, nullptr);
        owner->dialog = dialog;
        dialog->Show();
        type_optics(dialog);
        ASSERT_TRUE(pump_until([&] { return dialog->correct_button()->IsEnabled(); }, 30)) << c.answer;
        const size_t boxes = script->requests().size();
        send_click(dialog, 1003);
        const int at_start = ticks;
        ASSERT_TRUE(pump_until([&] { return script->requests().size() > boxes; }, 60)) << c.answer;
        EXPECT_GT(ticks, at_start) << "the timer fired while the solve ran";
        const Message_Request box = script->requests().back();
        EXPECT_EQ(box.title, "Solve Failed") << box.text;
        EXPECT_NE(box.text.find(c.needle), std::string::npos) << box.text;
        EXPECT_LT(box.text.size(), 3000u);
        EXPECT_EQ(fake.slews, 0) << c.answer;
        EXPECT_FALSE(dialog->operation_running());
        for (const std::string& line : dialog->log_lines())
            EXPECT_LT(line.size(), 1000u);
        // The log says what was decided: the refusal, and no "Solution Found" before it.
        EXPECT_TRUE(has(dialog->log_lines(), "[SOLVER] Plate Solve failed: ")) << c.answer;
        EXPECT_FALSE(has(dialog->log_lines(), "Solution Found")) << c.answer;
        send_click(dialog, 1000);
        ASSERT_TRUE(pump_until([&] { return !alive(dialog); }, 10));
    }

    // A good answer is logged as found; the lines and the answer of a solve that has ended
    // (queued before it ended) are not.
    astap.set("mode", "answer");
    astap.set("answer", "Solution found: 03: 47 48.0 +30d 12 00\n");
    auto* dialog = new UI_Astrometry(owner, &config, nullptr, &target, &site, &fake, nullptr);
    owner->dialog = dialog;
    dialog->Show();
    type_optics(dialog);
    ASSERT_TRUE(pump_until([&] { return dialog->correct_button()->IsEnabled(); }, 30));
    send_click(dialog, 1003);
    ASSERT_TRUE(pump_until([&] { return has(dialog->log_lines(), "[ASTAP] Plate Solve: Solution Found"); }, 60));
    ASSERT_TRUE(pump_until([&] { return !dialog->operation_running(); }, 60));
    const size_t lines = dialog->log_lines().size();
    Orv_QZ_Event late(EVT_ORV_QZ, event_solve_progress);
    late.SetString("Plate Solve: Solution Found");
    late.int3 = solver_astap;
    late.flag = true;
    wxQueueEvent(dialog, late.Clone());
    Orv_QZ_Event answer(EVT_ORV_QZ, event_solution);
    answer.real1 = 56.95;
    answer.real2 = 30.2;
    wxQueueEvent(dialog, answer.Clone());
    ASSERT_TRUE(pump_until([&] { return has(dialog->log_lines(), "it is ignored"); }, 10));
    const std::vector<std::string> after = dialog->log_lines();
    ASSERT_EQ(after.size(), lines + 1) << after.front();
    EXPECT_NE(after.front().find("A solution arrived after the solve had ended; it is ignored."), std::string::npos);
    send_click(dialog, 1000);
    ASSERT_TRUE(pump_until([&] { return !alive(dialog); }, 10));
}

TEST_F(Solve_Dialogs, TheObjectListOpensInTheZoneInUse)
{
    // A manual zone of +9:30 with daylight saving: the list's times are of that zone, whatever
    // the machine's own is.
    config.utc_offset_in_use = 9.5;
    config.dst_hours_in_use = 1.0;
    auto* d = new UI_Astrometry(owner, &config, nullptr, &target, &site, &fake, nullptr);
    owner->dialog = d;
    d->Show();
    std::string zone_line;
    window_test::when_modal<UI_Objects>([&](UI_Objects* list) {
        zone_line = list->time_zone_box()->GetValue().utf8_string();
        send_click(list, 1001);   // Cancel
    });
    send_click(d, 1001);   // Get Coordinates from Database
    EXPECT_NE(zone_line.find("( UTC Offset: 10.5h DST: In Effect )"), std::string::npos) << zone_line;
}

TEST_F(Solve_Dialogs, TheLogViewShowsItsNewestLine)
{
    auto* d = new UI_Astrometry(owner, &config, nullptr, &target, &site, &fake, nullptr);
    owner->dialog = d;
    d->Show();
    ASSERT_TRUE(pump_until([&] { return !d->operation_running(); }));
    wxListBox* list = d->controls().log_list;
    for (int i = 0; i < 80; ++i)
        d->append_log("Line " + std::to_string(i), log_solver);
    // The user scrolls down to read the oldest lines ...
    list->SetFirstItem(int(list->GetCount()) - 1);
    ASSERT_TRUE(pump_until([&] { return list->GetTopItem() > 0; }, 10)) << "the list is longer than its view";
    // ... and the next line brings the view back to the top, where the newest line is.
    d->append_log("Astrometry is ready!", log_solver);
    ASSERT_TRUE(pump_until([&] { return list->GetTopItem() == 0; }, 10)) << list->GetTopItem();
    EXPECT_EQ(list->GetString(0), "[SOLVER] Astrometry is ready!");
    send_click(d, 1000);
    EXPECT_TRUE(pump_until([&] { return !alive(d); }, 10));
}

// The Upload Image dialog keeps its width whatever its log shows: a solver's long lines (a long
// path in them) scroll in the log, the dialog neither widens nor asks for more.
TEST_F(Solve_Dialogs, TheImageDialogsWidthNeverFollowsItsLog)
{
    auto* d = new UI_Astrometrics_Image(owner, &config, nullptr, nullptr, &target, nullptr, false);
    d->Show();
    ASSERT_TRUE(pump_until([&] { return !d->operation_running() && d->IsShownOnScreen(); }));
    window_test::pump();
    const int width = d->GetSize().x;
    const int needed = d->GetSizer()->GetMinSize().x;
    std::string path = "/home/observer";
    while (path.size() < 380)
        path += "/a folder with a long name";
    d->append_log("ASTAP: solved " + path + "/image.fits in 2.3 s", log_solver);
    d->append_log(std::string(200, 'x'), log_warning);
    d->Layout();
    // A dialog that follows its log grows at once as it lays the new lines out.
    EXPECT_FALSE(pump_until([&] { return d->GetSize().x != width; }, 2)) << "the dialog's width";
    EXPECT_EQ(d->GetSizer()->GetMinSize().x, needed) << "what the dialog needs";
    EXPECT_EQ(d->GetSize().x, width) << "the dialog's width";
    send_click(d, 1001);
    EXPECT_TRUE(pump_until([&] { return !alive(d); }, 10));
}

// Drives the modal image dialog the solve-and-goto dialog opens, step by step as its user:
// once its solver is tested, load the image, type the pixel size and focal length the TIFF does
// not carry, and solve.
void drive_image_dialog(int* step)
{
    wxTheApp->CallAfter([step] {
        UI_Astrometrics_Image* d = nullptr;
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* i = dynamic_cast<UI_Astrometrics_Image*>(w); i && i->IsModal())
                d = i;
        if (d && !d->operation_running()) {
            const auto& ui = d->controls();
            if (*step == 0) {
                EXPECT_FALSE(d->auto_correct_box()->IsEnabled()) << "no camera: no correction";
                EXPECT_EQ(d->auto_correct_box()->GetToolTipText(),
                          "This option is unavailable because you do not have a camera connected");
                EXPECT_EQ(d->solve_button()->GetLabel(), "Solve Image");
                send_click(d, 1002);
                *step = 1;
            } else if (*step == 1 && d->loaded()) {
                send_click(d, 10005);
                ui.pixel_x->SetValue("3.8");
                ui.pixel_y->SetValue("3.8");
                ui.focal_length->SetValue("400");
                send_click(d, 10006);
                *step = 2;
            } else if (*step == 2 && d->solve_button()->IsEnabled()) {
                send_click(d, 1000);
                *step = 3;
            }
        }
        if (*step < 3 || (d && d->IsModal())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            drive_image_dialog(step);
        }
    });
}

TEST_F(Solve_Dialogs, TheCoordinatesOfASolvedImageBecomeTheTarget)
{
    Astrometry_Service_Peer::Options options;   // answers with 83.8221, -5.3911
    Astrometry_Service_Peer service(options);
    ASSERT_TRUE(service.start()) << service.error();
    Transport_Settings transport;
    transport.poll_interval_ms = 100;
    Astrometry_Net::set_transport(transport);
    config.solver.type_image = solver_web;
    config.solver.astrometry_net_url = service.address();
    config.solver.astrometry_net_port = service.port();
    config.solver.astrometry_net_apikey = options.api_key;
    const std::string image = std::string(std::getenv("HOME")) + "/m42 field.tif";
    write_star_field(image, 640, 480);
    UI_Astrometrics_Image::file_chooser = [image] { return image; };

    target.ra = 10;
    target.dec = 10;
    auto* d = new UI_Astrometry(owner, &config, nullptr, &target, &site, &fake, nullptr);
    owner->dialog = d;
    d->Show();
    ASSERT_TRUE(pump_until([&] { return !d->operation_running(); }));
    int step = 0;
    drive_image_dialog(&step);
    send_click(d, 1002);
    UI_Astrometrics_Image::file_chooser = nullptr;
    EXPECT_EQ(step, 3) << service.output();
    const auto& f = d->target_fields();
    EXPECT_EQ(f[0]->GetValue() + " " + f[1]->GetValue() + " " + f[2]->GetValue(), "5 35 17.30");
    EXPECT_EQ(f[3]->GetValue() + " " + f[4]->GetValue() + " " + f[5]->GetValue(), "-5 23 27.96");
    EXPECT_EQ(d->controls().ra_hint->GetValue(), "5.588140");
    EXPECT_TRUE(has(d->log_lines(), "Successfully got image coordinates"));
    EXPECT_EQ(fake.slews, 0) << "fetching coordinates moves nothing";
    ASSERT_TRUE(pump_until([&] { return std::count(owner->notices.begin(), owner->notices.end(), 55000009) > 0; }));
    Astrometry_Net::set_transport({});
}

// --- End to end with the INDI telescope simulator and the loopback web service ---------------

constexpr const char* scope_name = "Telescope Simulator";

// Where a slew is sent: the stand-in for the mount panel relays its end to the dialog once the
// simulator reports the mount at rest there.
class Watched_Mount : public Orvantel_INDI::Indi_Mount {
public:
    using Indi_Mount::Indi_Mount;
    void slew_to(double ra, double dec, const std::string& object, bool override_sun) override
    {
        Indi_Mount::slew_to(ra, dec, object, override_sun);
        std::lock_guard g(lock);
        sent = {ra, dec};
        pending = true;
    }
    bool take_pending(double& ra, double& dec)
    {
        std::lock_guard g(lock);
        if (!pending)
            return false;
        ra = sent.first;
        dec = sent.second;
        return true;
    }
    void clear_pending()
    {
        std::lock_guard g(lock);
        pending = false;
    }

private:
    std::mutex lock;
    std::pair<double, double> sent;
    bool pending = false;
};

// The device client's notices: device names (to choose the simulator) and mount positions.
class Device_Sink : public wxEvtHandler {
public:
    void QueueEvent(wxEvent* event) override
    {
        if (auto* e = dynamic_cast<Orv_QZ_Event*>(event)) {
            std::lock_guard g(lock);
            if (e->GetId() == Orvantel_Device::Event_Ids::device_added)
                devices.push_back(e->GetString().utf8_string());
            if (e->GetId() == Orvantel_Device::Event_Ids::mount_position)
                busy = e->flag;
        }
        delete event;
    }
    bool announced(const std::string& name)
    {
        std::lock_guard g(lock);
        return std::find(devices.begin(), devices.end(), name) != devices.end();
    }
    bool moving()
    {
        std::lock_guard g(lock);
        return busy;
    }

private:
    std::mutex lock;
    std::vector<std::string> devices;
    bool busy = false;
};

TEST_F(Solve_Dialogs, SolveAndCorrectMovesTheSimulatorByThePointingErrorAndStopsWithinTheAccuracy)
{
    Indi_Server_Peer server({"indi_simulator_telescope"});
    ASSERT_TRUE(server.start(scope_name)) << server.error();

    // A night site with the target near the zenith: no Sun warning, always above the horizon.
    Orvantel_ADV::Maths_Orv m;
    const double jd = m.julian_day_now();
    double sun_ra = 0, sun_dec = 0;
    m.body_position_at("Sun", jd, sun_ra, sun_dec);
    Orvantel_ADV::Observer_Site observer;
    observer.latitude = std::clamp(-sun_dec, -60.0, 60.0);
    const double meridian_ra = std::fmod(sun_ra + 180.0, 360.0);
    const double gst = m.greenwich_sidereal_time_jd(jd) * 15.0;
    double lon = std::fmod(meridian_ra - gst + 720.0, 360.0);
    observer.longitude = lon > 180.0 ? lon - 360.0 : lon;
    observer.set = true;

    Device_Sink sink;
    Watched_Mount mount(&sink, &observer, &config);
    mount.connect_server("127.0.0.1", server.port());
    ASSERT_TRUE(pump_until([&] { return sink.announced(scope_name); }, 30)) << server.output();
    mount.set_device_name(scope_name);
    if (mount.is_device_connected(scope_name))
        mount.watch_device(scope_name);
    else
        mount.connect_device(scope_name);
    ASSERT_TRUE(pump_until(
        [&] {
            try {
                double r = 0, d = 0;
                mount.get_ra_dec(r, d, 1);
                mount.set_park(false);
                return mount.is_device_connected(scope_name);
            } catch (const std::exception&) {
                return false;
            }
        },
        30))
        << server.output();
    server.set_property(std::string(scope_name) + ".POLLING_PERIOD.PERIOD_MS=100");

    // The mount starts on the target (as the user put it there).
    const double start_ra = meridian_ra, start_dec = observer.latitude;
    mount.set_tracking(true);
    mount.slew_to(start_ra, start_dec, "NONE", true);
    mount.clear_pending();
    auto near = [&](double ra, double dec, double within) {
        double r = 0, d = 0;
        mount.get_ra_dec(r, d, 1);
        double dr = std::fabs(r - ra);
        dr = std::min(dr, 360.0 - dr);
        return !sink.moving() && dr < within && std::fabs(d - dec) < within;
    };
    const bool arrived = pump_until([&] { return near(start_ra, start_dec, 0.01); }, 90);
    {
        double r = 0, d = 0;
        mount.get_ra_dec(r, d, 1);
        ASSERT_TRUE(arrived) << "at " << r << " " << d << " moving " << sink.moving() << " wanted " << start_ra << " "
                             << start_dec << "\n" << server.output();
    }
    double before_ra = 0, before_dec = 0;
    mount.get_ra_dec(before_ra, before_dec, 1);

    // The target as the user types it, and the service's answers: the first image shows the
    // sky 0.25 degrees west and 0.15 south of the target, the second (after the correction)
    // shows the target itself.
    const wxString ra_text = m.format_sexagesimal(start_ra, 0, false);
    const wxString dec_text = m.format_sexagesimal(start_dec, 1, false);
    const wxArrayString ra_parts = wxSplit(ra_text, ':'), dec_parts = wxSplit(dec_text, ':');
    ASSERT_EQ(ra_parts.size(), 3u);
    ASSERT_EQ(dec_parts.size(), 3u);
    const double t_ra = m.parse_sexagesimal(ra_parts[0].utf8_string(), ra_parts[1].utf8_string(),
                                            ra_parts[2].utf8_string(), 0);
    const double t_dec = m.parse_sexagesimal(dec_parts[0].utf8_string(), dec_parts[1].utf8_string(),
                                             dec_parts[2].utf8_string(), 1);
    const double error_ra = 0.25, error_dec = 0.15;
    auto info = [](double ra, double dec) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "{\"match\": \"/api/jobs/[0-9]+/info$\", \"reply\": \"json\", \"body\": {\"status\": "
                      "\"success\", \"objects_in_field\": [], \"machine_tags\": [], \"tags\": [], "
                      "\"original_filename\": \"field\", \"calibration\": {\"ra\": %.8f, \"dec\": %.8f, "
                      "\"radius\": 1.2, \"pixscale\": 9.0, \"orientation\": 180.0, \"parity\": 1.0}}}",
                      ra, dec);
        return std::string(text);
    };
    Astrometry_Service_Peer::Options options;
    options.script_json = "[" + info(std::fmod(t_ra - error_ra + 360.0, 360.0), t_dec - error_dec) + ", " +
                          info(t_ra, t_dec) + "]";
    Astrometry_Service_Peer service(options);
    ASSERT_TRUE(service.start()) << service.error();
    Transport_Settings transport;
    transport.poll_interval_ms = 100;
    Astrometry_Net::set_transport(transport);
    config.solver.type_main = solver_web;
    config.solver.astrometry_net_url = service.address();
    config.solver.astrometry_net_port = service.port();
    config.solver.astrometry_net_apikey = options.api_key;

    target.ra = -9999.9;   // the mount panel could not read its fields: the dialog opens empty
    auto* d = new UI_Astrometry(owner, &config, nullptr, &target, &site, &mount, nullptr);
    owner->dialog = d;
    d->Show();
    for (const wxTextCtrl* f : d->target_fields())
        EXPECT_TRUE(f->GetValue().empty());
    type_optics(d);
    ASSERT_TRUE(pump_until([&] { return d->correct_button()->IsEnabled(); }, 60))
        << "the web service validates and the field of view is valid\n" << service.output();
    const auto& fields = d->target_fields();
    for (int i = 0; i < 3; ++i) {
        fields[i]->SetValue(ra_parts[i]);
        fields[i + 3]->SetValue(dec_parts[i]);
    }
    send_click(d, 1003);

    // The stand-in mount panel: a slew's end goes to the dialog once the simulator rests there.
    const bool done = pump_until(
        [&] {
            double ra = 0, dec = 0;
            if (mount.take_pending(ra, dec) && near(ra, dec, 0.001)) {
                mount.clear_pending();
                wxQueueEvent(d, Orv_QZ_Event(EVT_ORV_QZ, notice_slew_complete).Clone());
            }
            return d->cycle_done && !d->operation_running();
        },
        180);
    ASSERT_TRUE(done) << service.output();
    const auto lines = d->log_lines();
    EXPECT_TRUE(has(lines, "Target accuracy has been met.")) << service.output();
    EXPECT_EQ(titles(*script).back(), "Astrometry Completed");
    EXPECT_EQ(owner->exposures, 2);
    EXPECT_EQ(owner->restores, 2);

    // Moved by the error, and now pointing at the target within the accuracy.
    double after_ra = 0, after_dec = 0;
    mount.get_ra_dec(after_ra, after_dec, 1);
    const double accuracy = config.solver.target_accuracy / 3600.0;
    EXPECT_NEAR(after_ra - before_ra, error_ra, 15 * accuracy);
    EXPECT_NEAR(after_dec - before_dec, error_dec, accuracy);
    // The star-field images were in the dialog's private folder, never in the shared one.
    EXPECT_NE(owner->folder, config.solver.tmp_image_path);
    EXPECT_EQ(owner->folder.rfind(config.solver.tmp_image_path + "/orvantel-solve-", 0), 0u);
    send_click(d, 1000);
    EXPECT_TRUE(pump_until([&] { return !alive(d); }, 10));
    window_test::pump();
    EXPECT_FALSE(std::filesystem::exists(owner->folder)) << "removed with the dialog";
    Astrometry_Net::set_transport({});
    mount.disconnect_server();
}

} // namespace

// A camera that reports no pixel size (-1, as the simulated camera does): the dialog shows the
// size as unknown and no field of view at all, never a negative one, and offers no solve; the
// size the user types gives the field of view and is there again at the next opening.
TEST_F(Solve_Dialogs, AnUnknownPixelSizeGivesNoFieldOfViewUntilOneIsTypedAndThenKeepsIt)
{
    Orvantel::Testing::Fake_Camera camera(320, 240);
    double px = 0, py = 0;
    camera.get_pixel_size(px, py);
    ASSERT_EQ(px, -1.0) << "a camera that reports no pixel size";
    config.solver.type_main = solver_astap;
    const auto open = [&] {
        auto* d = new UI_Astrometry(owner, &config, &camera, &target, &site, &fake, nullptr);
        owner->dialog = d;
        d->Show();
        return d;
    };
    const auto no_negative_field = [](UI_Astrometry* d, const char* when) {
        const auto& ui = d->controls();
        for (wxTextCtrl* f : {ui.optics_fov_width, ui.optics_fov_height, ui.fov_width, ui.fov_height})
            EXPECT_EQ(f->GetValue().Find('-'), wxNOT_FOUND) << when << ": " << f->GetValue().utf8_string();
    };

    UI_Astrometry* d = open();
    ASSERT_TRUE(pump_until([&] { return !d->operation_running(); }, 60)) << "the solver is tested";
    const auto& ui = d->controls();
    EXPECT_TRUE(ui.pixel_x->GetValue().empty());
    EXPECT_TRUE(ui.pixel_y->GetValue().empty());
    EXPECT_EQ(ui.pixel_x->GetHint(), "unknown");
    EXPECT_TRUE(has(d->log_lines(), "The camera reports no pixel size"));
    send_click(d, 10005);
    ui.focal_length->SetValue("200");
    EXPECT_EQ(ui.optics_fov_width->GetValue(), "Invalid");
    EXPECT_TRUE(ui.fov_width->GetValue().empty());
    no_negative_field(d, "no pixel size");
    EXPECT_FALSE(d->solve_button()->IsEnabled()) << "no solve without a field of view";
    EXPECT_FALSE(d->correct_button()->IsEnabled());

    ui.pixel_x->SetValue("3.88");
    ui.pixel_y->SetValue("3.88");
    double width = 0;
    ASSERT_TRUE(ui.optics_fov_width->GetValue().ToCDouble(&width)) << ui.optics_fov_width->GetValue().utf8_string();
    // 320 pixels of 3.88 um at 200 mm.
    EXPECT_NEAR(width, 180.0 / M_PI * 320 * 0.00388 / 200, 1e-5);
    no_negative_field(d, "typed pixel size");
    send_click(d, 10006);
    send_click(d, 1000);
    ASSERT_TRUE(pump_until([&] { return !alive(d); }, 10));

    d = open();
    ASSERT_TRUE(pump_until([&] { return !d->operation_running(); }, 60));
    EXPECT_EQ(d->controls().pixel_x->GetValue(), "3.88") << "the typed size is kept as typed";
    EXPECT_EQ(d->controls().pixel_y->GetValue(), "3.88");
    // The field of view of the next opening comes from the exact size, not a rounded one.
    d->controls().focal_length->SetValue("200");
    double reopened = 0;
    ASSERT_TRUE(d->controls().optics_fov_width->GetValue().ToCDouble(&reopened));
    EXPECT_NEAR(reopened, 180.0 / M_PI * 320 * 0.00388 / 200, 1e-5);
    send_click(d, 1000);
    EXPECT_TRUE(pump_until([&] { return !alive(d); }, 10));
}
