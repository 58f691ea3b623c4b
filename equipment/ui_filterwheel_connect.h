#pragma once
// "Filter Wheel Connect": the user picks a driver, finds the attached wheels, connects one,
// test-moves it and names its filters. Every engine the dialog builds goes into the caller's
// engine slot at once; it stays there for the caller when the dialog closes with OK and a
// connected wheel (the connected flag then true), otherwise the dialog deletes it and empties
// the slot. Shown modally; it destroys itself when it closes. GUI thread; wheel operations
// block until the wheel stands still.
#include "equipment/filter_wheel_engine.h"

#include <wx/dialog.h>
#include <wx/timer.h>

#include <memory>
#include <string>

class wxButton;
class wxChoice;
class wxComboBox;
class wxListBox;
class qzPanel_Filter_Names;

class UI__FilterWheel_Connect : public wxDialog {
public:
    static constexpr int id_ok = 10000, id_cancel = 10001, id_move = 10002, id_driver = 10003, id_wheel = 10004;

    // filter_file: where the engines keep their names and ratios (the "filter_wheel" file).
    UI__FilterWheel_Connect(const wxString& title, std::unique_ptr<FilterWheel_Engine>& engine_slot,
                            bool& connected_flag, std::string filter_file);

    // For tests: the controls as a user sees them.
    struct Controls {
        wxComboBox* driver_list;
        wxComboBox* wheel_list;
        wxChoice* slot_choice;
        wxButton* move_button;
        qzPanel_Filter_Names* names_panel;
        wxListBox* info_list;
    };
    Controls controls() const { return {driver_list, wheel_list, slot_choice, move_button, names_panel, info_list}; }
    bool is_wheel_connected() const { return wheel_connected; }

    // A modal loop ended from outside (the program closing on a signal) counts as Cancel.
    void EndModal(int code) override;

private:
    void build();
    void rescan();
    void refill_wheel_list();
    void connect_chosen_wheel();
    void show_wheel_info();
    void test_move();
    // The move asked for by test_move, once its line is on the screen: the move blocks the
    // window until the wheel stands still, so the line must be painted before it starts.
    void start_pending_move();
    void on_paint(wxPaintEvent& event);
    // Deletes the engine in the slot; the names panel lets go of it first.
    void discard_engine();
    // Back to "no wheel connected", as after a rescan.
    void forget_connection();
    void close_dialog();
    void cancel_and_close();
    void add_info(const std::string& line);

    void on_ok(wxCommandEvent& event);
    void on_cancel(wxCommandEvent& event);
    void on_close(wxCloseEvent& event);
    void on_move(wxCommandEvent& event);
    void on_wheel_list_opened(wxCommandEvent& event);
    void on_wheel_chosen(wxCommandEvent& event);
    void on_driver_chosen(wxCommandEvent& event);

    std::unique_ptr<FilterWheel_Engine>& engine_slot;
    bool& connected_flag;
    std::string filter_file;
    int found_count = 0;
    int wheel_slots = 0;
    int wheel_position = -1;
    std::string wheel_label;
    bool wheel_connected = false;
    bool closing = false;
    int pending_move = -1;      // the slot index test_move is about to move to, -1 for none
    wxTimer move_timer;         // starts the move should no paint come (a hidden window)

    wxComboBox* driver_list = nullptr;
    wxComboBox* wheel_list = nullptr;
    wxChoice* slot_choice = nullptr;
    wxButton* move_button = nullptr;
    qzPanel_Filter_Names* names_panel = nullptr;
    wxListBox* info_list = nullptr;
};
