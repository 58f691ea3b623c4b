/*
 * Shows a live histogram panel and runs the engine that draws it on a thread of its own. The
 * source and colour mode are only stored when set; starting the engine hands them over, launches
 * the thread and waits a bounded time for it to come up. Channel and scale changes stop and
 * restart the engine, while style and calibration changes reach it as it runs. Failures arrive as
 * command events, and a critical one shuts the engine down. Stopping joins the thread before the
 * engine it runs on is destroyed.
 */
#include "preview/orvantel_histogram.h"
#include "app/wx_text.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/message_service.h"
#include "app/orv_events.h"
#include "app/program_values.h"
#include "app/widgets/gl_window.h"
#include "preview/histogram_bins.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/glcanvas.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <chrono>
#include <thread>

namespace Orvantel {

namespace {
// These ids tie the controls and the timer made in the constructor to their rows in the event
// table, so each must stay unique within the panel.
constexpr int id_scale = 20000;
constexpr int id_channel = 20001;
constexpr int id_style = 20002;
constexpr int id_active = 20003;
constexpr int id_calibration = 20004;
constexpr int id_resize_timer = 20006;

bool calibration_on_display(const Capture_State* state)
{
    // Modes above 9 are those in which the user may choose the corrected histogram;
    // update_calibration_option handles 10 to 12 in the same way.
    return state->calibration_mode.load() > 9;
}

// The program's font of the given size plus the user's font-size addition.
wxFont sized_font(int points)
{
    return wxFont(points + font_size_addition, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                  wxEmptyString);
}
} // namespace

// The two EVT_COMMAND rows match on id and event type together, so a sender has to use wxEVT_TEXT
// with one of these ids.
wxBEGIN_EVENT_TABLE(Orvantel_Histogram, wxPanel)
    EVT_CHOICE(id_channel, Orvantel_Histogram::on_channel)
    EVT_CHOICE(id_scale, Orvantel_Histogram::on_scale)
    EVT_CHECKBOX(id_active, Orvantel_Histogram::on_active)
    EVT_CHECKBOX(id_calibration, Orvantel_Histogram::on_calibration)
    EVT_BUTTON(id_style, Orvantel_Histogram::on_style)
    EVT_TIMER(id_resize_timer, Orvantel_Histogram::on_resize_timer)
    EVT_SIZE(Orvantel_Histogram::on_size)
    EVT_COMMAND(Orvantel::Ids::msg_histogram_failure, wxEVT_TEXT, Orvantel_Histogram::on_engine_failure)
    EVT_COMMAND(Orvantel::Ids::msg_histogram_save_failure, wxEVT_TEXT, Orvantel_Histogram::on_save_failure)
wxEND_EVENT_TABLE()

Orvantel_Histogram::Orvantel_Histogram(wxWindow* parent, Capture_State* capture_state_, Main_Settings* settings_)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxNO_BORDER | wxTAB_TRAVERSAL, "panel"),
      capture_state(capture_state_), settings(settings_),
      calibration_tip("Calibration corrected histogram.\n\nNOTE: This option is disabled because calibration is not "
                      "active. In order to use this option you need to apply either a dark or a flat calibration "
                      "frame and use the 'Display Calibration' function.")
{
    small_font = sized_font(8);
    label_font = sized_font(9);
    // The panel owns the timer's events, so they arrive at on_resize_timer; the destructor deletes
    // the timer.
    resize_timer = new wxTimer(this, id_resize_timer);

    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    active_box = new wxCheckBox(this, id_active, "Active");
    calibration_box = new wxCheckBox(this, id_calibration, "Calibration Corrected");
    style_button = new wxButton(this, id_style, "Fill");
    style_button->SetMinSize(wxSize(-1, 25));
    top->Add(active_box, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    top->Add(calibration_box, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    top->AddStretchSpacer(1);
    top->Add(style_button, 0, wxALL, 2);
    column->Add(top, 0, wxEXPAND);

    // A list of attributes that ends with 0; the 16 is the value belonging to WX_GL_DEPTH_SIZE.
    const int attributes[] = {WX_GL_RGBA, WX_GL_DOUBLEBUFFER, WX_GL_DEPTH_SIZE, 16, 0};
    canvas = new wxGLCanvas(this, wxID_ANY, attributes, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE,
                            "GLCanvas");
    canvas->SetMinSize(wxSize(-1, 130));
    canvas_label = new wxStaticText(canvas, wxID_ANY, "");
    // The canvas and this panel share one place in the layout with equal weight. show_canvas keeps
    // exactly one of them visible, and the placeholder is the one seen until an engine starts.
    placeholder = new wxPanel(this);
    placeholder->SetMinSize(wxSize(-1, 130));
    auto* placeholder_sizer = new wxBoxSizer(wxVERTICAL);
    auto* not_connected = new wxStaticText(placeholder, wxID_ANY, ">>> Not Connected <<<");
    not_connected->SetFont(label_font);
    placeholder_sizer->AddStretchSpacer(1);
    placeholder_sizer->Add(not_connected, 0, wxALIGN_CENTER_HORIZONTAL);
    placeholder_sizer->AddStretchSpacer(1);
    placeholder->SetSizer(placeholder_sizer);
    column->Add(canvas, 1, wxEXPAND);
    column->Add(placeholder, 1, wxEXPAND);
    canvas->Hide();

    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    auto* channel_label = new wxStaticText(this, wxID_ANY, "Channel:");
    channel_choice = new wxChoice(this, id_channel);
    auto* mode_label = new wxStaticText(this, wxID_ANY, "Mode:");
    scale_choice = new wxChoice(this, id_scale);
    for (wxWindow* w : std::initializer_list<wxWindow*>{channel_label, channel_choice, mode_label, scale_choice})
        w->SetFont(small_font);
    channel_choice->SetMinSize(wxSize(-1, 30));
    scale_choice->SetMinSize(wxSize(-1, 30));
    bottom->Add(channel_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    bottom->Add(channel_choice, 1, wxALL, 2);
    bottom->Add(mode_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    bottom->Add(scale_choice, 1, wxALL, 2);
    column->Add(bottom, 0, wxEXPAND);
    SetSizer(column);

    // Needs every control above to exist already, because it fills, disables and selects in them.
    populate_choices(colour_mode);
    // Step 2 means Blend for a multi-channel view and Fill for a single channel, as apply_style
    // maps it.
    style_step = 2;
}

Orvantel_Histogram::~Orvantel_Histogram()
{
    // Runs while the child windows still exist: stop_engine uses the canvas and the controls,
    // which the base class destroys only after this body.
    if (engine)
        stop_engine();
    // A timer that fired after this point would send its event to a panel that is going away.
    resize_timer->Stop();
    delete resize_timer;
}

// Only stores the description of the frames; an engine already running keeps its old source until
// the next start. set_colour_mode also writes display_channels, so the later of the two calls
// decides.
void Orvantel_Histogram::attach_source(Histogram_Frame_Source frame_source, int32_t width, int32_t height,
                                       uint16_t channels, int32_t adc_bits, bool sixteen_bit)
{
    source = std::move(frame_source);
    frame_width = width;
    frame_height = height;
    display_channels = channels;
    source_adc_bits = adc_bits;
    source_sixteen_bit = sixteen_bit;
    has_source = true;
}

// Refills both lists for the given mode and leaves the controls disabled. start_engine enables
// them again once its wait for the thread is over.
void Orvantel_Histogram::populate_choices(uint16_t mode)
{
    channel_choice->Clear();
    scale_choice->Clear();
    if (mode == 4) {
        channel_choice->Append("Grey");
        channel_choice->SetToolTip("Single channel showed because the output stream is being mapped to greyscale.");
    } else if (mode == 3) {
        channel_choice->Append("UDB");
        channel_choice->SetToolTip("Single channel showed because the output stream is not being debayered.\n\n"
                                   "Change the debayering options if you want to see multiple channels.");
    } else {
        if (display_channels == 1) {
            channel_choice->Append("GREY");
        } else {
            // The order is fixed by other code: start_engine turns the index into a channel mode,
            // and index 0 is taken as the multi-channel view by apply_style and on_style.
            for (const char* entry : {"RGB", "Luminance", "RGB AVG", "R", "G", "B"})
                channel_choice->Append(entry);
        }
        channel_choice->UnsetToolTip();
    }
    scale_choice->Append("Logarithmic");
    scale_choice->Append("Linear");

    active_box->SetValue(true);
    channel_choice->Disable();
    scale_choice->Disable();
    style_button->Disable();
    active_box->Disable();
    calibration_box->Enable(calibration_on_display(capture_state));
    calibration_box->Disable();
    calibration_box->SetToolTip(calibration_tip);

    // A one-entry list can only select 0, but channel_selection is not changed, so the earlier
    // channel comes back with the full list. SetSelection sends no choice event, so this does not
    // start another restart.
    channel_choice->SetSelection(channel_choice->GetCount() < 2 ? 0 : channel_selection);
    scale_choice->SetSelection(scale_selection);
}

void Orvantel_Histogram::show_canvas(bool shown)
{
    canvas->Show(shown);
    placeholder->Show(!shown);
    // Hidden windows take no room in a sizer, so the layout must be worked out again after each
    // swap.
    Layout();
}

void Orvantel_Histogram::restart_engine()
{
    // The old thread has to be joined first, since start_engine would otherwise reconfigure an
    // engine that is still in use. If nothing was running, this is a plain start.
    if (running)
        stop_engine();
    start_engine();
}

// Creates the engine if there is none, configures it fully and only then launches the thread.
// Without a source it returns and changes nothing.
void Orvantel_Histogram::start_engine()
{
    if (!has_source)
        return;
    if (!engine) {
        const wxSize client = GetClientSize();
        show_canvas(true);
        engine = std::make_unique<Histogram_Engine>(this, canvas, capture_state, settings, client.GetWidth());
    }
    // Set before the launch, because stop_engine returns at once when it is false and could not
    // clean up after a start that failed or timed out.
    running = true;
    populate_choices(colour_mode);

    int32_t mode = Histogram::grey;
    if (display_channels != 1) {
        static constexpr int32_t by_selection[] = {Histogram::rgb, Histogram::luminance, Histogram::rgb_average,
                                                   Histogram::red, Histogram::green};
        // Selection 1 gives luminance and 4 gives green; 5, the "B" entry, lies past the table and
        // falls through to blue.
        mode = channel_selection >= 0 && channel_selection <= 4 ? by_selection[channel_selection] : Histogram::blue;
    }
    engine->set_channel_mode(mode);
    engine->set_scale(scale_selection == 1 ? Histogram::scale_linear_code : Histogram::scale_logarithmic_code);
    // Reads the current selection, so populate_choices must have run, and passes the style on, so
    // the engine must exist.
    apply_style();
    engine->set_frame_source(source, frame_width, frame_height, display_channels, source_adc_bits, source_sixteen_bit);
    engine->set_image_writer(image_writer);

    // Assigning over a std::thread that is still joinable would terminate the program.
    if (engine_thread && engine_thread->joinable())
        engine_thread->join();
    // The engine makes its context current as it starts.
    Orvantel::wait_for_gl_window(canvas);
    engine_thread = std::make_unique<std::thread>(&Histogram_Engine::histogram_thread_main, engine.get());

    // Bounded wait: a thread that never comes up must not hang the window.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(start_timeout_ms);
    bool logged = false;
    // Polls every millisecond and blocks the window meanwhile. A failure event could not be
    // handled during this loop, hence the direct check of has_failed.
    while (!engine->has_started()) {
        if (!logged) {
            log_line("[HISTOGRAM_UI] Waiting for histogram to start", Log_Level::info);
            logged = true;
        }
        if (engine->has_failed()) {
            log_line("[HISTOGRAM_UI] Histogram Error, terminating", Log_Level::info);
            break;
        }
        // Neither this break nor the one above tears anything down: running stays true and the
        // engine stays in place, so a later stop_engine still joins the thread.
        if (std::chrono::steady_clock::now() >= deadline) {
            log_line("[HISTOGRAM_UI] Histogram did not start in time, continuing without waiting", Log_Level::warning);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    canvas_label->Hide();
    channel_choice->Enable();
    scale_choice->Enable();
    style_button->Enable();
    active_box->Enable();
    calibration_box->Enable(calibration_on_display(capture_state));
    Layout();
}

// The order matters: ask the engine to stop, join its thread, then hide the canvas and destroy the
// engine. The thread runs on a raw pointer to the engine, so destroying the engine before the join
// would leave it working on freed memory. A second call does nothing.
void Orvantel_Histogram::stop_engine()
{
    if (!running)
        return;
    resize_timer->Stop();
    if (engine)
        engine->stop();
    if (engine_thread && engine_thread->joinable())
        engine_thread->join();
    show_canvas(false);
    engine_thread.reset();
    engine.reset();
    channel_choice->Disable();
    scale_choice->Disable();
    style_button->Disable();
    // Stays usable so that the user can switch the histogram on again.
    active_box->Enable();
    calibration_box->Enable(calibration_on_display(capture_state));
    running = false;
    log_line("[HISTOGRAM_UI] Ended", Log_Level::destroyed);
}

// Mode 2 means three channels, 3 and 4 mean one. Another value is logged and leaves the previous
// mode and channel count as they were. The change shows at the next engine start.
void Orvantel_Histogram::set_colour_mode(uint16_t mode)
{
    if (mode == 2) {
        display_channels = 3;
    } else if (mode == 3 || mode == 4) {
        display_channels = 1;
    } else {
        log_line("[HISTOGRAM_UI] Set histogram error", Log_Level::error);
        return;
    }
    colour_mode = mode;
}

// Matches the calibration box to the mode while the engine runs: 7 to 9 force it on, 10 to 12
// leave it to the user, 6 forces it off, and other modes leave it as it is. SetValue sends no
// event, so on_calibration does not run and the stored choice is kept for modes 10 to 12.
void Orvantel_Histogram::update_calibration_option()
{
    if (!running)
        return;
    const int32_t mode = capture_state->calibration_mode.load();
    if (mode >= 7 && mode <= 9) {
        calibration_box->Disable();
        calibration_box->SetValue(true);
        calibration_box->SetToolTip("Calibration Corrected Histogram.\n\nThis option is automatically activated when "
                                    "using full calibration.");
    } else if (mode >= 10 && mode <= 12) {
        calibration_box->Enable();
        calibration_box->SetValue(capture_state->calibrated_histogram.load());
        calibration_box->SetToolTip("Calibration Corrected Histogram.\n\nUse this option to enable or disable the "
                                    "calibration corrected histogram.");
    } else if (mode == 6) {
        calibration_box->Disable();
        calibration_box->SetValue(false);
        calibration_box->SetToolTip(calibration_tip);
    }
}

void Orvantel_Histogram::disable_controls()
{
    active_box->Disable();
    // Clearing the box from code raises no event, so on_active does not run and the engine is not
    // stopped here.
    active_box->SetValue(false);
}

void Orvantel_Histogram::apply_style()
{
    // A single curve has just two styles, so steps 1 to 3 all mean Fill there. Going from RGB at
    // step 2 (Blend) to channel R therefore shows Fill, and going back shows Blend again.
    const bool single = channel_choice->GetSelection() != 0 || display_channels == 1;
    wxString name;
    int32_t style = Histogram::style_fill;
    if (single) {
        if (style_step == 0) {
            name = "Outline";
            style = Histogram::style_outline;
        } else {
            name = "Fill";
        }
    } else if (style_step == 2) {
        name = "Blend";
        style = Histogram::style_blend;
    } else if (style_step == 1) {
        name = "Mix";
        style = Histogram::style_mix;
    } else if (style_step == 0) {
        name = "Outline";
        style = Histogram::style_outline;
    } else {
        name = "Fill";
    }
    style_button->SetLabel(name);
    // The label is updated even without an engine; start_engine calls this method again once one
    // exists.
    if (engine)
        engine->set_style(style);
}

void Orvantel_Histogram::on_channel(wxCommandEvent&)
{
    // Saved before the restart, because start_engine empties the list and selects from this field
    // again.
    channel_selection = channel_choice->GetSelection();
    capture_state->histogram_new_frame.store(true);
    stop_engine();
    start_engine();
}

void Orvantel_Histogram::on_scale(wxCommandEvent&)
{
    scale_selection = scale_choice->GetSelection();
    capture_state->histogram_new_frame.store(true);
    stop_engine();
    start_engine();
}

void Orvantel_Histogram::on_active(wxCommandEvent&)
{
    if (active_box->GetValue()) {
        canvas->Show();
        start_engine();
        channel_choice->Enable();
        scale_choice->Enable();
        style_button->Enable();
        active_box->Enable();
        calibration_box->Enable(calibration_on_display(capture_state));
        capture_state->histogram_new_frame.store(true);
    } else {
        canvas->Hide();
        stop_engine();
        channel_choice->Disable();
        scale_choice->Disable();
        style_button->Disable();
        active_box->Enable();
        // stop_engine may just have enabled this box for a mode above 9, so it is disabled again
        // after that call.
        calibration_box->Disable();
    }
    // Sent after the start or stop, so a handler finds the panel in its new state.
    Orv_SendEvent_typed(this, wxEVT_CHECKBOX, Orvantel::Ids::msg_histogram_active_changed);
}

void Orvantel_Histogram::on_calibration(wxCommandEvent&)
{
    // Goes straight into the shared state, so no engine restart is needed, unlike for channel or
    // scale.
    capture_state->calibrated_histogram.store(calibration_box->GetValue());
    capture_state->histogram_new_frame.store(true);
}

void Orvantel_Histogram::on_style(wxCommandEvent&)
{
    // From the initial step 2, a multi-channel view goes through Fill, Outline, Mix and back to
    // Blend. A single channel goes to Outline (3 wraps to 0), then Fill (1), then Outline again.
    ++style_step;
    const bool single = channel_choice->GetCount() < 3 || channel_choice->GetSelection() != 0;
    if (single ? style_step >= 2 : style_step >= 4)
        style_step = 0;
    apply_style();
}

void Orvantel_Histogram::on_resize_timer(wxTimerEvent&)
{
    if (engine) {
        resize_timer->Stop();
        // The width handed to the engine is capped: a panel 800 wide gives 500, one 320 wide gives
        // 320.
        engine->set_width(std::min(GetClientSize().GetWidth(), 500));
        Layout();
    }
    // The timer was started as a repeating one, so without a stop it would fire every 100 ms.
    resize_timer->Stop();
}

void Orvantel_Histogram::on_size(wxSizeEvent& event)
{
    // Each size event starts the 100 ms anew, so a drag leads to one engine update after it
    // settles. Without an engine the layout is cheap enough to do at once.
    if (running)
        resize_timer->Start(100);
    else
        Layout();
    // Lets the default size handling go on as well.
    event.Skip();
}

void Orvantel_Histogram::on_engine_failure(wxCommandEvent& event)
{
    log_line("[HISTOGRAM_UI] Thread Error, killing histogram engine", Log_Level::error);
    // The thread is joined and the engine destroyed before the message goes up, so nothing draws
    // behind it.
    stop_engine();
    Message_Request request;
    request.title = "Histogram Error";
    request.text = "The histogram engine has encountered a critical error and has been disabled.\n\n" +
                   Orvantel::from_wx(event.GetString()) + "\n\nPlease try restarting the software or operate without a histogram.";
    request.style = wxOK | wxICON_ERROR | wxCENTRE;
    request.parent = this;
    message_service()->show(request);
    running = false;
    // This raises no checkbox event, so the change is announced by hand in the next statement, as
    // on_active does.
    active_box->SetValue(false);
    Orv_SendEvent_typed(this, wxEVT_CHECKBOX, Orvantel::Ids::msg_histogram_active_changed);
}

// Only reports the problem; the engine keeps running, since a failed save does not affect the
// display.
void Orvantel_Histogram::on_save_failure(wxCommandEvent& event)
{
    Message_Request request;
    request.title = "Histogram Error";
    request.text = "Unable to save the histogram data, the exact error is detailed below.\n\n" +
                   Orvantel::from_wx(event.GetString());
    request.style = wxOK | wxICON_ERROR | wxCENTRE;
    request.parent = this;
    message_service()->show(request);
}

} // namespace Orvantel
