#pragma once
// The common base of the three plate-solve dialogs (solve-and-goto, loaded image, meridian
// flip): a resizable modal dialog that owns one plate solver, lets the user choose and validate
// it, shows the camera and telescope figures the field of view is worked out from, keeps a log
// and runs the solve-and-correct cycle (solve_cycle.h) on the toolkit's events. It builds five
// control groups that the derived dialogs arrange and show or hide through the view operations.
// GUI thread only.
#include "app/advanced_config.h"
#include "app/orv_events.h"
#include "camera/run_target.h"
#include "solving/solve_cycle.h"

#include <wx/dialog.h>
#include <wx/font.h>

#include <memory>
#include <string>

class OrvTimer;
class qzLED;
class wxActivityIndicator;
class wxButton;
class wxChoice;
class wxListBox;
class wxPanel;
class wxSizer;
class wxTextCtrl;
class wxTextValidator;

namespace Orvantel {
class Cam_Processor;
struct Target_Object;
}
namespace Orvantel_ADV {
class Orv_Database;
}
namespace Orvantel_Guider {
class PhD2_Control;
}

namespace Orvantel_Astrometry {

class AstrometryBase : public wxDialog, public Solve_Cycle {
public:
    // The derived constructor sets dialog_kind, builds its layout from the groups and then
    // calls load_settings and the other operations in its own order.
    AstrometryBase(wxWindow* parent, const wxString& title, Orvantel::Advanced_Config* config,
                   Orvantel_Device::Device_Mount* mount, Orvantel::Cam_Processor* camera,
                   Orvantel::Target_Object* target, Orvantel_Guider::PhD2_Control* guider);
    ~AstrometryBase() override;

    // The main window's reset is about to free the camera: every open plate-solve dialog
    // (nested ones too) stops using it, and an image it waits for is reported as not saved.
    static void camera_gone();

    // The controls, for the tests that drive the dialogs as a user does.
    struct Controls {
        wxPanel* solver_group = nullptr;
        wxChoice* solver_choice = nullptr;
        wxButton* solver_button = nullptr;
        qzLED* solver_led = nullptr;
        wxPanel* hint_row = nullptr;
        wxTextCtrl* ra_hint = nullptr;
        wxTextCtrl* dec_hint = nullptr;
        wxPanel* optics_group = nullptr;
        wxChoice* telescope_choice = nullptr;
        wxButton* telescope_setup = nullptr;
        wxTextCtrl* focal_length = nullptr;
        wxTextCtrl* optics_fov_width = nullptr;
        wxTextCtrl* optics_fov_height = nullptr;
        wxTextCtrl* resolution_x = nullptr;
        wxTextCtrl* resolution_y = nullptr;
        wxTextCtrl* pixel_x = nullptr;
        wxTextCtrl* pixel_y = nullptr;
        wxButton* optics_ok = nullptr;
        wxPanel* fov_group = nullptr;
        wxTextCtrl* fov_width = nullptr;
        wxTextCtrl* fov_height = nullptr;
        wxButton* fov_change = nullptr;
        wxPanel* activity_group = nullptr;
        wxActivityIndicator* activity = nullptr;
        wxButton* activity_cancel = nullptr;
        wxPanel* log_group = nullptr;
        wxListBox* log_list = nullptr;
    };
    const Controls& controls() const { return ui; }
    // The log lines without their tags' order changed: newest first, as the list shows them.
    std::vector<std::string> log_lines() const;

    void append_log(const std::string& text, int kind) override;
    // Logs the text (line breaks as blanks) as a warning and throws it as std::runtime_error.
    [[noreturn]] void throw_error(const std::string& text);

    // Virtual operations the derived dialogs give their meaning.
    virtual void show_equipment_panel(bool show) = 0;
    virtual void set_target(double ra, double dec, bool keep) { (void)ra; (void)dec; (void)keep; }

    // Character lists of the text fields: 0 digits, 1 digits and ".", 2 digits and "-",
    // 3 digits, "." and "-" (the hints: decimal hours and signed degrees).
    static wxTextValidator make_char_validator(int list);

protected:
    wxSizer* build_solver_group();
    wxSizer* build_optics_group();
    wxSizer* build_fov_group();
    wxSizer* build_activity_group();
    wxSizer* build_log_group();

    void load_settings();
    void load_equipment_list();
    void load_focal_length();
    void select_solver(int kind);
    void validate_solver();
    void store_solver_choice();
    void fill_camera_figures();
    // A pixel size typed for the camera is kept for the next opening.
    void keep_typed_pixel_size();
    void check_field_of_view();
    // -1 when a figure is not a number.
    double field_of_view_side(bool width) const;
    // False (after the "Operating in Progress" box) while an operation runs.
    bool check_busy();
    // Ends the modal loop with the code and has the toolkit destroy the dialog afterwards.
    void close_with(int code);
    // Both hints as decimal hours and degrees ("%.6f").
    void show_hints(double ra_hours, double dec);
    // Queues 55000009 with the position (degrees) on the opening window.
    void post_target(double ra, double dec);

    // Solve_Cycle's window side.
    void post_to_owner(Orvantel::Ids::Qz_Event_Id id, const std::string& text) override;
    void start_timer(Cycle_Timer timer, int interval_ms) override;
    void stop_timer(Cycle_Timer timer) override;
    bool show_box(Cycle_Box kind, const std::string& title, const std::string& text) override;
    void field_of_view(double& width, double& height) override;
    double expected_scale() override;

    wxEvtHandler* parent_handler = nullptr;
    Orvantel_Guider::PhD2_Control* guider = nullptr;
    Orvantel::Target_Object* target_object = nullptr;
    Orvantel::Cam_Processor* camera = nullptr;
    std::unique_ptr<Orvantel_ADV::Orv_Database> equipment_db;
    std::unique_ptr<OrvTimer> timeout_timer;
    std::unique_ptr<OrvTimer> settle_timer;
    std::string last_log_text;
    // The log list scrolls its long lines, and the dialog keeps its width; with this set (the
    // flip dialog, whose few lines tell how a flip ended) the dialog widens to show each new
    // line whole, within its screen.
    bool log_fits_lines = false;
    int log_least_width = 0;   // the log list's least width (pixels)
    int accepted_solver_index = -1;
    bool camera_figures_shown = false;   // the figures are the connected camera's
    wxFont control_font, log_font, running_font;
    Controls ui;

private:
    // The star-field image run reports to the dialog (the main window makes it the engine's
    // target); the claim ends with the dialog, whatever closed it.
    Orvantel::Notice_Registration notice_registration{this};

    void bind_events();
    void on_size(wxSizeEvent& event);
    void on_command(wxCommandEvent& event);
    void on_cancel_button(wxCommandEvent& event);
    void on_validation_event(Orv_QZ_Event& event);
    void on_progress(Orv_QZ_Event& event);
    void on_text_message(wxCommandEvent& event);
    void on_timer(wxCommandEvent& event);
    void on_solver_event(Orv_QZ_Event& event);
    void reset_solver_button();
    void fit_log_line(const wxString& line);
};

// The text as a number when all of it is one (blanks around allowed), else false.
bool read_number(const std::string& text, double& value);

} // namespace Orvantel_Astrometry
