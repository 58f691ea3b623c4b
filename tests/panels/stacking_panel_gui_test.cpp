// The live-stacking panel's rules on a capture engine whose preview and stacker are
// recorders: what each control hands the engine, and how the buttons and the LED follow the
// stacker's notices, a clear, a removal and the camera going away.
#include "../app/widgets/gui_test_support.h"
#include "../camera/engine_fakes.h"
#include "../camera/fake_camera.h"

#include "app/advanced_config.h"
#include "app/capture_state.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "app/widgets/indicators.h"
#include "camera/family_engines.h"
#include "panels/controls_stacking.h"
#include "panels/submenu_panel_base.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>
#include <vector>

using Orv_Test::Frame_Fixture;
using namespace Orvantel;
using namespace Orvantel::Testing;

namespace {

// The engine owns the preview and the stacker, so both fakes write into this one record by
// reference. The fixture keeps it, and a test can read what was called without reaching into the
// engine.
struct Record {
    std::vector<std::string> calls;
    std::vector<int> view_options;
    std::vector<std::string> saved_names;
    // The handler the engine passed when it asked for a stacker, kept so that a test can compare
    // it with the panel.
    wxEvtHandler* stacker_panel = nullptr;
};

// Only the two calls the panel's view switch and "Save Seen Now" lead to are recorded; the rest
// stays as Fake_Preview has it.
class Recording_Preview : public Fake_Preview {
public:
    explicit Recording_Preview(Record& r) : record(r) {}
    void set_stack_view_option(int32_t option) override { record.view_options.push_back(option); }
    // Only the name is kept, since that is the part the panel takes from the user's text.
    void request_view_save(int32_t, const std::string&, const std::string& name) override
    {
        record.saved_names.push_back(name);
    }
    Record& record;
};

// Each call becomes one line of text with its arguments, so a single vector comparison checks the
// calls, their values and their order together.
class Recording_Stacker : public Stacker_Port {
public:
    explicit Recording_Stacker(Record& r) : record(r) {}
    void* native() override { return nullptr; }
    void set_status_target(Preview_Port*) override {}
    void set_active(bool on) override { record.calls.push_back(on ? "start" : "stop"); }
    void clear_stack() override { record.calls.push_back("clear"); }
    void remove_frame() override { record.calls.push_back("remove"); }
    void set_ransac(int t, int i, double c) override
    {
        // The cast to int cuts off the fraction, so half is added first to round to whole
        // hundredths: 0.99 gives 99.5 and is recorded as 99.
        record.calls.push_back("ransac " + std::to_string(t) + " " + std::to_string(i) + " " + std::to_string(int(c * 100 + 0.5)));
    }
    void set_stack_mode(int a, int m, int o, double s) override
    {
        // The last number is in tenths, rounded the same way: a sigma of 2.5 gives 25.5 and is
        // recorded as 25.
        record.calls.push_back("mode " + std::to_string(a) + " " + std::to_string(m) + " " + std::to_string(o) + " " +
                               std::to_string(int(s * 10 + 0.5)));
    }
    std::string get_output_folder() override { return "/stacks/"; }
    void save_stack_32bit(const std::string&) override {}
    void log_capture_run(bool) override {}
    // Frames are dropped here and no notice is ever sent back, so a test has to post the "frame
    // processed" notice itself with stacked_frame().
    void add_frame_8bit(const uint8_t*) override {}
    void add_frame_16bit(const uint16_t*) override {}
    Record& record;
};

// Sets a real panel beside a real simulator engine whose ports are fakes. A test starts without a
// camera, and connect_camera() brings one in when the test wants it.
class Stacking_Panel : public Frame_Fixture {
protected:
    void SetUp() override
    {
        Frame_Fixture::SetUp();
        // Without a frame there is nothing to bind to or to build the panel in, so panel stays
        // null.
        if (!frame)
            return;
        frame->Bind(EVT_ORV_QZ, [this](Orv_QZ_Event&) { ++relayouts; }, 55000025);
        // The panel gets the address of engine_holder, not the engine itself. Setting the holder
        // and calling update_availability() is therefore how a test makes a camera come or go.
        panel = new Controls_Stacking(frame, &config, &engine_holder);
        frame->Show();
    }
    void TearDown() override
    {
        // The holder is emptied before the engine is destroyed, because the panel still has the
        // holder's address and must not find a dangling pointer there while the base class tears
        // down.
        engine_holder = nullptr;
        engine.reset();
        Frame_Fixture::TearDown();
    }
    // Builds the engine on fakes, then shows it to the panel. The factories capture this fixture,
    // so the engine must not outlive it.
    void connect_camera()
    {
        camera.set_capture_state(&state);
        camera.set_event_handler(&sink);
        engine = std::make_unique<simulator_Engine>(&sink, &settings, &state, &camera, nullptr);
        Engine_Services s;
        s.make_preview = [this](const Preview_Request&, wxGLCanvas*) {
            return std::unique_ptr<Preview_Port>(std::make_unique<Recording_Preview>(record));
        };
        s.make_capture_log = [](Capture_State*, Main_Settings*, Cam_Processor*, void*) {
            return std::unique_ptr<Capture_Log_Port>(std::make_unique<Fake_Capture_Log>());
        };
        s.make_stacker = [this](wxEvtHandler* target, int, int, int, int, Main_Settings*) {
            // The target is noted when the engine asks for a stacker; the stacker itself then
            // belongs to the caller.
            record.stacker_panel = target;
            return std::unique_ptr<Stacker_Port>(std::make_unique<Recording_Stacker>(record));
        };
        s.make_writer = [](const Writer_Request&) { return std::unique_ptr<Output_Engine>(); };
        s.clock = &clock;
        // The services go in before setup() so that whatever setup creates comes from these
        // factories.
        engine->set_services(s);
        engine->set_event_handler(&sink);
        engine->setup(nullptr);
        // The engine is published only once it is set up. The panel does not notice a changed
        // pointer by itself, so it is told to look again.
        engine_holder = engine.get();
        panel->update_availability();
    }
    // The event is sent by code, which a disabled box would not stop as it stops a user, hence the
    // check first. A failed ASSERT leaves only this helper, not the test that called it.
    static void tick(wxCheckBox* box, bool on)
    {
        ASSERT_TRUE(box->IsEnabled()) << box->GetLabel().utf8_string();
        window_test::tick(box, on);
    }
    // Unlike tick(), this does not ask whether the button is enabled; tests check that separately
    // where it matters.
    void click(int id) { window_test::click(panel, id); }
    void choose(int id, int item)
    {
        auto* c = dynamic_cast<wxChoice*>(panel->FindWindow(id));
        ASSERT_NE(c, nullptr);
        window_test::choose(c, item);
    }
    // Plays the stacker's part. AddPendingEvent only queues a copy of the event, so the pump is
    // needed before the panel has reacted.
    void stacked_frame()
    {
        panel->GetEventHandler()->AddPendingEvent(Orv_QZ_Event(EVT_ORV_QZ, Ids::qz_stacking_frame_processed));
        window_test::pump();
    }
    // Gives null when the id is not found or belongs to another kind of control.
    template <class T>
    T* child(int id) { return dynamic_cast<T*>(panel->FindWindow(id)); }

