#pragma once
// The main window's layout layer: builds the whole window in code (panes and splitters, tool
// row, preview canvas, the nine control groups with their rows, menu bar and status bar) and
// keeps a pointer to every widget the main frame later fills, shows, hides or relabels.
// Row builders only create and arrange widgets: they set no camera value and decide no
// visibility. GUI thread only.
#include "app/orv_ids.h"
#include "mainwindow/primary_ui_02.h"
#include "mainwindow/window_geometry.h"

#include <wx/font.h>
#include <wx/gdicmn.h>

#include <array>
#include <string>

class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxGauge;
class wxKeyEvent;
class wxMenu;
class wxMenuBar;
class wxMouseEvent;
class wxPanel;
class wxSlider;
class wxSizeEvent;
class wxSplitterWindow;
class wxStaticText;
class wxTextCtrl;
class qzPreviewGL;
class qzProgress;
class qzSlider;
class qzSlider64;
class qzStaticText;
class qzTextCtrl;
class wxPanel_Controls;

namespace Orvantel {
class Orvantel_Histogram;
}

class Orvantel_Primary_UI : public Orvantel_Primary_UI_02 {
public:
    // The nine control groups, in their order in the controls column.
    enum Group { profiles, camera_group, thermal, exposure, histogram, preview, intensity, colour, misc, group_count };

    Orvantel_Primary_UI(const wxString& title, Orvantel::Capture_State* state, Orvantel::Main_Settings* settings);
    ~Orvantel_Primary_UI() override;

    // Other windows call it to have the program close and start again.
    virtual void shut_down() = 0;

    // Builds the window once, from the main frame's constructor. histogram_extra goes to the
    // histogram group. A failure to read the advanced configuration or build the side panels
    // ends the program with a "Critical Error" box; any earlier failure is thrown.
    void build_main_window(int histogram_extra);
    // The first time with its menu bar joined once the window stands on the screen.
    bool Show(bool show = true) override;
    void set_connection_monitor_menu(bool enabled);
    // Re-lays out the controls column after rows or groups were shown or hidden.
    void relayout_controls();
    // After control discovery: minimises the Exposure, Image Intensity, Colour and Thermal
    // groups whose placeholder is the only thing they show.
    void collapse_open_groups();
    // Opens again the groups collapse_open_groups minimised (not those the user minimised),
    // so that the next camera's controls decide afresh.
    void reopen_collapsed_groups();
    // The header buttons' toggle: minimising hides everything under the header strip and
    // shows the glyph and tooltip "Maximise"; opening shows the body again and then calls
    // on_group_opened, where the main frame hides the rows the camera does not support.
    void set_group_minimised(Group group, bool minimised);
    void toggle_group(Group group);
    bool is_group_minimised(Group group) const { return group_minimised[group]; }
    // Sizes or maximises the window from the four start-up size settings.
    // The window's smallest size: what shows its controls (see least_client_width).
    void apply_least_size();
    static constexpr int least_client_width = 640, least_client_height = 360, least_pane_height = 150;
    void apply_startup_size();
    // Takes this size as the screen in place of the frame's display (tests; a display that
    // reports no geometry). The status bar and the start-up size read it.
    void use_screen_size(wxSize size) { screen_size_override = size; }
    wxSize screen_size() const;

    // Choices of the rows ignore the mouse wheel.
    void swallow_mouse_wheel(wxMouseEvent& event);
    // The keyboard cannot move the gain slider during a long exposure.
    void on_gain_slider_key(wxKeyEvent& event);

    static constexpr int status_field_count = 7;

    // ---- enabling, locking and tooltips (primary_ui_locks.cpp) ----
    void set_stream_items_enabled(bool enable,
                                  Orvantel::Ids::Engine_Mode engine_mode = Orvantel::Ids::engine_uvc);
    void set_calibration_items_enabled(bool enable);
    void lock_controls_for_capture();
    void lock_controls_for_exposure(bool enabled);
    void set_long_tooltips();
    virtual bool capture_dialog_is_open() const { return capture_dialog_flag; }
    // The main frame answers from its own exposure mode and capture dialog.
    virtual bool in_long_exposure() const { return long_exposure_flag; }
    struct Long_Tooltips {
        std::string bit_mapping, camera_mode, resolution, integration, bayer_auto, dslr_processing,
            integration_lock, debayer_mode, display_performance;
    } long_tooltips;

protected:
    virtual void on_group_opened(Group) {}

