#pragma once
// "INDI Control Panel": every device an INDI server serves as a page, every property group of
// a device as a scrolled page in it, and every switch, number and text property of a group as
// a dark header above its widgets. Server changes are shown as they come, the user's edits are
// sent back, and the server's messages and the panel's own error lines are listed newest first.
//
// The panel is its own INDI client. Its constructor runs the login dialog, which connects it.
// The caller runs it with ShowModal (or Show) and never deletes it: it destroys itself when it
// closes, or after its server went away.
//
// Threads: the library's listener thread runs the client callbacks, which copy what they need
// (indi_properties.h), hand the copies to the inbox and queue an event with the ticket; the
// GUI thread runs every handler and owns every window and the registry. No library record is
// read off the listener thread.
#include "app/advanced_config.h"
#include "app/orv_events.h"
#include "devices/indi/indi_panel_model.h"

#include <baseclient.h>

#include <wx/dialog.h>
#include <wx/font.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxGridBagSizer;
class wxListBox;
class wxNotebook;
class wxPanel;
class wxScrolledWindow;
class wxSpinCtrlDouble;
class wxSplitterWindow;
class wxTextCtrl;

namespace Orvantel_INDI {

class UI_Indi_ControlPanel : public INDI::BaseClient, public wxDialog {
public:
    // Own event ids, queued to itself: the dialog receives no other Orv_QZ_Event, so they keep
    // numbers of their own.
    static constexpr Orvantel::Ids::Qz_Event_Id ev_message{1001}, ev_device_added{1002}, ev_property_added{1003},
        ev_property_removed{1004}, ev_device_removed{1005}, ev_server_connected{1006}, ev_server_lost{1007},
        ev_switch_update{1008}, ev_text_update{1009}, ev_number_update{1010};
    // Widget ids.
    enum : int {
        id_close = 1000,
        id_switch_button = 1012,
        id_switch_choice = 1013,
        id_switch_check = 1014,
        id_text_set = 1015,
        id_number_set = 1016,
        id_page_previous = 1017,
        id_page_next = 1018,
    };
    // A vector of more elements shows them a page at a time: building a widget for each of
    // ten thousand elements would hold the window for minutes.
    static constexpr size_t elements_per_page = 100;

    // The widgets of one element (absent ones null). The "Set" button of a number or text
    // property is in its first element's entry.
    struct Element_Widgets {
        std::string name;
        wxCheckBox* check_box = nullptr;
        wxSpinCtrlDouble* spin = nullptr;
        wxButton* button = nullptr;
        wxChoice* choice = nullptr;
        wxTextCtrl* text_field = nullptr;
        std::string shown_text;   // what the panel last put in text_field
        double shown_spin = 0;    // what the spin showed after the panel last set it
    };

    explicit UI_Indi_ControlPanel(Orvantel::Advanced_Config& config);
    ~UI_Indi_ControlPanel() override;
    // Runs the panel; it is destroyed when this returns.
    int ShowModal() override;

    // ---- for the window's users and tests ----------------------------------------------------------
    wxNotebook* device_notebook_window() const { return device_notebook; }
    wxListBox* message_list_window() const { return message_list; }
    wxNotebook* device_book(const std::string& device) const;
    wxScrolledWindow* group_page(const std::string& device, const std::string& group) const;
    const Element_Widgets* element_widgets(const std::string& device, const std::string& property,
                                           const std::string& element) const;
    const Panel::Panel_Registry& registry() const { return pages; }

    void add_message_line(const std::string& text);
    void add_error_line(const std::string& lead, const std::string& detail);

protected:
    // ---- INDI callbacks (listener thread; serverConnected on the connecting thread) ---------------
    void newDevice(INDI::BaseDevice device) override;
    void removeDevice(INDI::BaseDevice device) override;
    void newProperty(INDI::Property property) override;
    void updateProperty(INDI::Property property) override;
    void removeProperty(INDI::Property property) override;
    void newMessage(INDI::BaseDevice device, int message_id) override;
    void serverConnected() override;
    void serverDisconnected(int exit_code) override;

private:
    struct Property_View {
        std::string device, name, group;
        wxBoxSizer* sizer = nullptr;          // the header, then the shown page's grid
        wxScrolledWindow* page = nullptr;
        wxWindow* header = nullptr;
        wxSizer* grid = nullptr;
        std::vector<wxWindow*> windows;       // the widgets of the shown page
        std::vector<Element_Widgets> elements;   // one per element; widgets for those shown
        size_t first = 0;                     // the first element shown
    };
    struct Widget_Ref {
        std::string property;   // property key
        size_t element = 0;
    };

