#pragma once
// The main window's base layer: the frame itself, the state shared with the side panels
// (driver and engine pointers, settings pointers, advanced configuration, target, site),
// the log router behind the log pane, and the Orv_QZ_Event requests of the other windows.
#include "app/advanced_config.h"
#include "app/orv_events.h"
#include "app/wx_text.h"
#include "astro/maths_orv.h"
#include "solving/frame_records.h"
#include "mainwindow/log_router.h"

#include <wx/frame.h>

#include <memory>
#include <string>

class wxDialog;
class wxListBox;
class wxScrolledWindow;
class wxSizer;
class wxBoxSizer;
class GeoChronoHandler;
class Controls_General;
class Controls_Stacking;
class Controls_FilterWheel;
class Controls_Focuser;
class Controls_Mount;
class Controls_Camera;
class Controls_Guider;
class UI_Astrometry;
class UI_Astrometrics_Image;
class UI_Meridian_Flip;

namespace Orvantel {
class Cam_Processor;
class Video_Engine;
struct Capture_State;
struct Main_Settings;
}

class Orvantel_Primary_UI_02 : public wxFrame {
public:
    explicit Orvantel_Primary_UI_02(const wxString& title);
    // Writes the advanced configuration back (unless its file could not be read).
    ~Orvantel_Primary_UI_02() override;

    // The two requests only the main frame can serve, in this order.
    virtual void restore_save_parameters() = 0;
    virtual void take_plate_solver_image(wxDialog* requester, const wxString& text) = 0;

    // Reads the advanced configuration and creates the side panels into parent and sizer.
    void load_advanced_config(wxWindow* parent, wxSizer* sizer);
    // Writes the advanced configuration (unless its file could not be read); a failure is
    // logged and shown in a box with the given parent. The destructor's write, and the forced
    // exit's, which ends the program without destroying the frame.
    void save_advanced_config(wxWindow* box_parent);
    void route_log(Orvantel::Log_Kind kind, const std::string& text, bool copy_to_debug_log);
    void route_indi_log(const std::string& text);
    void relayout_side_panels();
    void refresh_stacking_panel();
    // Gives the side-panel column the width its panels now need (the window's side).
    virtual void fit_side_column_width() {}

    Orvantel::Log_Router& log_router() { return *router; }
    Orvantel::Advanced_Config& get_advanced_config() { return advanced_config; }
    Controls_Mount* get_mount_panel() const { return mount_panel; }

protected:
    // Called by the layout layer once the three log views exist.
    void attach_log_views(wxListBox* orv, wxListBox* indi, wxListBox* combined);
    // Log pane controls: 17009 view choice, 17010 Log Active, 17011 Clear Log.
    void on_log_pane(wxCommandEvent& event);

    Orvantel::Cam_Processor* camera = nullptr;
    Orvantel::Capture_State* capture_state_ptr = nullptr;
    Orvantel::Main_Settings* settings_ptr = nullptr;
    Orvantel::Video_Engine* capture_engine = nullptr;
    // The target is read by the capture log on the capture thread: it lives on the heap so it
    // can outlive the frame when a capture thread had to be given up (keep_shared_records).
    std::unique_ptr<Orvantel::Mount_Target> target_storage{new Orvantel::Mount_Target};
    Orvantel::Mount_Target& target_object = *target_storage;
    bool keep_shared_records = false;
    Orvantel::Advanced_Config advanced_config;
    wxBoxSizer* side_panel_sizer = nullptr;
    wxScrolledWindow* side_panel_column = nullptr;
    wxListBox* orv_log_list = nullptr;
    wxListBox* indi_log_list = nullptr;
    wxListBox* combined_log_list = nullptr;
    bool first_run = false;
    wxString open_group_glyph = Orvantel::to_wx("\u25B2");
    wxString minimised_group_glyph = Orvantel::to_wx("\u25BC");
    Controls_General* general_panel = nullptr;
    Controls_Stacking* stacking_panel = nullptr;
    Controls_FilterWheel* filter_wheel_panel = nullptr;
    Controls_Focuser* focuser_panel = nullptr;
    Controls_Mount* mount_panel = nullptr;
    Controls_Camera* camera_panel = nullptr;
    Controls_Guider* guider_panel = nullptr;
    GeoChronoHandler* geo_handler = nullptr;
    Orvantel_Device::Device_Focuser* focuser_device = nullptr;
    Orvantel_Device::Device_Filter* filter_wheel_device = nullptr;
    Orvantel_Device::Device_Mount* mount_device = nullptr;
    Orvantel_ADV::Maths_Orv maths;
    Orvantel::Observing_Site observing_site;
    Orvantel_Guider::PhD2_Control* guider_connection = nullptr;
    UI_Astrometry* astrometry_dialog = nullptr;
    UI_Astrometrics_Image* astrometrics_image_dialog = nullptr;
    UI_Meridian_Flip* meridian_flip_dialog = nullptr;
    std::string log_prefix = "[UI-02] ";
    // False when the advanced configuration file exists but could not be read: its contents
    // are then never replaced by the defaults at exit.
    bool advanced_config_writable = true;

private:
    void on_indi_log_event(Orv_QZ_Event& event);
    void on_camera_property_event(Orv_QZ_Event& event);
    void on_qz_event(Orv_QZ_Event& event);

    std::unique_ptr<Orvantel::Log_List> orv_view, indi_view, combined_view;
    std::unique_ptr<Orvantel::Log_Router> router;
};
