#pragma once
// The main window, reduced for now to what start-up and shutdown need: it loads and saves the
// settings records, opens the debug log, and closes cleanly. Its base layer owns the advanced
// configuration.
#include "app/advanced_config.h"
#include "app/capture_state.h"
#include "app/main_settings.h"

#include <wx/frame.h>

class Orvantel_Primary_UI_02 : public wxFrame {
public:
    explicit Orvantel_Primary_UI_02(const wxString& title);
    // Writes the advanced configuration.
    ~Orvantel_Primary_UI_02() override;

    Orvantel::Advanced_Config advanced_config;

protected:
    void load_advanced_config(bool first_run);
};

class UI__Orvantel_Capture : public Orvantel_Primary_UI_02 {
public:
    // Loads the settings and, with file logging on, opens the debug log. May throw.
    explicit UI__Orvantel_Capture(const wxString& title);
    ~UI__Orvantel_Capture() override;

    // Keyboard moves of the region of interest; nothing to move until a camera connects.
    void on_roi_key(wxKeyEvent& event);
    void shut_down();

    Orvantel::Main_Settings settings;
    Orvantel::Connection_Monitor_Settings connection_monitor;
    Orvantel::Camera_Buffer_Settings camera_buffers;
    Orvantel::Preview_Mode_Setting preview_screen_mode{1};
    Orvantel::Capture_State capture_state;

private:
    friend void shutdown_main_frame(UI__Orvantel_Capture* frame, bool restart);
    bool load_settings();
    void open_debug_log();
    void on_close(wxCloseEvent& event);

    bool shutting_down = false;
};

// Saves the settings and destroys the window; with restart set, asks the application to
// start the program again once it has ended.
void shutdown_main_frame(UI__Orvantel_Capture* frame, bool restart);