    void queue(Orvantel::Ids::Qz_Event_Id id, const std::string& text = std::string());
    void queue_copy(Orvantel::Ids::Qz_Event_Id id, Panel::Property_Copy copy);
    void queue_update(Orvantel::Ids::Qz_Event_Id id, Panel::Property_Copy copy);
    std::optional<Panel::Property_Copy> take_copy(const Orv_QZ_Event& e);

    // GUI thread.
    void on_message(Orv_QZ_Event& e);
    void on_device(Orv_QZ_Event& e);
    void on_property(Orv_QZ_Event& e);
    void on_server(Orv_QZ_Event& e);
    void on_switch_update(Orv_QZ_Event& e);
    void on_text_update(Orv_QZ_Event& e);
    void on_number_update(Orv_QZ_Event& e);
    void on_switch_edit(wxCommandEvent& e);
    void on_text_set(wxCommandEvent& e);
    void on_number_set(wxCommandEvent& e);
    void on_close_button(wxCommandEvent& e);
    void on_close_window(wxCloseEvent& e);
    void close_panel();

    void make_device_page(const std::string& device);
    void remove_device_page(const std::string& device);
    wxScrolledWindow* make_group_page(const std::string& device, const std::string& group);
    void remove_group_page(const std::string& key);
    void drop_view(const std::string& key);
    void add_property(const Panel::Property_Copy& copy);
    void remove_property(const std::string& device, const std::string& name);

    template <typename Vector>
    Property_View& begin_view(const Vector& v, wxScrolledWindow* page);
    void add_element_label(Property_View& view, wxGridBagSizer* grid, const std::string& label, int row);
    void add_set_button(Property_View& view, wxGridBagSizer* grid, int id, int column);
    void end_view(Property_View& view);
    void build_switch_widgets(const Switch_Vector& v, wxScrolledWindow* page);
    void build_number_widgets(const Number_Vector& v, wxScrolledWindow* page);
    void build_text_widgets(const Text_Vector& v, wxScrolledWindow* page);
    void fill_switch_page(Property_View& view, const Switch_Vector& v);
    void fill_number_page(Property_View& view, const Number_Vector& v);
    void fill_text_page(Property_View& view, const Text_Vector& v);
    std::pair<size_t, size_t> shown_range(const Property_View& view) const;
    void finish_page(Property_View& view, wxSizer* grid);
    void clear_page(Property_View& view);
    void on_page(wxCommandEvent& e);
    void show_switch(const Switch_Vector& v, Property_View& view);
    void show_number(const Number_Element& e, Element_Widgets& w);
    void remember(wxWindow* widget, const std::string& key, size_t element, Property_View& view);
    const Widget_Ref* ref_of(wxObject* widget) const;

    void send_switch(const Switch_Vector& v);
    void send_number(const Number_Vector& v);
    void send_text(const Text_Vector& v);
    void report_edit_failure(const std::exception& x);

    Orvantel::Advanced_Config& config;
    const std::string log_prefix = "[Orv_INDI_GUI] ";
    static constexpr int control_width = 300;
    wxFont font;

    Panel::Number_Filter number_filter;   // listener thread (locks itself)
    Panel::Update_Inbox inbox;            // both threads (locks itself)
    Panel::Panel_Registry pages;          // GUI thread

    std::map<std::string, wxPanel*> device_pages;              // device name
    std::map<std::string, wxNotebook*> device_books;           // device name
    std::map<std::string, wxScrolledWindow*> group_pages;      // group key
    std::map<std::string, Property_View> views;                // property key
    std::map<wxObject*, Widget_Ref> widget_refs;

    wxNotebook* device_notebook = nullptr;
    wxListBox* message_list = nullptr;
    wxSplitterWindow* splitter = nullptr;
    wxPanel* message_panel = nullptr;
    bool closing = false;
    std::atomic<bool> server_up{false};   // set by serverConnected, taken by serverDisconnected
};

} // namespace Orvantel_INDI
