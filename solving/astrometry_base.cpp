/*
 * The window side of the plate-solving cycle: it builds the dialog's panels, creates and validates
 * the chosen solver, works out the field of view and passes events from solver, timers and image
 * saving to the handlers of the cycle. The panels must be built before load_settings, which fills
 * them, selects a solver and starts its validation. A passed validation leads to
 * check_field_of_view, which enables the actions only when both sides of the field can be worked
 * out. The optics boxes are the working store for these figures: the methods read them back as
 * text each time, so a bad entry shows up as a field of view of -1 or 0. The solver and the timers
 * hold the dialog as their event target, so the destructor stops them before the window goes.
 */
#include "app/wx_text.h"
#include "astrometry_base.h"

#include "app/common_helpers.h"
#include "app/gui_helpers.h"
#include "app/log.h"
#include "app/message_service.h"
#include "app/orv_timer.h"
#include "app/widgets/indicators.h"
#include "app/widgets/message_box.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "astro/maths_orv.h"
#include "astro/orv_database.h"
#include "camera/cam_processor.h"
#include "dialogs/astro/ui_equipment_profile.h"
#include "camera/capture_log.h"
#include "solving/astap.h"
#include "solving/astrometry_net.h"
#include "solving/ui_astrometry_setup.h"

#include <wx/activityindicator.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/listbox.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace Orvantel_Astrometry {

namespace {

// The shortest text that reads back as `value` (a typed 3.88 is "3.88", not "3.9").
std::string exact_text(double value)
{
    char text[32];
    // to_chars writes no terminating zero, so the string is built from the returned end. The
    // buffer has room for any double in this form; the fallback rounds to six digits.
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : formatted("%g", value);
}

enum : int {
    id_solver_setup = 10000,
    id_telescope_setup = 10001,
    id_clear_log = 10002,
    // The solver button carries this id while a validation runs. id_cancel belongs to the activity
    // panel and goes to on_cancel instead.
    id_solver_cancel = 10003,
    id_cancel = 10004,
    id_fov_change = 10005,
    id_optics_ok = 10006,
    id_solver_choice = 10007,
    id_telescope_choice = 10008,
    // Shared by the focal length, resolution and pixel size boxes: an edit in any of them works
    // out the field of view again.
    id_optics_field = 10009,
    // The two field of view boxes of the optics panel. They have an id of their own because an
    // edit here is a result typed by hand and must not be overwritten by a new calculation.
    id_optics_fov_field = 10010,
};
// The cycle's two timers.
constexpr Orvantel::Ids::Timer_Id id_timeout_timer{10011};
constexpr Orvantel::Ids::Timer_Id id_settle_timer{10012};

// The longest line the log list shows; the program's log keeps more.
constexpr size_t log_list_chars = 400;
// The log list's least width; wider, it follows the dialog.
constexpr int log_list_least_width = 200;

} // namespace

// Reads a whole text as one finite number and leaves value untouched when it cannot. Spaces around
// the number are allowed, but anything else after it is not: " 3.88 " gives 3.88, while "12 mm",
// "1.2.3" and an empty text are refused.
bool read_number(const std::string& text, double& value)
{
    const char* start = text.c_str();
    while (*start == ' ')
        ++start;
    if (!*start)
        return false;
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old ERANGE would make a good
    // number fail. It also accepts "inf" and "nan", which the isfinite test turns away.
    errno = 0;
    const double v = std::strtod(start, &end);
    if (end == start || errno == ERANGE || !std::isfinite(v))
        return false;
    while (*end == ' ')
        ++end;
    if (*end)
        return false;
    value = v;
    return true;
}

namespace {
// The plate-solve dialogs open now, innermost last.
std::vector<AstrometryBase*>& open_dialogs()
{
    static std::vector<AstrometryBase*> dialogs;
    return dialogs;
}
} // namespace

// Takes the camera away from each open dialog, so that none uses the pointer afterwards. With
// camera_figures_shown cleared, pixel sizes typed from here on are not stored for a camera. The
// message goes through on_text_message to on_image_save_error, so a cycle waiting for an image
// takes the same way as after a failed save.
void AstrometryBase::camera_gone()
{
    for (AstrometryBase* dialog : open_dialogs()) {
        if (!dialog->camera)
            continue;
        dialog->camera = nullptr;
        dialog->camera_figures_shown = false;
        dialog->append_log("The camera has been disconnected", log_warning);
        Orv_SendEvent_text(dialog, "The camera has been disconnected.", message_image_save_error);
    }
}

// No controls are created here, yet size events can arrive once the handlers are bound, which is
// why on_size tests for the log list. Without a parent, parent_handler is null and the post
// methods do nothing. Only the timeout timer is made now; the settle timer comes with its first
// start.
AstrometryBase::AstrometryBase(wxWindow* parent, const wxString& title, Orvantel::Advanced_Config* config,
                               Orvantel_Device::Device_Mount* mount, Orvantel::Cam_Processor* camera,
                               Orvantel::Target_Object* target, Orvantel_Guider::PhD2_Control* guider)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER, "dialog"),
      Solve_Cycle(*config, mount, 0),
      parent_handler(parent ? parent->GetEventHandler() : nullptr),
      guider(guider),
      target_object(target),
      camera(camera),
      control_font(Orvantel::make_font(8, wxFONTFAMILY_DEFAULT)),
      log_font(Orvantel::make_font(8, wxFONTFAMILY_MODERN)),
      running_font(Orvantel::make_font(10, wxFONTFAMILY_DEFAULT))
{
    timeout_timer = std::make_unique<OrvTimer>();
    timeout_timer->init(this, id_timeout_timer);
    bind_events();
    open_dialogs().push_back(this);
}