    void build_panes();
    // The sash position at which `splitter` shows its side pane at the pane's stored size
    // (see window_geometry.h), for the splitter's size now; the splitters keep it at every
    // size change.
    int stored_sash_position(const wxSplitterWindow* splitter, bool vertical) const;
    int32_t& stored_pane_size(const wxSplitterWindow* splitter) const;
    Orvantel::Sash_Edge pane_edge(const wxSplitterWindow* splitter) const;
    static int splitter_length(const wxSplitterWindow* splitter, bool vertical);
    void keep_pane_size(wxSizeEvent& event);
    // The left pane's width that shows the widest side panel whole beside the column's
    // vertical scroll bar; the left pane is never narrower while it shows.
    int side_column_width() const;
    void fit_side_column_width() override;
    // The controls column's width that shows every shown control at the width its text needs
    // (see fit_column_controls) beside the column's scroll bar; the column is never narrower.
    int controls_column_width() const;
    void fit_controls_column_width();
    // A scrolled column's frame and scroll bar beside its content.
    static int column_frame_width(const wxScrolledWindow* column);
    // Moves the sash of a vertical splitter to where its stored pane size puts it now.
    void keep_sash_where_stored(wxSplitterWindow* splitter);
    // Each shown button, choice and field of the controls column takes at least the width
    // that shows its whole text (a larger font makes the rows wider, not the texts shorter).
    void fit_column_controls();
    void build_tool_row(wxBoxSizer* main_sizer);
    // The tool row's width with each control at its least width, on one line.
    int tool_row_width() const;
    // On a screen narrower than that, the progress gauge takes a line of its own under the row.
    void fit_tool_row_to_screen();
    void create_preview_canvas(wxWindow* area);
    void build_menu_bar();
    // GTK never shortens the menu titles: on a screen they do not fit at the window's font
    // size, they take the largest smaller font that fits.
    void fit_menu_bar_to_screen();
    int menu_bar_width = 0;   // the titles' width at their font: GTK never allocates less
    bool first_shown = false;
    void build_panning_menu();
    void build_status_bar();
    // The status bar: its fields grow to the texts they show (see primary_ui_status.cpp).
    wxStatusBar* OnCreateStatusBar(int number, long style, wxWindowID id, const wxString& name) override;
    // Writes one status-bar field (UTF-8); nothing while the bar does not exist.
    void set_status(const std::string& text, int field);

    // Group builders, each taking the controls column.
    void build_profiles_panel(wxWindow* parent);
    void build_camera_group(wxWindow* parent);
    void build_thermal_group(wxWindow* parent);
    void build_exposure_group(wxWindow* parent);
    void build_histogram_group(wxWindow* parent, int extra);
    void build_preview_group(wxWindow* parent);
    void build_intensity_group(wxWindow* parent);
    void build_colour_group(wxWindow* parent);
    void build_misc_group(wxWindow* parent);

    // Row builders, each taking the group's panel and returning what the group places.
    wxSizer* build_thermal_rows(wxWindow* parent);
    wxSizer* build_camera_format_rows(wxWindow* parent);
    wxSizer* build_sensor_option_rows(wxWindow* parent);
    wxSizer* build_preview_shutter_rows(wxWindow* parent);
    wxSizer* build_debayer_rows(wxWindow* parent);
    wxSizer* build_roi_rows(wxWindow* parent);
    wxSizer* build_usb_rows(wxWindow* parent);
    wxSizer* build_exposure_delay_row(wxWindow* parent);
    wxSizer* build_greyscale_dropped_rows(wxWindow* parent);
    wxSizer* build_snapshot_flip_rows(wxWindow* parent);
    wxSizer* build_exposure_gain_rows(wxWindow* parent);
    wxSizer* build_dslr_rows(wxWindow* parent);
    wxSizer* build_binning_and_auto_rows(wxWindow* parent);
    wxSizer* build_display_performance_row(wxWindow* parent);
    wxSizer* build_preview_transform_rows(wxWindow* parent);
    wxSizer* build_software_control_rows(wxWindow* parent);
    wxSizer* build_software_white_balance_block(wxWindow* parent);
    wxSizer* build_image_intensity_rows(wxWindow* parent);
    wxSizer* build_colour_rows(wxWindow* parent);
    wxSizer* build_misc_rows(wxWindow* parent);

