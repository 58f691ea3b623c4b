#pragma once
// The main window's layout layer. For now it builds only what start-up, shutdown and the log
// router need: the log pane with its three views, the side-panel column, a short menu bar and
// the status bar. The camera control groups, the preview canvas and the full menus come with
// the window layout.
#include "mainwindow/primary_ui_02.h"

class wxChoice;
class wxCheckBox;
class wxMenuBar;
class wxPanel;

class Orvantel_Primary_UI : public Orvantel_Primary_UI_02 {
public:
    Orvantel_Primary_UI(const wxString& title, Orvantel::Capture_State* state, Orvantel::Main_Settings* settings);
    ~Orvantel_Primary_UI() override;

    // Other windows call it to have the program close and start again.
    virtual void shut_down() = 0;

    // Builds the window; throws when a critical part cannot be built.
    void build_main_window(int preview_mode);
    void set_long_tooltips() {}
    void set_connection_monitor_menu(bool enabled);
    void relayout_controls();

protected:
    wxPanel* log_panel = nullptr;
    wxChoice* log_view_choice = nullptr;
    wxCheckBox* log_active_box = nullptr;
    wxMenuBar* menu_bar = nullptr;
};