AstrometryBase::~AstrometryBase()
{
    // Off every engine first: nothing is queued to the dialog while the rest of it goes.
    notice_registration.withdraw();
    // Off the list before the members go, or camera_gone could reach a dialog that is half
    // destroyed.
    auto& open = open_dialogs();
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
    // The settle timer exists only between its start and its stop; the timeout timer has been
    // there since the constructor.
    if (settle_timer)
        settle_timer->stop();
    timeout_timer->stop();
    settle_timer.reset();
    timeout_timer.reset();
    equipment_db.reset();
    // The solver's worker may still hold this window as its event target until it has ended.
    solver.reset();
}

void AstrometryBase::bind_events()
{
    Bind(wxEVT_SIZE, &AstrometryBase::on_size, this);
    // Both id_solver_setup and id_solver_cancel are bound because one button switches between
    // them. Bind matches the id an event carries, so SetId alone redirects the click.
    for (int id : {id_solver_setup, id_telescope_setup, id_clear_log, id_solver_cancel, id_fov_change, id_optics_ok})
        Bind(wxEVT_BUTTON, &AstrometryBase::on_command, this, id);
    for (int id : {id_solver_choice, id_telescope_choice})
        Bind(wxEVT_CHOICE, &AstrometryBase::on_command, this, id);
    for (int id : {id_optics_field, id_optics_fov_field})
        Bind(wxEVT_TEXT, &AstrometryBase::on_command, this, id);
    Bind(wxEVT_BUTTON, &AstrometryBase::on_cancel_button, this, id_cancel);
    for (int id : {event_validation_failed, event_validation_progress, event_validation_passed})
        Bind(EVT_ORV_QZ, &AstrometryBase::on_validation_event, this, id);
    Bind(EVT_ORV_QZ, &AstrometryBase::on_progress, this, event_solve_progress);
    Bind(EVT_ORV_QZ, &AstrometryBase::on_solver_event, this, event_solve_failed);
    Bind(EVT_ORV_QZ, &AstrometryBase::on_solver_event, this, event_solution);
    Bind(EVT_ORV_QZ, &AstrometryBase::on_solver_event, this, notice_slew_complete);
    Bind(EVT_ORV_TIMER, &AstrometryBase::on_timer, this, id_settle_timer);
    Bind(EVT_ORV_TIMER, &AstrometryBase::on_timer, this, id_timeout_timer);
    // wxEVT_TEXT also comes from the text boxes, and command events travel up from child windows
    // to the dialog. Binding by id keeps those edits out of the image handlers.
    Bind(wxEVT_TEXT, &AstrometryBase::on_text_message, this, message_image_save_error);
    Bind(wxEVT_TEXT, &AstrometryBase::on_text_message, this, message_image_saved);
}

// The index picks whole numbers (0), decimals (1), signed whole numbers (2) or signed decimals
// (3); any other index falls back to digits only. The validator looks at characters and not at
// their order, so "1.2.3" passes here and is refused later by read_number.
wxTextValidator AstrometryBase::make_char_validator(int list)
{
    static const char* lists[] = {"0123456789", "0123456789.", "0123456789-", "0123456789.-"};
    wxTextValidator v(wxFILTER_INCLUDE_CHAR_LIST);
    v.SetCharIncludes(lists[list >= 0 && list < 4 ? list : 0]);
    return v;
}

// --- Groups -------------------------------------------------------------------------------