    // The shared pieces of a row (standard font, size limits, wheel handler).
    qzStaticText* row_label(wxWindow* parent, const wxString& text);
    wxChoice* row_choice(wxWindow* parent, int id);
    wxTextCtrl* display_field(wxWindow* parent, long extra_style = 0);
    wxTextCtrl* entry_field(wxWindow* parent, int id, bool signed_decimal);
    qzTextCtrl* qz_entry_field(wxWindow* parent, int id, const wxValidator& validator);
    qzSlider* reset_slider(wxWindow* parent, int id, int minimum, int maximum, bool release, bool full_limits);
    wxButton* row_button(wxWindow* parent, int id, const wxString& label, long style);
    wxCheckBox* row_check_box(wxWindow* parent, int id, const wxString& label);
    wxBoxSizer* placeholder_holder(wxWindow* parent, int border_flags, int border);
    wxPanel_Controls* make_group(Group group, wxWindow* parent, wxBoxSizer* body, int header_id,
                                 const wxString& title);

    bool long_exposure_flag = false;
    bool capture_dialog_flag = false;
    // control handlers II: set while the control groups were cleared because the stream ended;
    // the group headers (all but MISC) then do nothing.
    bool controls_cleared = false;

    wxFont status_font, standard_font, placeholder_font, font_10, font_16;
    const wxSize control_min_size{50, -1};
    const wxSize control_max_size{-1, 30};

    wxSplitterWindow* outer_splitter = nullptr;
    wxSplitterWindow* left_splitter = nullptr;
    wxSplitterWindow* centre_splitter = nullptr;
    wxPanel* left_pane = nullptr;
    wxPanel* preview_pane = nullptr;
    wxPanel* right_pane = nullptr;
    wxPanel* log_panel = nullptr;
    wxScrolledWindow* preview_area = nullptr;
    wxBoxSizer* preview_area_sizer = nullptr;
    wxScrolledWindow* controls_column = nullptr;
    wxBoxSizer* controls_column_sizer = nullptr;
    wxButton* hide_left_button = nullptr;    // 12039
    wxButton* hide_right_button = nullptr;   // 12040
    wxButton* hide_bottom_button = nullptr;  // 12041
    wxChoice* log_view_choice = nullptr;
    wxCheckBox* log_active_box = nullptr;

    // Tool row.
    wxButton* connect_camera_button = nullptr;  // 12042
    wxButton* capture_data_button = nullptr;    // 12010
    wxChoice* mouse_mode_choice = nullptr;      // 12077
    qzSlider* scale_slider = nullptr;           // 15015
    qzTextCtrl* scale_field = nullptr;          // 16006
    wxChoice* scale_choice = nullptr;           // 12061
    qzProgress* tool_progress = nullptr;
    wxBoxSizer* tool_progress_sizer = nullptr;
    wxBoxSizer* tool_row_sizer = nullptr;
    wxBoxSizer* tool_panel_sizer = nullptr;

    qzPreviewGL* preview_canvas = nullptr;
    wxMenuBar* menu_bar = nullptr;
    wxMenu *options_menu = nullptr, *dark_mode_menu = nullptr, *reset_menu = nullptr, *calibration_menu = nullptr,
           *markers_menu = nullptr, *filter_wheel_menu = nullptr, *metadata_menu = nullptr, *panning_menu = nullptr;

    // Groups: header button slots, minimised flags, placeholder holders, bottom spacers.
    std::array<wxButton*, group_count> group_header{};
    std::array<bool, group_count> group_minimised{};
    // Minimised by collapse_open_groups for the camera of the moment, not by the user.
    std::array<bool, group_count> group_collapsed_empty{};
    std::array<wxBoxSizer*, group_count> group_placeholder{};
    std::array<wxBoxSizer*, group_count> group_bottom_spacer{};
    std::array<wxPanel_Controls*, group_count> group_panel{};

    // Profiles panel.
    wxChoice* profile_choice = nullptr;  // 12076
    wxButton *profile_new = nullptr, *profile_manage = nullptr, *profile_save = nullptr, *profile_load = nullptr;
    wxBoxSizer* profile_content = nullptr;

    // Thermal rows.
    wxBoxSizer *cooler_update_row = nullptr, *cooler_state_row = nullptr, *cooling_fan_row = nullptr,
               *target_temp_row = nullptr, *cooler_power_row = nullptr, *temperature_row = nullptr,
               *dew_heater_row = nullptr;
    wxChoice *cooler_update_choice = nullptr, *cooler_state_choice = nullptr, *cooling_fan_choice = nullptr,
             *temperature_sensor_choice = nullptr, *dew_heater_choice = nullptr;
    wxButton* cooler_update_now = nullptr;
    qzSlider* target_temp_slider = nullptr;
    wxTextCtrl *cooler_state_field = nullptr, *cooling_fan_field = nullptr, *target_temp_field = nullptr,
               *cooler_power_field = nullptr, *temperature_field = nullptr, *dew_heater_field = nullptr;

