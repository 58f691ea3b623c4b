#include "equipment/ui_filterwheel_connect.h"

#include "app/gui_helpers.h"
#include "app/message_service.h"
#include "app/stored_files.h"
#include "app/widgets/dialog_placement.h"
#include "equipment/filter_names_panel.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "equipment/dialog_buttons.h"
#include "equipment/zwo_filter_wheel.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/sizer.h>

#include <stdexcept>

namespace {

void error_box(const std::string& text, const std::string& title, wxWindow* parent)
{
    Orvantel::message_box(text, title, wxOK | wxICON_ERROR, parent);
}

wxComboBox* read_only_list(wxWindow* parent, int id, const wxFont& font)
{
    auto* list = new wxComboBox(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_READONLY,
                                wxDefaultValidator, "comboBox");
    list->SetFont(font);
    return list;
}

} // namespace

UI__FilterWheel_Connect::UI__FilterWheel_Connect(const wxString& title,
                                                 std::unique_ptr<FilterWheel_Engine>& slot, bool& flag,
                                                 std::string file)
    : wxDialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      engine_slot(slot), connected_flag(flag), filter_file(std::move(file))
{
    try {
        build();
        rescan();
    } catch (...) {
        if (names_panel)
            names_panel->set_filter_wheel(nullptr);
        engine_slot.reset();
        throw;
    }
}