wxSizer* AstrometryBase::build_solver_group()
{
    // As in the other build methods, wxWidgets owns what is created: a parent window deletes its
    // children, and a sizer goes with the window or sizer that holds it. The ui pointers only
    // refer to the controls, and the caller has to place the returned sizer.
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    ui.solver_group = create_default_panel(this, sizer);
    wxPanel* p = ui.solver_group;
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* label = create_static_text(p, "Plate Solver:", control_font);
    ui.solver_choice = create_choice(p, id_solver_choice, control_font);
    ui.solver_button = create_button(p, id_solver_setup, "Setup", control_font, 0);
    ui.solver_led = create_led(p, control_font);
    row->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    row->Add(ui.solver_choice, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    row->Add(ui.solver_button, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    row->Add(ui.solver_led, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    sizer->Add(row, 0, wxEXPAND);

    // The hints sit on a panel of their own so that select_solver can hide or show the whole row
    // at once.
    auto* hints = new wxBoxSizer(wxHORIZONTAL);
    ui.hint_row = create_default_panel(p, hints);
    auto* ra_label = create_static_text(ui.hint_row, "RA Hint:", control_font);
    auto* dec_label = create_static_text(ui.hint_row, "DEC Hint:", control_font);
    ui.ra_hint = create_text_ctrl_validated(ui.hint_row, wxID_ANY, make_char_validator(3), control_font, false);
    ui.dec_hint = create_text_ctrl_validated(ui.hint_row, wxID_ANY, make_char_validator(3), control_font, false);
    hints->Add(ra_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    hints->Add(ui.ra_hint, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    hints->Add(dec_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    hints->Add(ui.dec_hint, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    sizer->Add(ui.hint_row, 0, wxEXPAND);
    wxWindow* same[] = {label, ra_label};
    equalise_sizes(same, 2);

    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(ui.solver_group, 0, wxEXPAND | wxALL, 2);
    return outer;
}

wxSizer* AstrometryBase::build_optics_group()
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    ui.optics_group = create_default_panel(this, sizer);
    wxPanel* p = ui.optics_group;

    auto* row1 = new wxBoxSizer(wxHORIZONTAL);
    auto* l1 = create_static_text(p, "Telescope:", control_font);
    ui.telescope_choice = create_choice(p, id_telescope_choice, control_font);
    ui.telescope_setup = create_button(p, id_telescope_setup, "Setup", control_font, 0);
    row1->Add(l1, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    row1->Add(ui.telescope_choice, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    row1->Add(ui.telescope_setup, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);

    auto* row2 = new wxBoxSizer(wxHORIZONTAL);
    auto* l2 = create_static_text(p, "Focal Length:", control_font);
    ui.focal_length = create_text_ctrl_validated(p, id_optics_field, make_char_validator(1), control_font, false);
    // These boxes are normally filled by check_field_of_view with ChangeValue, which sends no
    // wxEVT_TEXT. The handler for id_optics_fov_field therefore runs for the user's edits and not
    // for the program's.
    ui.optics_fov_width = create_text_ctrl_validated(p, id_optics_fov_field, make_char_validator(1), control_font, false);
    ui.optics_fov_height =
        create_text_ctrl_validated(p, id_optics_fov_field, make_char_validator(1), control_font, false);
    row2->Add(l2, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    row2->Add(ui.focal_length, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    row2->Add(create_static_text(p, "FOV Width:", control_font), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    row2->Add(ui.optics_fov_width, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    row2->Add(create_static_text(p, "FOV Height:", control_font), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    row2->Add(ui.optics_fov_height, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);

    auto* row3 = new wxBoxSizer(wxHORIZONTAL);
    auto* l3 = create_static_text(p, "Resolution:", control_font);
    // Digits only, as field_of_view_side takes a resolution with a decimal point for no resolution
    // at all.
    ui.resolution_x = create_text_ctrl_validated(p, id_optics_field, make_char_validator(0), control_font, false);
    ui.resolution_y = create_text_ctrl_validated(p, id_optics_field, make_char_validator(0), control_font, false);
    ui.pixel_x = create_text_ctrl_validated(p, id_optics_field, make_char_validator(1), control_font, false);
    ui.pixel_y = create_text_ctrl_validated(p, id_optics_field, make_char_validator(1), control_font, false);
    // An empty field is a pixel size not known.
    ui.pixel_x->SetHint("unknown");
    ui.pixel_y->SetHint("unknown");
    row3->Add(l3, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    row3->Add(ui.resolution_x, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    row3->Add(create_static_text(p, "x", control_font), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    row3->Add(ui.resolution_y, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    row3->Add(create_static_text(p, "Pixel Size X:", control_font), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    row3->Add(ui.pixel_x, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    row3->Add(create_static_text(p, "Y:", control_font), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    row3->Add(ui.pixel_y, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    row3->Add(create_static_text(p, wxString(wxUniChar(956)) + "m", control_font), 0, wxALIGN_CENTER_VERTICAL | wxALL,
              3);
    wxWindow* same[] = {l1, l2, l3};
    equalise_sizes(same, 3);

    ui.optics_ok = create_button(p, id_optics_ok, "OK", control_font, 0);
    sizer->Add(row1, 0, wxEXPAND);
    sizer->Add(row2, 0, wxEXPAND);
    sizer->Add(row3, 0, wxEXPAND);
    sizer->Add(ui.optics_ok, 0, wxEXPAND | wxALL, 3);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(ui.optics_group, 0, wxEXPAND | wxALL, 2);
    return outer;
}

wxSizer* AstrometryBase::build_fov_group()
{
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    ui.fov_group = create_default_panel(this, sizer);
    wxPanel* p = ui.fov_group;
    // These two boxes only repeat the result for reading. field_of_view takes its numbers from the
    // boxes of the optics panel, so a change made here alone would have no effect on a solve.
    ui.fov_width = create_text_ctrl(p, wxID_ANY, control_font, false);
    ui.fov_height = create_text_ctrl(p, wxID_ANY, control_font, false);
    ui.fov_change = create_button(p, id_fov_change, "Change", control_font, 0);
    sizer->Add(create_static_text(p, "FOV Width:", control_font), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    sizer->Add(ui.fov_width, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    sizer->Add(create_static_text(p, "FOV Height:", control_font), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    sizer->Add(ui.fov_height, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    sizer->Add(ui.fov_change, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(ui.fov_group, 0, wxEXPAND | wxALL, 2);
    return outer;
}

wxSizer* AstrometryBase::build_activity_group()
{
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    ui.activity_group = create_default_panel(this, sizer);
    wxPanel* p = ui.activity_group;
    ui.activity = new wxActivityIndicator(p, wxID_ANY);
    // This button ends the running operation through on_cancel, while CANCEL on the solver button
    // calls the solver's cancel directly.
    ui.activity_cancel = create_button(p, id_cancel, "CANCEL", control_font, 0);
    sizer->Add(ui.activity, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    sizer->Add(create_static_text(p, "Astrometry Running", running_font), 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    sizer->Add(ui.activity_cancel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(ui.activity_group, 0, wxEXPAND | wxALL, 2);
    return outer;
}

wxSizer* AstrometryBase::build_log_group()
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    ui.log_group = create_default_panel(this, sizer);
    wxPanel* p = ui.log_group;
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(create_static_text(p, "Log:", control_font), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    row->AddStretchSpacer(1);
    row->Add(create_button(p, id_clear_log, "Clear Log", control_font, 0), 0, wxALL, 3);
    ui.log_list = new wxListBox(p, wxID_ANY, wxDefaultPosition, wxSize(-1, 120), 0, nullptr, wxLB_HSCROLL);
    ui.log_list->SetFont(log_font);
    // A width of its own: the list scrolls its long lines, and the dialog never widens to the
    // longest of them.
    log_least_width = log_list_least_width;
    ui.log_list->SetMinSize(wxSize(log_least_width, 120));
    sizer->Add(row, 0, wxEXPAND);
    sizer->Add(ui.log_list, 1, wxEXPAND | wxALL, 3);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(ui.log_group, 1, wxEXPAND | wxALL, 2);
    return outer;
}

// --- Log ----------------------------------------------------------------------------------

void AstrometryBase::append_log(const std::string& text, int kind)
{
    // A text equal to the one before is dropped from the list and from the program's log, whatever
    // its kind, so a repeated progress line appears once. The full text is compared, not the
    // shortened one.
    if (text == last_log_text)
        return;
    // Messages can come before the log panel is built; they then go to the program's log alone.
    if (ui.log_list) {
        // One line of the list, of a length a list line can show.
        std::string line = std::string(log_tag(kind)) + cut_text(text, log_list_chars);
        // This is needed for one-line texts too: the note that cut_text adds begins with a
        // newline.
        std::replace(line.begin(), line.end(), '\n', ' ');
        ui.log_list->Insert(Orvantel::to_wx(line), 0);
        // The newest line is the first: the view goes back to it.
        ui.log_list->SetFirstItem(0);
        if (log_fits_lines)
            fit_log_line(ui.log_list->GetString(0));
    }
    last_log_text = text;
    log_line("[AstrometryBase] " + cut_text(text, logged_output_bytes), Log_Level::info);
}

// Widens the list, and the dialog when needed, until the line fits or the screen is used up. The
// width only ever grows, so a short line after a long one changes nothing.
void AstrometryBase::fit_log_line(const wxString& line)
{
    // The line's text, the list's frame and cell padding, and a scroll bar.
    const int wanted = ui.log_list->GetTextExtent(line).x + 24 +
                       std::max(0, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, ui.log_list));
    if (wanted <= log_least_width)
        return;
    // Never wider than the screen the dialog is on: a longer line scrolls.
    const int display = wxDisplay::GetFromWindow(this);
    // A dialog that is on no display, for example before it is placed, is measured against the
    // first one.
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
    // What the dialog needs beside the list. With a dialog of 700, a list of 600 and a screen of
    // 1920, around is 100 and the list may grow to 1820.
    const int around = GetSize().x - ui.log_list->GetSize().x;
    const int widest = std::max(log_list_least_width, area.width - around);
    if (log_least_width >= widest)
        return;
    log_least_width = std::min(wanted, widest);
    ui.log_list->SetMinSize(wxSize(log_least_width, ui.log_list->GetMinSize().GetHeight()));
    wxRect r = GetRect();
    // Continuing with those figures, a line that wants 900 makes the dialog 1000 wide. A dialog at
    // x 400 then moves left by half the gain of 300, to 250.
    const int width = std::min(area.width, log_least_width + around);
    if (width > r.width) {
        // Widened about its centre, and kept on the screen.
        r.x -= (width - r.width) / 2;
        r.width = width;
        // GetRight is the last pixel inside the area, hence the + 1. The upper bound cannot fall
        // below area.x, as clamp requires, because width was limited to area.width.
        r.x = std::clamp(r.x, area.x, area.GetRight() + 1 - r.width);
        SetSize(r);
    }
    Layout();
}

// The newest line comes first, as in the list. The lines are those shown, so they are shortened
// and carry their kind's tag.
std::vector<std::string> AstrometryBase::log_lines() const
{
    std::vector<std::string> lines;
    if (ui.log_list)
        for (unsigned i = 0; i < ui.log_list->GetCount(); ++i)
            lines.push_back(ui.log_list->GetString(i).utf8_string());
    return lines;
}

void AstrometryBase::throw_error(const std::string& text)
{
    // The log gets the altered copy; the exception carries the text exactly as it was given.
    append_log(Orvantel::replace_all(text, "\n", true), log_warning);
    throw std::runtime_error(text);
}

// --- Solver choice and validation ------------------------------------------------------------

void AstrometryBase::select_solver(int kind)
{
    // The old solver goes before the new one is made, so two never share this window as their
    // event target. After an unknown kind the pointer stays null, which validate_solver and the
    // cancel command test for.
    solver.reset();
    if (kind == solver_web) {
        append_log(">>> Setting plate solver to Astrometry.Net", log_solver);
        solver = std::make_unique<Astrometry_Net>(this);
        ui.hint_row->Hide();
    } else if (kind == solver_astap) {
        append_log(">>> Setting plate solver to ASTAP", log_solver);
        solver = std::make_unique<Astap>(this);
        ui.hint_row->Show();
    } else {
        append_log("The specified plate solver is not implemented", log_solver);
        ui.hint_row->Hide();
        Layout();
        // The stored choice goes back to ASTAP before the throw, so the next attempt to read the
        // setting finds a kind that exists.
        solver_setting(config, dialog_kind) = 0;
        throw std::runtime_error("Invalid plate solver index, index has been reset - please try again.");
    }
    Layout();
}

// Starts a check of the current solver with the stored settings and returns; the outcome arrives
// in on_validation_event. The actions stay disabled meanwhile, and on success check_field_of_view
// decides whether they come back.
void AstrometryBase::validate_solver()
{
    if (!solver)
        return;
    append_log("Validating plate solver, please wait", log_solver);
    enable_actions(false);
    Solve_Request r;
    // Only the fields that the chosen solver's validate reads are filled in; the rest of the
    // request keeps its defaults.
    if (ui.solver_choice->GetSelection() != 0) {
        r.host = config.solver.astrometry_net_url;
        r.port = config.solver.astrometry_net_port;
        r.api_key = config.solver.astrometry_net_apikey;
    } else {
        r.astap_path = config.solver.astap_path;
    }
    ui.solver_led->start_blink();
    solver_valid = false;
    try {
        solver->validate(r);
    } catch (const std::exception& e) {
        // When validate throws, the blinking light has to be stopped here. The button has not been
        // changed yet, so it still offers the setup.
        ui.solver_led->set_off();
        append_log(std::string("Unable to validate the plate solver: ") + e.what(), log_warning);
        return;
    }
    // Setting this after the call is early enough: the solver's events are queued, and none is
    // handled before control is back in the event loop.
    validating = true;
    ui.solver_button->SetLabel("CANCEL");
    ui.solver_button->SetId(id_solver_cancel);
}

void AstrometryBase::reset_solver_button()
{
    ui.solver_button->SetLabel("Setup");
    // Undoes the Disable of the cancel command, without which the setup could not be opened again.
    ui.solver_button->Enable();
    ui.solver_button->SetId(id_solver_setup);
}

void AstrometryBase::on_validation_event(Orv_QZ_Event& event)
{
    const int kind = event_solver_kind(event);
    // The kind travels in a value field that other notices use too, so an event that names neither
    // solver is ignored before it can change the state.
    if (kind != solver_astap && kind != solver_web)
        return;
    const std::string text = event.GetString().utf8_string();
    switch (event.GetId()) {
    case event_validation_failed:
        ui.solver_led->set_off();
        solver_valid = validating = false;
        reset_solver_button();
        enable_actions(false);
        append_log(text, log_warning);
        append_log(kind == solver_astap ? "ASTAP is not functioning" : "Astrometry.Net is not functioning", log_solver);
        break;
    case event_validation_progress:
        // A progress line proves that the validation is still running, so both flags are set again
        // to match.
        validating = true;
        solver_valid = false;
        append_log(text, log_solver);
        break;
    case event_validation_passed:
        validating = false;
        ui.solver_led->set_on();
        reset_solver_button();
        solver_valid = true;
        append_log(text, log_solver);
        // A working solver is not enough to start: the actions are enabled here only if the optics
        // also give a field of view.
        check_field_of_view();
        break;
    default:
        break;
    }
}

void AstrometryBase::on_progress(Orv_QZ_Event& event)
{
    // The lines of a solve that has ended were queued before it ended: its "Solution Found"
    // would stand in the log for an answer that is not taken.
    if (!awaiting_solver())
        return;
    const int kind = event_solver_kind(event);
    // Kinds 0 and 1 are the two solvers. Lines with kind 2 are tagged as the guider's, and any
    // other number gets the general solver tag.
    const int log_kind = kind == 0 ? log_astap : kind == 1 ? log_web : kind == 2 ? log_guider : log_solver;
    append_log(event.GetString().utf8_string(), log_kind);
}

void AstrometryBase::on_solver_event(Orv_QZ_Event& event)
{
    switch (event.GetId()) {
    case event_solution:
        on_solution(event_ra_degrees(event), event_dec_degrees(event));
        break;
    case event_solve_failed:
        // The flag goes along with the text; for failures queued through post_event it is true.
        on_failure(event.GetString().utf8_string(), event.flag);
        break;
    case notice_slew_complete:
        on_slew_complete(event.int3, event.GetString().utf8_string(), event.flag);
        break;
    default:
        break;
    }
}

void AstrometryBase::on_text_message(wxCommandEvent& event)
{
    // bind_events sends just two ids here, so whatever is not a saved image is a save error. The
    // message from camera_gone comes this way as well.
    if (event.GetId() == message_image_saved)
        on_image_saved();
    else
        on_image_save_error(event.GetString().utf8_string());
}

void AstrometryBase::on_timer(wxCommandEvent& event)
{
    if (event.GetId() == id_settle_timer)
        on_settle_timer();
    else
        on_timeout();
}

void AstrometryBase::on_cancel_button(wxCommandEvent&)
{
    on_cancel();
}

// Only a real solver index is stored. With nothing selected GetSelection is wxNOT_FOUND, and the
// earlier setting stays.
void AstrometryBase::store_solver_choice()
{
    const int selection = ui.solver_choice->GetSelection();
    if (selection == solver_astap || selection == solver_web)
        solver_setting(config, dialog_kind) = selection;
}

// Returns true when the dialog is free and false when an operation is running. The choice box has
// already changed when its event arrives, so a refusal puts the last accepted entry back: with 0
// accepted and 1 picked during a solve, the box returns to 0. SetSelection sends no event, so this
// does not start the handler again.
bool AstrometryBase::check_busy()
{
    if (operation_running()) {
        Orvantel::message_box("An operation is in progress.\n\nYou must wait for completion or cancel the current "
                              "operation before closing this window.",
                              "Operating in Progress", wxOK | wxICON_INFORMATION, this);
        if (accepted_solver_index >= 0 && accepted_solver_index < int(ui.solver_choice->GetCount()))
            ui.solver_choice->SetSelection(accepted_solver_index);
        return false;
    }
    accepted_solver_index = ui.solver_choice->GetSelection();
    return true;
}

// --- Settings, equipment and field of view ------------------------------------------------

void AstrometryBase::load_settings()
{
    // The dialog works without the equipment database. The pointer then stays null, and the
    // methods that use it test for that.
    try {
        equipment_db = std::make_unique<Orvantel_ADV::Orv_Database>(Orvantel_ADV::database_equipment);
    } catch (const std::exception& e) {
        append_log(std::string("An error occurred while accessing the equipment database: ") + e.what(), log_warning);
        equipment_db.reset();
    }
    load_equipment_list();
    ui.resolution_x->SetEditable(true);
    ui.resolution_y->SetEditable(true);
    int kind = solver_setting(config, dialog_kind);
    try {
        select_solver(kind);
    } catch (const std::exception& e) {
        // The setting is back at ASTAP: the dialog goes on with it.
        Orvantel::message_box(e.what(), "Error", wxOK | wxICON_ERROR, this);
        kind = solver_astap;
        select_solver(kind);
    }
    ui.solver_choice->Clear();
    std::vector<std::string> names;
    // The names come from the solver object, so one must have been selected first. Their order
    // gives each list entry the index of its solver kind.
    solver->solver_names(names);
    for (const std::string& n : names)
        ui.solver_choice->Append(Orvantel::to_wx(n));
    // The entry must be selected before validate_solver runs, as that reads the choice box to
    // decide which settings to pass on.
    ui.solver_choice->SetSelection(kind);
    accepted_solver_index = kind;
    validate_solver();
}

void AstrometryBase::load_equipment_list()
{
    ui.telescope_choice->Clear();
    if (!equipment_db)
        return;
    try {
        std::vector<std::string> names;
        equipment_db->list_equipment_names(names);
        for (const std::string& n : names)
            ui.telescope_choice->Append(Orvantel::to_wx(n));
        std::string active;
        equipment_db->get_active_equipment_name(active);
        // The match is case-sensitive. An active profile that is not in the list leaves the box
        // without a selection.
        const int at = ui.telescope_choice->FindString(Orvantel::to_wx(active), true);
        if (at != wxNOT_FOUND)
            ui.telescope_choice->SetSelection(at);
    } catch (const std::exception& e) {
        append_log(std::string("An error occurred while accessing the equipment database: ") + e.what(), log_warning);
        // After a failed read the database is given up, and later calls skip it or log that it
        // cannot be read.
        equipment_db.reset();
    }
}

// Takes the profile selected in the choice box, works in its reducer and Barlow and writes the
// result to the focal length box. ChangeValue sends no edit event, so the caller has to run
// check_field_of_view afterwards.
void AstrometryBase::load_focal_length()
{
    if (!equipment_db) {
        append_log("Unable to read focal length from the database", log_warning);
        return;
    }
    try {
        std::vector<std::string> values;
        equipment_db->get_equipment_profile(ui.telescope_choice->GetStringSelection().utf8_string(), values);
        // An empty profile leaves the box as it is; one with fewer than five values is an error,
        // since indexes 1 to 4 are read below.
        if (values.empty())
            return;
        if (values.size() < 5)
            throw std::runtime_error("The equipment profile is incomplete");
        double focal = 0, aperture = 0, reducer = 1.0, barlow = 1.0;
        auto number = [](const std::string& text, const char* what) {
            double v = 0;
            if (!read_number(text, v))
                throw std::runtime_error(std::string("The ") + what + " of the equipment profile is not a number: " +
                                         text);
            return v;
        };
        focal = number(values[1], "focal length");
        aperture = number(values[2], "aperture");
        // "NONE" stands for a part that is not fitted and keeps the factor of 1.0. Any other text
        // must be a number, or the whole profile is refused.
        if (values[3] != "NONE")
            reducer = number(values[3], "reducer");
        if (values[4] != "NONE")
            barlow = number(values[4], "Barlow");
        const double effective = Orvantel_ADV::Maths_Orv().optics_value(5, focal, aperture, barlow, reducer);
        ui.focal_length->ChangeValue(Orvantel::to_wx(formatted("%g", effective)));
    } catch (const std::exception& e) {
        // This text is no number, so read_number refuses it and the field of view becomes invalid
        // instead of being worked out from an old focal length.
        ui.focal_length->ChangeValue("<ERROR>");
        append_log(e.what(), log_warning);
    }
}

// Fills the resolution and pixel size boxes from the camera. The boxes are set with ChangeValue,
// so the figures are not taken for typing and keep_typed_pixel_size does not run for them.
void AstrometryBase::fill_camera_figures()
{
    if (!camera)
        return;
    uint16_t w = 0, h = 0;
    camera->get_resolution(w, h);
    double px = -1.0, py = -1.0;
    camera->get_pixel_size(px, py);
    ui.resolution_x->ChangeValue(wxString::Format("%u", unsigned(w)));
    ui.resolution_y->ChangeValue(wxString::Format("%u", unsigned(h)));
    // From here on keep_typed_pixel_size may store what the boxes hold under this camera's name.
    camera_figures_shown = true;
    // What the user typed for this camera last time comes first; a camera that reports no size
    // (-1, or any size that is none) leaves the fields empty for the user to fill.
    if (config.typed_pixel_camera == camera->get_camera_name() && config.typed_pixel_x_um > 0 &&
        config.typed_pixel_y_um > 0) {
        px = config.typed_pixel_x_um;
        py = config.typed_pixel_y_um;
    }
    // Both sides must be known: if only one is a positive number, both boxes stay empty.
    const bool known = std::isfinite(px) && std::isfinite(py) && px > 0 && py > 0;
    // As typed (or as the camera gives it): the shortest text that reads back as the same
    // number, so that 3.88 stays 3.88 and the field of view comes from the exact size.
    ui.pixel_x->ChangeValue(known ? Orvantel::to_wx(exact_text(px)) : wxString());
    ui.pixel_y->ChangeValue(known ? Orvantel::to_wx(exact_text(py)) : wxString());
    if (!known)
        append_log("The camera reports no pixel size: enter it (Change) to work out the field of view", log_warning);
}

// Runs at every keystroke, so typing 3.88 stores 3, then 3.8 and finally 3.88. Nothing is stored
// until both sizes read as numbers above 0, which keeps an emptied box from replacing a good pair.
void AstrometryBase::keep_typed_pixel_size()
{
    double px = 0, py = 0;
    if (!camera_figures_shown || !camera || !read_number(ui.pixel_x->GetValue().utf8_string(), px) ||
        !read_number(ui.pixel_y->GetValue().utf8_string(), py) || !(px > 0) || !(py > 0))
        return;
    config.typed_pixel_camera = camera->get_camera_name();
    config.typed_pixel_x_um = px;
    config.typed_pixel_y_um = py;
}

// One side of the field in degrees, or -1 when the boxes do not give one. The callers compare with
// -1 exactly, which is sound because any other result is greater than 0.
double AstrometryBase::field_of_view_side(bool width) const
{
    const std::string res = (width ? ui.resolution_x : ui.resolution_y)->GetValue().utf8_string();
    const std::string pixel = (width ? ui.pixel_x : ui.pixel_y)->GetValue().utf8_string();
    const std::string focal = ui.focal_length->GetValue().utf8_string();
    // The resolution is a whole number: an optional sign and digits only.
    size_t i = (!res.empty() && (res[0] == '+' || res[0] == '-')) ? 1 : 0;
    // At most nine digits, since 999999999 still fits a 32-bit int and atoi has no defined result
    // for a number that does not.
    if (i >= res.size() || res.size() - i > 9)
        return -1;
    for (size_t k = i; k < res.size(); ++k)
        if (res[k] < '0' || res[k] > '9')
            return -1;
    double p = 0, f = 0;
    // A size, length or resolution of 0 or less is none: no field of view comes from it.
    if (!read_number(pixel, p) || !read_number(focal, f) || !(p > 0) || !(f > 0) || std::atoi(res.c_str()) <= 0)
        return -1;
    const double side = Orvantel_ADV::Maths_Orv().field_of_view_degrees(std::atoi(res.c_str()), f, p);
    return std::isfinite(side) && side > 0 ? side : -1;
}

// Works out both sides from the optics boxes, shows them and sets the actions to match. One bad
// side is enough to disable the actions and empty the read-only copies, while the optics panel
// shows which side is "Invalid".
void AstrometryBase::check_field_of_view()
{
    const double w = field_of_view_side(true), h = field_of_view_side(false);
    const wxString wt = w == -1 ? wxString("Invalid") : Orvantel::to_wx(formatted("%0.5f", w));
    const wxString ht = h == -1 ? wxString("Invalid") : Orvantel::to_wx(formatted("%0.5f", h));
    ui.optics_fov_width->ChangeValue(wt);
    ui.optics_fov_height->ChangeValue(ht);
    fov_valid = w != -1 && h != -1;
    if (fov_valid) {
        enable_actions(true);
        ui.fov_width->ChangeValue(wt);
        ui.fov_height->ChangeValue(ht);
    } else {
        enable_actions(false);
        ui.fov_width->ChangeValue("");
        ui.fov_height->ChangeValue("");
    }
}

// Reads the boxes rather than calculating again, so values typed by hand count. "Invalid" or an
// empty box becomes 0, which for the height lets ASTAP find the field itself.
void AstrometryBase::field_of_view(double& width, double& height)
{
    if (!read_number(ui.optics_fov_width->GetValue().utf8_string(), width))
        width = 0;
    if (!read_number(ui.optics_fov_height->GetValue().utf8_string(), height))
        height = 0;
}

// Arcseconds per pixel from the horizontal pixel size and the focal length: 3.88 micrometres at
// 800 mm give 206.264806 * 3.88 / 800, about 1.0. An unusable box gives 0, which scale_problem
// takes as not known and so does not check.
double AstrometryBase::expected_scale()
{
    double pixel = 0, focal = 0;
    if (!read_number(ui.pixel_x->GetValue().utf8_string(), pixel) ||
        !read_number(ui.focal_length->GetValue().utf8_string(), focal) || !(pixel > 0) || !(focal > 0))
        return 0;
    // 206.265 arcseconds per radian over a thousand: micrometres of pixel over millimetres of focal length.
    return 206.264806 * pixel / focal;
}

// --- Commands -----------------------------------------------------------------------------

void AstrometryBase::on_size(wxSizeEvent& event)
{
    // The list follows the dialog's width (it expands in its row); its own least width stays,
    // as its best width would be its longest line's.
    if (ui.log_list)
        ui.log_list->SetMinSize(wxSize(log_least_width, ui.log_list->GetMinSize().GetHeight()));
    // Skip lets the dialog's own size handling run, which lays out the sizers.
    event.Skip();
}

void AstrometryBase::on_command(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case id_solver_setup:
        if (!check_busy())
            return;
        // The setup shows the solver this dialog uses, which the user may have chosen here
        // without solving yet.
        store_solver_choice();
        run_astrometry_setup(config, dialog_kind);
        {
            // Read again, because the setup works on the same settings and may leave a different
            // solver there. An index outside the list keeps the present selection.
            const int kind = solver_setting(config, dialog_kind);
            if (kind >= 0 && kind < int(ui.solver_choice->GetCount()))
                ui.solver_choice->SetSelection(kind);
            accepted_solver_index = ui.solver_choice->GetSelection();
            try {
                // A new solver is made even when the kind is unchanged, and validated with the
                // settings as they are now.
                select_solver(ui.solver_choice->GetSelection());
                validate_solver();
            } catch (const std::exception& e) {
                Orvantel::message_box(e.what(), "Error", wxOK | wxICON_ERROR, this);
            }
        }
        break;
    case id_telescope_setup: {
        auto* profiles = new UI_Equipment_Profile(camera);
        if (profiles->ShowModal() == 0) {
            // The order matters: the list provides the selected profile, the profile the focal
            // length, and the focal length the field of view.
            load_equipment_list();
            load_focal_length();
            check_field_of_view();
        }
        break;
    }
    case id_clear_log:
        ui.log_list->Clear();
        break;
    case id_solver_cancel:
        append_log("Attempting to kill the process, please wait", log_solver);
        ui.solver_button->Disable();
        // cancel may throw; the text is logged here so that no exception leaves the event handler.
        try {
            if (solver)
                solver->cancel();
        } catch (const std::exception& e) {
            append_log(e.what(), log_warning);
        }
        break;
    case id_fov_change:
        show_equipment_panel(true);
        break;
    case id_optics_ok:
        show_equipment_panel(false);
        check_field_of_view();
        break;
    case id_optics_field:
        keep_typed_pixel_size();
        check_field_of_view();
        break;
    case id_solver_choice:
        if (!check_busy())
            return;
        try {
            // The new choice is used at once but not written to the settings here;
            // store_solver_choice does that, for example before the setup opens.
            select_solver(ui.solver_choice->GetSelection());
            validate_solver();
        } catch (const std::exception& e) {
            Orvantel::message_box(e.what(), "Error", wxOK | wxICON_ERROR, this);
        }
        break;
    case id_telescope_choice:
        if (equipment_db) {
            try {
                // A failure here costs only the stored choice. The focal length is still loaded,
                // because load_focal_length goes by the name selected in the box and not by the
                // active profile.
                equipment_db->set_active_equipment(ui.telescope_choice->GetStringSelection().utf8_string());
            } catch (const std::exception&) {
                append_log("Unable to set the equipment profile.", log_warning);
            }
        }
        load_focal_length();
        check_field_of_view();
        break;
    case id_optics_fov_field: {
        const wxString w = ui.optics_fov_width->GetValue(), h = ui.optics_fov_height->GetValue();
        // A field typed by hand can enable the actions without complete optics figures. The next
        // edit of an optics box replaces it through check_field_of_view.
        enable_actions(!w.empty() && !h.empty() && w != "0" && h != "0");
        break;
    }
    default:
        event.Skip();
    }
}

// --- Window side of the cycle -------------------------------------------------------------

void AstrometryBase::post_to_owner(Orvantel::Ids::Qz_Event_Id id, const std::string& text)
{
    if (!parent_handler)
        return;
    Orv_QZ_Event e(EVT_ORV_QZ, id);
    e.SetString(Orvantel::to_wx(text));
    // The handler receives a heap copy that the event system deletes; the local event is gone by
    // the time it is processed.
    wxQueueEvent(parent_handler, e.Clone());
}

void AstrometryBase::show_hints(double ra_hours, double dec)
{
    // Six decimals of an hour are 0.0036 seconds of time, or about 0.05 arcseconds, so the
    // rounding does not matter for a hint.
    ui.ra_hint->ChangeValue(Orvantel::to_wx(formatted("%.6f", ra_hours)));
    ui.dec_hint->ChangeValue(Orvantel::to_wx(formatted("%.6f", dec)));
}

void AstrometryBase::post_target(double ra, double dec)
{
    if (!parent_handler)
        return;
    Orv_QZ_Event e(EVT_ORV_QZ, Orvantel::Ids::qz_solved_position);
    e.real1 = ra;
    e.real2 = dec;
    wxQueueEvent(parent_handler, e.Clone());
}

// The timeout timer is one object that is started again each time. The settle timer is replaced at
// each start, so the old one is stopped first.
void AstrometryBase::start_timer(Cycle_Timer timer, int interval_ms)
{
    if (timer == Cycle_Timer::timeout) {
        timeout_timer->start(interval_ms, OrvTimer::kind_plate_solve);
        return;
    }
    if (settle_timer)
        settle_timer->stop();
    settle_timer = std::make_unique<OrvTimer>();
    settle_timer->init(this, id_settle_timer);
    settle_timer->start(interval_ms, OrvTimer::kind_plate_solve);
}

// Stopping a settle timer that was never started, or has been stopped already, does nothing.
void AstrometryBase::stop_timer(Cycle_Timer timer)
{
    if (timer == Cycle_Timer::timeout) {
        timeout_timer->stop();
    } else if (settle_timer) {
        settle_timer->stop();
        settle_timer.reset();
    }
}

// Only the two question kinds return an answer; the others return false once the box has been
// shown, so their result says nothing.
bool AstrometryBase::show_box(Cycle_Box kind, const std::string& title, const std::string& text)
{
    switch (kind) {
    case Cycle_Box::note:
        QZ_MessageBox(this).show(Orvantel::to_wx(title), Orvantel::to_wx(text), 0);
        return false;
    case Cycle_Box::question: {
        // Starts as no, so a box that leaves the variable alone counts as a refusal.
        bool yes = false;
        QZ_MessageBox(this).show_choice(Orvantel::to_wx(title), Orvantel::to_wx(text), 5, &yes);
        return yes;
    }
    case Cycle_Box::information:
        Orvantel::message_box(text, title, wxOK | wxICON_INFORMATION, this);
        return false;
    case Cycle_Box::error:
        Orvantel::message_box(text, title, wxOK | wxICON_ERROR, this);
        return false;
    case Cycle_Box::sun_question:
        return Orvantel::message_box(text, title, wxYES_NO | wxICON_QUESTION, this) == wxYES;
    }
    return false;
}

void AstrometryBase::close_with(int code)
{
    // Closed between the steps of a cycle (after a failed cancel, an image not saved): the
    // slew offset the cycle switched off goes back on.
    restore_offset();
    if (IsModal())
        EndModal(code);
    // Destroy puts off the deletion of a dialog until the event loop is idle, so ShowModal can
    // still return the code. The dialog must therefore have been created with new, and its creator
    // must not delete it as well.
    Destroy();
}

} // namespace Orvantel_Astrometry