    // Camera group, block by block.
    wxBoxSizer *camera_format_block = nullptr, *dslr_output_row = nullptr;
    wxChoice *pixel_format_choice = nullptr, *resolution_choice = nullptr, *dslr_output_choice = nullptr;
    wxButton* resolution_settings_button = nullptr;
    wxBoxSizer *sensor_options_block = nullptr, *bad_pixel_block = nullptr, *threshold_row = nullptr,
               *low_noise_row = nullptr, *high_fullwell_row = nullptr, *led_row = nullptr;
    wxCheckBox *bad_pixel_box = nullptr, *led_box = nullptr;
    qzSlider* threshold_slider = nullptr;
    qzTextCtrl* threshold_field = nullptr;
    wxChoice *low_noise_choice = nullptr, *high_fullwell_choice = nullptr;
    wxBoxSizer *fast_preview_block = nullptr, *fast_preview_row = nullptr, *shutter_state_row = nullptr;
    wxCheckBox *fast_preview_box = nullptr, *shutter_state_box = nullptr;
    wxTextCtrl *fast_preview_field = nullptr, *shutter_state_field = nullptr;
    wxChoice* shutter_mode_choice = nullptr;
    wxBoxSizer *debayer_block = nullptr, *dslr_processing_row = nullptr;
    wxChoice *debayer_mode_choice = nullptr, *bayer_pattern_choice = nullptr, *debayer_algorithm_choice = nullptr,
             *dslr_processing_choice = nullptr;
    wxCheckBox* bayer_auto_box = nullptr;
    wxTextCtrl* output_info_field = nullptr;
    wxBoxSizer* roi_block = nullptr;
    qzSlider *roi_x_slider = nullptr, *roi_y_slider = nullptr;
    wxTextCtrl *roi_x_field = nullptr, *roi_y_field = nullptr;
    wxBoxSizer *usb_block = nullptr, *usb_bandwidth_row = nullptr, *usb_speed_row = nullptr;
    qzSlider *usb_bandwidth_slider = nullptr, *usb_speed_slider = nullptr;
    wxTextCtrl *usb_bandwidth_field = nullptr, *usb_speed_field = nullptr;
    wxButton *usb_bandwidth_auto = nullptr, *usb_speed_auto = nullptr;
    wxBoxSizer* exposure_delay_row = nullptr;
    wxChoice* exposure_delay_choice = nullptr;
    wxButton* expose_now_button = nullptr;
    wxBoxSizer *greyscale_block = nullptr, *greyscale_row = nullptr, *dropped_frames_row = nullptr;
    wxCheckBox* greyscale_box = nullptr;
    wxTextCtrl* dropped_frames_field = nullptr;
    wxButton* dropped_frames_reset = nullptr;
    wxBoxSizer *snapshot_flip_block = nullptr, *snapshot_row = nullptr, *flip_row = nullptr;
    wxButton *take_snapshot_button = nullptr, *snapshot_config_button = nullptr;
    wxCheckBox *flop_box = nullptr, *flip_box = nullptr;

    // Exposure and gain.
    wxBoxSizer *offset_row = nullptr, *exposure_row = nullptr, *exposure_scale_row = nullptr,
               *exposure_mode_row = nullptr, *gain_block = nullptr, *gain_restart_row = nullptr,
               *gain_conversion_row = nullptr;
    qzStaticText* exposure_label = nullptr;
    qzSlider* offset_slider = nullptr;
    qzTextCtrl* offset_field = nullptr;
    qzSlider64* exposure_slider = nullptr;
    qzTextCtrl* exposure_field = nullptr;
    wxChoice *exposure_scale_choice = nullptr, *exposure_mode_choice = nullptr, *gain_conversion_choice = nullptr;
    qzSlider* gain_slider = nullptr;
    qzTextCtrl* gain_field = nullptr;
    wxCheckBox* gain_restart_box = nullptr;

    // DSLR rows.
    wxBoxSizer *bulb_row = nullptr, *shutter_buttons_block = nullptr, *live_view_row = nullptr,
               *battery_block = nullptr, *iso_row = nullptr, *fstop_row = nullptr, *dslr_wb_row = nullptr,
               *colour_mode_row = nullptr, *power_saving_row = nullptr, *capture_target_row = nullptr;
    wxChoice *iso_choice = nullptr, *fstop_choice = nullptr, *dslr_wb_choice = nullptr, *colour_mode_choice = nullptr,
             *power_saving_choice = nullptr, *capture_target_choice = nullptr, *dslr_adc_choice = nullptr;
    wxButton *fire_shutter_button = nullptr, *shutter_loop_button = nullptr, *live_view_button = nullptr;
    wxGauge* battery_gauge = nullptr;
    wxTextCtrl* bulb_field = nullptr;