    Advanced_Config config;
    Main_Settings settings;
    Capture_State state;
    Fake_Camera camera{64, 48};
    Recording_Sink sink;
    Manual_Clock clock;
    Record record;
    std::unique_ptr<Video_Engine> engine;
    // What the panel sees, without ownership; `engine` above owns the object. Null here means "no
    // camera" to the panel even while the engine still exists.
    Video_Engine* engine_holder = nullptr;
    Controls_Stacking* panel = nullptr;
    int relayouts = 0;
    // Answers are queued here before the click that opens a box. Declared before `scoped`, which
    // is initialised from it.
    std::shared_ptr<Scripted_Message_Service> boxes = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scoped{boxes};
};

} // namespace

TEST_F(Stacking_Panel, WithoutACameraNothingIsOfferedAndNothingChanges)
{
    EXPECT_FALSE(panel->activate_box()->IsEnabled());
    EXPECT_EQ(panel->activate_box()->GetToolTipText(), "Unavailable, camera not connected");
    EXPECT_FALSE(panel->FindWindow(Controls_Stacking::id_defaults)->IsEnabled());
    EXPECT_FALSE(child<wxChoice>(Controls_Stacking::id_algorithm)->IsEnabled());
    // A control still usable changes no setting.
    choose(Controls_Stacking::id_save_seen, 2);
    EXPECT_EQ(config.livestack.save_seen, 1);
    auto* sigma = dynamic_cast<wxSlider*>(panel->FindWindow(Controls_Stacking::id_sigma));
    ASSERT_NE(sigma, nullptr);
    // The slider counts in tenths, so 3.0 stands at 30.
    EXPECT_EQ(sigma->GetValue(), 30) << "the stored 3.0";
}