void UI__FilterWheel_Connect::build()
{
    const wxFont font = Orvantel::make_font(8, wxFONTFAMILY_DEFAULT);
    SetFont(font);
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    auto* driver_label = create_static_text(this, "Driver:", font);
    driver_list = read_only_list(this, id_driver, font);
    auto* driver_row = new wxBoxSizer(wxHORIZONTAL);
    driver_row->Add(driver_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    driver_row->Add(driver_list, 1, wxEXPAND);
    sizer->Add(driver_row, 0, wxEXPAND | wxALL, 5);

    auto* wheel_label_text = create_static_text(this, "Filter Wheel:", font);
    wheel_list = read_only_list(this, id_wheel, font);
    auto* wheel_row = new wxBoxSizer(wxHORIZONTAL);
    wheel_row->Add(wheel_label_text, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    wheel_row->Add(wheel_list, 1, wxEXPAND);
    sizer->Add(wheel_row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    wxWindow* labels[] = {driver_label, wheel_label_text};
    Orvantel::equalise_window_sizes(labels, 2);

    sizer->Add(create_static_text(this, "Use the following controls to test the filter wheel.", font), 0,
               wxLEFT | wxRIGHT | wxBOTTOM, 5);
    slot_choice = create_choice(this, wxID_ANY, font);
    move_button = create_button(this, id_move, "Move", font, button_border_style);
    auto* move_row = new wxBoxSizer(wxHORIZONTAL);
    move_row->Add(slot_choice, 1, wxEXPAND | wxRIGHT, 5);
    move_row->Add(move_button, 0);
    sizer->Add(move_row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

    names_panel = new qzPanel_Filter_Names(this);
    sizer->Add(names_panel, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

    info_list = new wxListBox(this, wxID_ANY);
    info_list->SetFont(font);
    info_list->SetMinSize(wxSize(-1, 90));
    sizer->Add(info_list, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

    sizer->Add(ok_cancel_row(this, font), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

    wheel_list->Append("");
    driver_list->Append("zwo");
    driver_list->SetSelection(0);

    Bind(wxEVT_CLOSE_WINDOW, &UI__FilterWheel_Connect::on_close, this);
    Bind(wxEVT_BUTTON, &UI__FilterWheel_Connect::on_ok, this, id_ok);
    Bind(wxEVT_BUTTON, &UI__FilterWheel_Connect::on_cancel, this, id_cancel);
    Bind(wxEVT_BUTTON, &UI__FilterWheel_Connect::on_move, this, id_move);
    Bind(wxEVT_PAINT, &UI__FilterWheel_Connect::on_paint, this);
    move_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { start_pending_move(); });
    Bind(wxEVT_COMBOBOX_DROPDOWN, &UI__FilterWheel_Connect::on_wheel_list_opened, this, id_wheel);
    Bind(wxEVT_COMBOBOX, &UI__FilterWheel_Connect::on_wheel_chosen, this, id_wheel);
    Bind(wxEVT_COMBOBOX, &UI__FilterWheel_Connect::on_driver_chosen, this, id_driver);

    SetSizerAndFit(sizer);
    Layout();
    Orvantel::Widgets::place_on_parent(this);
    Orvantel::Widgets::close_on_escape(this);
}

void UI__FilterWheel_Connect::add_info(const std::string& line)
{
    info_list->Append(Orvantel::to_wx(line));
}

void UI__FilterWheel_Connect::discard_engine()
{
    // A move still waiting for its line to be painted was meant for this engine.
    pending_move = -1;
    move_timer.Stop();
    if (names_panel)
        names_panel->set_filter_wheel(nullptr);
    engine_slot.reset();
}

void UI__FilterWheel_Connect::forget_connection()
{
    wheel_connected = false;
    wheel_slots = 0;
    wheel_position = -1;
    wheel_label.clear();
    slot_choice->Clear();
}

void UI__FilterWheel_Connect::rescan()
{
    // A new engine replaces the one a wheel may have been connected with: nothing is connected
    // from here on, and the names panel no longer uses the old engine.
    forget_connection();
    discard_engine();
    info_list->Clear();
    if (driver_list->GetSelection() == 0)
        engine_slot = std::make_unique<zwo_FilterWheel>(filter_file);
    else
        engine_slot = std::make_unique<generic_FilterWheel>(filter_file);
    try {
        engine_slot->scan_wheels();
        found_count = engine_slot->wheel_count();
        add_info("Filter Wheels Found: " + std::to_string(found_count));
        add_info("---> Click the drop-down box to select.");
    } catch (const std::exception& e) {
        add_info("Filter Wheels Found: 0");
        add_info(std::string("---> ") + e.what());
        add_info("---> Click the drop-down box to refresh.");
        wheel_list->Clear();
        wheel_list->Append("");
        found_count = 0;
    }
}

void UI__FilterWheel_Connect::refill_wheel_list()
{
    wheel_list->Clear();
    rescan();
    if (found_count == 0)
        return;
    for (int i = 0; i < found_count; ++i) {
        try {
            wheel_list->Append(Orvantel::to_wx(std::to_string(i + 1) + " : " + engine_slot->wheel_name(i)));
        } catch (const std::exception& e) {
            error_box(std::string("Filter Wheel Error\n\n") + e.what(), "Error", this);
        }
    }
}

void UI__FilterWheel_Connect::connect_chosen_wheel()
{
    const int s = wheel_list->GetSelection();
    if (found_count == 0 || s < 0 || !engine_slot)
        return;
    FilterWheel_Engine& engine = *engine_slot;
    try {
        engine.connect_wheel(s);
        wheel_label = engine.wheel_name(s);
        wheel_slots = engine.slot_count();
    } catch (const std::exception& e) {
        info_list->Clear();
        add_info("Filter Wheel not Connected");
        add_info(std::string("---> ") + e.what());
        error_box(std::string("Critical Error\n\nThe system was unable to connect to your filter wheel. The exact error "
                              "is detailed below.\n\n") +
                      e.what(),
                  "Error", this);
        wheel_connected = false;
        return;
    }
    try {
        wheel_position = engine.get_position();
    } catch (const std::exception& e) {
        error_box(std::string("Critical Error\n\nThe system was unable to detect the current position of the filter "
                              "wheel. The exact error is detailed below.\n\n") +
                      e.what(),
                  "Error", this);
        wheel_position = -1;
        return;
    }
    slot_choice->Clear();
    for (int i = 1; i <= wheel_slots; ++i)
        slot_choice->Append(std::to_string(i));
    show_wheel_info();
    wheel_connected = true;
    try {
        engine.load_filter_file();
    } catch (const std::exception& e) {
        error_box(std::string("An error occurred while loading your filter names. Default filter names have been used."
                              "\n\nThis is normal if it is the first time using a filer wheel with the software or if "
                              "the software has been reinstalled.\n\nError: ") +
                      e.what(),
                  "Warning", this);
    }
    // Ratios it could not use (named with the file, 1 in their place) are said at once.
    if (const std::vector<Orvantel::Unreadable_File> files = Orvantel::take_unreported_files(); !files.empty())
        error_box(Orvantel::unreadable_files_text(files), "Warning", this);
    names_panel->set_filter_wheel(&engine);
}

void UI__FilterWheel_Connect::show_wheel_info()
{
    info_list->Clear();
    add_info("Filter Wheel: " + wheel_label);
    add_info("---> Number of Slots: " + std::to_string(wheel_slots));
    const bool known = wheel_position >= 1 && wheel_position <= wheel_slots;
    add_info("---> Current Filter Position: " + (known ? std::to_string(wheel_position) : std::string("ERR")));
    slot_choice->SetSelection(known ? wheel_position - 1 : wxNOT_FOUND);
}

void UI__FilterWheel_Connect::test_move()
{
    const int i = slot_choice->GetSelection();
    if (wheel_position == i + 1) {
        error_box("Already at position " + std::to_string(wheel_position) +
                      ", please change the filter position and try again.",
                  "Notice", this);
        return;
    }
    if (pending_move >= 0 || i == wxNOT_FOUND)
        return;
    info_list->Clear();
    add_info("MOVING FILTER WHEEL TO POSITION: " + std::to_string(i + 1));
    // The window cannot repaint while the wheel turns: the move starts once this line has been
    // painted (the window's next paint, which draws the list with it), or after a moment when
    // no paint comes.
    pending_move = i;
    move_button->Disable();
    slot_choice->Disable();
    Refresh();
    move_timer.StartOnce(500);
}

void UI__FilterWheel_Connect::on_paint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    // After this paint the list is drawn too: the move may start when the loop is next idle.
    if (pending_move >= 0)
        CallAfter([this] { start_pending_move(); });
}

void UI__FilterWheel_Connect::start_pending_move()
{
    const int i = pending_move;
    if (i < 0)
        return;
    pending_move = -1;
    move_timer.Stop();
    move_button->Enable();
    slot_choice->Enable();
    // Closed meanwhile: the engine may be gone.
    if (closing || !engine_slot)
        return;
    try {
        wheel_position = engine_slot->move_to_position(i);
    } catch (const std::exception& e) {
        error_box(std::string("Critical Error\n\nUnable to move the filter wheel. Please check your connections or "
                              "reboot your computer. If the problem continues then please contact the software "
                              "developer. The exact error is detailed below:\n\n") +
                      e.what(),
                  "Critical Error", this);
        info_list->Clear();
        add_info("---> Unable to move your filter wheel.");
        return;
    }
    show_wheel_info();
    add_info("---> Filter Wheel: READY");
}

void UI__FilterWheel_Connect::close_dialog()
{
    closing = true;
    // The names panel goes now, while the engine it writes through is surely alive: it writes
    // the filter file unless it was marked cancelled or has let go of its engine.
    delete names_panel;
    names_panel = nullptr;
    if (IsModal())
        wxDialog::EndModal(0);
    Destroy();
}

void UI__FilterWheel_Connect::cancel_and_close()
{
    connected_flag = false;
    names_panel->set_cancelled(true);
    close_dialog();
    engine_slot.reset();
}

void UI__FilterWheel_Connect::EndModal(int code)
{
    if (closing) {
        wxDialog::EndModal(code);
        return;
    }
    cancel_and_close();
}

void UI__FilterWheel_Connect::on_ok(wxCommandEvent&)
{
    if (closing)
        return;
    connected_flag = wheel_connected;
    if (!wheel_connected)
        discard_engine();
    close_dialog();
}

void UI__FilterWheel_Connect::on_cancel(wxCommandEvent&)
{
    if (!closing)
        cancel_and_close();
}

void UI__FilterWheel_Connect::on_close(wxCloseEvent&)
{
    wxCommandEvent cancel(wxEVT_BUTTON, id_cancel);
    on_cancel(cancel);
}

void UI__FilterWheel_Connect::on_move(wxCommandEvent&)
{
    if (wheel_connected)
        test_move();
}

void UI__FilterWheel_Connect::on_wheel_list_opened(wxCommandEvent&)
{
    refill_wheel_list();
}

void UI__FilterWheel_Connect::on_wheel_chosen(wxCommandEvent&)
{
    connect_chosen_wheel();
}

void UI__FilterWheel_Connect::on_driver_chosen(wxCommandEvent&)
{
    refill_wheel_list();
}