    // Binning, integration, auto panels.
    wxBoxSizer *binning_row = nullptr, *mapping_row = nullptr, *integration_row = nullptr,
               *auto_exposure_panel_row = nullptr, *auto_gain_panel_row = nullptr, *auto_exposure_button_row = nullptr,
               *auto_exposure_lock_row = nullptr, *exposure_one_touch_row = nullptr, *auto_gain_button_row = nullptr,
               *auto_gain_lock_row = nullptr, *gain_one_touch_row = nullptr;
    wxChoice *binning_choice = nullptr, *integration_choice = nullptr, *mapping_choice = nullptr;
    wxPanel *auto_exposure_panel = nullptr, *auto_gain_panel = nullptr;
    wxButton *auto_exposure_button = nullptr, *exposure_one_touch = nullptr, *auto_gain_button = nullptr,
             *gain_one_touch = nullptr;
    qzTextCtrl *auto_exposure_lock_field = nullptr, *auto_gain_lock_field = nullptr;
    qzSlider* auto_gain_lock_slider = nullptr;

    // Histogram group.
    Orvantel::Orvantel_Histogram* histogram_panel = nullptr;
    unsigned char histogram_started_flag = 1;
    wxBoxSizer* bit_depth_rows = nullptr;
    wxBoxSizer* histogram_holder = nullptr;
    wxBoxSizer* misc_holder = nullptr;
    wxChoice *bit_mapping_choice = nullptr, *adc_depth_choice = nullptr;

    // Preview controls.
    qzSlider* display_performance_slider = nullptr;
    wxTextCtrl* display_performance_field = nullptr;
    wxChoice *preview_transform_choice = nullptr, *brightness_16_choice = nullptr;
    qzSlider *transform_coefficient_slider = nullptr, *asinh_stretch_slider = nullptr, *asinh_black_slider = nullptr,
             *gamma_strength_slider = nullptr, *gamma_stretch_slider = nullptr;
    wxTextCtrl *transform_coefficient_field = nullptr, *asinh_stretch_field = nullptr, *asinh_black_field = nullptr,
               *gamma_strength_field = nullptr, *gamma_stretch_field = nullptr;
    wxCheckBox* auto_min_max_box = nullptr;
    wxBoxSizer *transform_coefficient_row = nullptr, *asinh_rows = nullptr, *gamma_rows = nullptr;
    // The group's three holders: transform rows, software controls, display performance.
    wxBoxSizer *preview_transform_holder = nullptr, *software_controls_holder = nullptr,
               *display_performance_holder = nullptr;

    // Software controls and white balance.
    wxBoxSizer *equalisation_row = nullptr, *apply_saved_row = nullptr, *software_gain_row = nullptr,
               *software_wb_block = nullptr;
    wxCheckBox *negative_box = nullptr, *software_controls_box = nullptr, *apply_saved_box = nullptr,
               *wb_apply_saved_box = nullptr, *wb_brightness_box = nullptr;
    qzSlider *software_gamma_slider = nullptr, *software_brightness_slider = nullptr,
             *software_contrast_slider = nullptr, *software_gain_slider = nullptr, *equalisation_slider = nullptr;
    wxTextCtrl *software_gamma_field = nullptr, *software_brightness_field = nullptr,
               *software_contrast_field = nullptr, *software_gain_field = nullptr;
    qzTextCtrl* equalisation_field = nullptr;
    wxButton* software_wb_button = nullptr;
    wxChoice* wb_algorithm_choice = nullptr;

    // Image Intensity and Colour rows, in display order; the auto-WB and one-touch cells.
    std::array<wxBoxSizer*, 4> intensity_rows{};
    std::array<qzSlider*, 4> intensity_sliders{};
    std::array<qzTextCtrl*, 4> intensity_fields{};
    std::array<wxBoxSizer*, 8> colour_rows{};
    std::array<qzSlider*, 8> colour_sliders{};
    std::array<qzTextCtrl*, 8> colour_fields{};
    wxBoxSizer *auto_wb_cell = nullptr, *wb_one_touch_cell = nullptr;
    wxButton *auto_wb_button = nullptr, *wb_one_touch_button = nullptr;

private:
    wxSize screen_size_override = wxDefaultSize;
};