TEST_F(Stacking_Panel, StackingFromActivateToTheCameraGoingAway)
{
    connect_camera();
    ASSERT_TRUE(panel->activate_box()->IsEnabled());
    EXPECT_EQ(panel->activate_box()->GetToolTipText(), "Activate/Deactivate Live Stacking");

    tick(panel->activate_box(), true);
    EXPECT_EQ(record.stacker_panel, panel) << "the stacker's notices come to the panel";
    EXPECT_EQ(record.calls, (std::vector<std::string>{"ransac 3 10 99"}));
    EXPECT_TRUE(panel->are_controls_available());

    // Sigma and the RANSAC defaults.
    auto* sigma = dynamic_cast<wxSlider*>(panel->FindWindow(Controls_Stacking::id_sigma));
    window_test::slide_command(sigma, 25);
    EXPECT_DOUBLE_EQ(config.livestack.sigma, 2.5);
    // Moved off its default first, so that the button has something to restore.
    config.livestack.ransac_threshold = 7;
    click(Controls_Stacking::id_defaults);
    EXPECT_EQ(config.livestack.ransac_threshold, 3);
    EXPECT_EQ(record.calls.back(), "ransac 3 10 99");

    // Emptied so that the next comparison covers exactly what Start Stacking sends.
    record.calls.clear();
    tick(panel->start_box(), true);
    // The mode is set before the stacker starts, and the stack is emptied last. The 25 is the
    // sigma of 2.5 chosen with the slider above.
    EXPECT_EQ(record.calls, (std::vector<std::string>{"mode 2 1 1 25", "start", "clear"}));
    EXPECT_FALSE(panel->activate_box()->IsEnabled()) << "locked while stacking runs";
    EXPECT_FALSE(child<wxChoice>(Controls_Stacking::id_algorithm)->IsEnabled());
    EXPECT_TRUE(panel->FindWindow(Controls_Stacking::id_defaults)->IsEnabled()) << "RANSAC stays live";
    EXPECT_NE(panel->stacking_led()->shown(), qzLED::Shown::on) << "blinking until the first frame";
    EXPECT_FALSE(panel->remove_last_button()->IsEnabled());

    stacked_frame();
    EXPECT_EQ(panel->stacking_led()->shown(), qzLED::Shown::on);
    EXPECT_TRUE(panel->clear_button()->IsEnabled());
    EXPECT_TRUE(panel->remove_last_button()->IsEnabled());

    // The view switch follows the choice both ways.
    record.view_options.clear();
    choose(Controls_Stacking::id_show, 1);
    choose(Controls_Stacking::id_show, 0);
    // The numbers run opposite to the choice: item 1 sends option 0, and item 0 sends option 1.
    EXPECT_EQ(record.view_options, (std::vector<int>{0, 1})) << "live frames, then the stack";

    // A clear leaves nothing to take back until the next frame is stacked.
    boxes->push_answer(Message_Answer_Button::no);
    click(Controls_Stacking::id_clear);
    EXPECT_EQ(record.calls.back(), "clear") << "No: the stack stays (the last call is still the start's)";
    boxes->push_answer(Message_Answer_Button::yes);
    // Emptied after the No, so the one "clear" found below can only come from the Yes.
    record.calls.clear();
    click(Controls_Stacking::id_clear);
    EXPECT_EQ(record.calls, (std::vector<std::string>{"clear"}));
    EXPECT_FALSE(panel->remove_last_button()->IsEnabled());
    stacked_frame();
    click(Controls_Stacking::id_remove_last);
    EXPECT_EQ(record.calls.back(), "remove");
    EXPECT_FALSE(panel->remove_last_button()->IsEnabled()) << "one frame at most";

    // "Save Seen Now" with a name that would leave the stacking folder.
    EXPECT_EQ(panel->name_box()->GetValue(), "Stack");
    panel->name_box()->SetValue("../../M42");
    click(Controls_Stacking::id_save_now);
    ASSERT_EQ(record.saved_names.size(), 1u);
    // The two ".." and the two slashes leave four dashes, so the name no longer holds a path. The
    // setting keeps this changed name, not the typed one.
    EXPECT_EQ(record.saved_names[0], "----M42");
    EXPECT_EQ(config.livestack.save_seen_name, "----M42");

    // The camera goes (the master reset): stacking is off whatever the panel showed.
    engine_holder = nullptr;
    panel->update_availability();
    EXPECT_FALSE(panel->start_box()->GetValue());
    EXPECT_FALSE(panel->activate_box()->GetValue());
    EXPECT_FALSE(panel->activate_box()->IsEnabled());
    EXPECT_EQ(panel->stacking_led()->shown(), qzLED::Shown::off);
    EXPECT_FALSE(panel->clear_button()->IsEnabled());
    EXPECT_FALSE(panel->are_controls_available());
}

TEST_F(Stacking_Panel, GroupsHiddenForNoneAndSumStayHiddenThroughSetupCollapseAndReconnects)
{
    connect_camera();
    // The minimise button toggles, so it is clicked only if the panel starts collapsed.
    if (panel->is_collapsed())
        click(Orvantel_Panels::id_minimise);
    tick(panel->activate_box(), true);
    wxWindow* algorithm = panel->FindWindow(Controls_Stacking::id_algorithm);
    wxWindow* ransac_defaults = panel->FindWindow(Controls_Stacking::id_defaults);
    wxWindow* sigma = panel->FindWindow(Controls_Stacking::id_sigma);
    ASSERT_TRUE(algorithm && ransac_defaults && sigma);
    window_test::pump();
    ASSERT_TRUE(algorithm->IsShownOnScreen()) << "the Setup view is open";

    choose(Controls_Stacking::id_algorithm, 0);    // NONE: no RANSAC settings
    choose(Controls_Stacking::id_stack_mode, 0);   // SUM: no sigma
    // IsShownOnScreen is also false when a parent is hidden. On the page the whole Setup view is
    // away, so a group wrongly shown again would come to light in the steps that return to Setup.
    auto expect_groups_hidden = [&](const char* after) {
        window_test::pump();
        EXPECT_FALSE(ransac_defaults->IsShownOnScreen()) << after;
        EXPECT_FALSE(sigma->IsShownOnScreen()) << after;
    };
    expect_groups_hidden("NONE and SUM chosen");

    click(Orvantel_Panels::id_first_submenu);
    window_test::pump();
    EXPECT_FALSE(algorithm->IsShownOnScreen()) << "the page replaces the Setup view";
    EXPECT_TRUE(panel->start_box()->IsShownOnScreen());
    expect_groups_hidden("the page");
    click(Orvantel_Panels::id_setup);
    window_test::pump();
    EXPECT_TRUE(algorithm->IsShownOnScreen());
    expect_groups_hidden("the Setup view again");

    // Collapsed on the page; the camera comes again meanwhile: the panel stays collapsed.
    click(Orvantel_Panels::id_first_submenu);
    click(Orvantel_Panels::id_minimise);
    ASSERT_TRUE(panel->is_collapsed());
    // Stands for a camera connecting again: the availability is applied afresh while the panel is
    // collapsed.
    panel->update_availability();
    window_test::pump();
    EXPECT_TRUE(panel->is_collapsed());
    EXPECT_FALSE(panel->start_box()->IsShownOnScreen()) << "a collapsed panel shows no page";
    click(Orvantel_Panels::id_minimise);
    window_test::pump();
    // Expanding returns to the page the panel was collapsed from, so Setup has to be opened again
    // before the groups are checked.
    EXPECT_TRUE(panel->start_box()->IsShownOnScreen());
    click(Orvantel_Panels::id_setup);
    expect_groups_hidden("expanded again");
    panel->update_availability();
    expect_groups_hidden("availability applied again");

    // Back to a RANSAC algorithm and sigma clipping: both groups show in the open view.
    choose(Controls_Stacking::id_algorithm, 1);
    choose(Controls_Stacking::id_stack_mode, 1);
    window_test::pump();
    // Shows that the groups can appear at all, which gives the hidden checks above their meaning.
    EXPECT_TRUE(ransac_defaults->IsShownOnScreen());
    EXPECT_TRUE(sigma->IsShownOnScreen());
    // ... and only there.
    click(Orvantel_Panels::id_first_submenu);
    window_test::pump();
    EXPECT_FALSE(ransac_defaults->IsShownOnScreen());
}

ORV_GUI_TEST_MAIN()
