/*
 * Builds the camera's controls at run time from the INDI properties it announces, sends the user's
 * changes to the driver and shows the values it reports back. A definition event brings a heap
 * copy of a property, from which spin controls, lists, check boxes or an abort button are made.
 * Each element gets a record naming its property; the two record vectors own these, and the
 * widgets carry plain pointers to them as client data, which is how a handler learns what was
 * changed. Disconnecting destroys the widgets and then the records, so both must be cleared
 * together.
 */
#include "panels/controls_camera.h"

#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "camera/cam_processor.h"
#include "devices/device_events.h"
#include "camera/devices.h"
#include "panels/device_panel_support.h"

#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace {

constexpr int kind_camera = Orvantel_Device::device_camera;
constexpr int kind_log = 1;

// Converting a double outside the int range is undefined, so the value is clamped first. The
// fraction is dropped towards zero: 3.9 gives 3, -3.9 gives -3, and 4294967295 gives 2147483647.
int whole(double v)
{
    // NaN would fail both comparisons below and reach the cast. Infinities also end as 0, not at
    // the limits.
    if (!std::isfinite(v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would not
    // be an int constant.
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(v);
}

// %g keeps six significant digits: 0.5 stays 0.5, 1234567 becomes 1.23457e+06.
std::string g_text(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Finds the record behind the widget that sent the event, or null if the sender is no window or
// carries none.
Camera_Property_Control* record_of(wxEvent& event)
{
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    // A control with items has its own GetClientData for single items, which hides the window's;
    // the qualified call reaches the pointer set on the control itself.
    if (auto* c = dynamic_cast<wxControlWithItems*>(window))
        return static_cast<Camera_Property_Control*>(c->wxEvtHandler::GetClientData());
    return window ? static_cast<Camera_Property_Control*>(window->GetClientData()) : nullptr;
}

} // namespace

// Takes the address of the driver pointer rather than the pointer, so the panel can outlive one
// driver and meet another. The layout comes first because the later calls work on the pages it
// creates.
Controls_Camera::Controls_Camera(wxWindow* parent, Orvantel::Cam_Processor** camera_slot)
    : BaseControls_Submenus(parent, "Controls: Camera", {"Camera Controls 1", "Camera Controls 2"}),
      camera_slot(camera_slot)
{
    build_layout();
    bind_events();
    set_expanded(false);
    hide_pages();
}

Controls_Camera::~Controls_Camera() = default;

wxString Controls_Camera::status() const { return status_text->GetLabel(); }

void Controls_Camera::build_layout()
{
    wxWindow* host = controls_parent();
    auto* body = new wxBoxSizer(wxVERTICAL);
    status_text = create_static_text(host, "Camera Not Connected", Orvantel_Panels::panel_font(10));
    body->Add(status_text, 0, wxALIGN_CENTER | wxALL, 10);
    add_to_setup(body);

    // Both pages start empty and are filled as properties arrive: numbers go to page 0, switches
    // to page 1, in the order of the titles given to the base class.
    number_page = create_default_panel(host, new wxBoxSizer(wxVERTICAL));
    switch_page = create_default_panel(host, new wxBoxSizer(wxVERTICAL));
    for (auto [page, index] : {std::pair{number_page, 0}, std::pair{switch_page, 1}}) {
        auto* holder = new wxBoxSizer(wxVERTICAL);
        holder->Add(page, 0, wxEXPAND);
        add_to_page(holder, index);
    }
}

// Controls of one sort share an id, so the id tells a handler what sort of control was used and
// the client data tells which one.
void Controls_Camera::bind_events()
{
    Bind(wxEVT_BUTTON, &Controls_Camera::on_switch_control, this, id_abort);
    Bind(wxEVT_CHECKBOX, &Controls_Camera::on_switch_control, this, id_check);
    Bind(wxEVT_CHOICE, &Controls_Camera::on_switch_control, this, id_choice);
    Bind(wxEVT_SPINCTRL, &Controls_Camera::on_number_control, this, id_spin);
    // Bound without an id, so it also sees Enter from other text fields; on_number_enter sorts
    // those out.
    Bind(wxEVT_TEXT_ENTER, &Controls_Camera::on_number_enter, this);
    namespace Ev = Orvantel_Device::Event_Ids;
    // These events change which controls exist; the pair below just changes values in controls
    // already built.
    for (int id : {Ev::camera_switch_defined, Ev::camera_number_defined, Ev::camera_disconnected})
        Bind(EVT_ORV_QZ, &Controls_Camera::on_camera_property, this, id);
    for (int id : {Ev::camera_number_changed, Ev::camera_switch_changed})
        Bind(EVT_ORV_QZ, &Controls_Camera::on_property_update, this, id);
}

// The text is a child of the bar and the bar a child of the page, so clearing the page's sizer
// destroys both. The caller must add the bar to a sizer.
wxWindow* Controls_Camera::heading(wxWindow* page, const std::string& label, bool line_border)
{
    auto* bar = new wxPanel(page, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                            line_border ? wxBORDER_SIMPLE : wxBORDER_NONE);
    bar->SetBackgroundColour(wxColour(70, 70, 70));
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    auto* text = new wxStaticText(bar, wxID_ANY, Orvantel::to_wx(label));
    text->SetForegroundColour(*wxWHITE);
    text->SetFont(Orvantel_Panels::panel_font());
    sizer->Add(text, 1, wxALL, 3);
    bar->SetSizer(sizer);
    return bar;
}

// Makes one labelled spin control for each element of a writable number property, under a common
// heading. Read-only properties get none.
void Controls_Camera::create_indi_nvp_objects(const Orvantel_INDI::Number_Vector& property)
{
    if (property.permission == IP_RO)
        return;
    const wxFont font = Orvantel_Panels::panel_font();
    auto* block = new wxBoxSizer(wxVERTICAL);
    std::vector<wxWindow*> labels;
    for (size_t i = 0; i < property.elements.size(); ++i) {
        const auto& e = property.elements[i];
        // Placed inside the loop so that a property without elements adds no heading.
        if (i == 0)
            block->Add(heading(number_page, property.label, false), 0, wxEXPAND | wxBOTTOM, 8);
        auto record = std::make_unique<Camera_Property_Control>();
        record->property_name = property.name;
        record->element_name = e.name;
        record->property_label = property.label;
        record->element_label = e.label;
        // The position in the property; on_property_update uses it to pick the new value out of a
        // changed vector.
        record->element_index = static_cast<int32_t>(i);
        record->is_number = true;
        auto* spin = create_spin_ctrl(number_page, id_spin, font, true);
        // The range goes in before the value, since a spin control limits a value to the range it
        // has at that time.
        spin->SetRange(whole(e.min), whole(e.max));
        spin->SetValue(whole(e.value));
        // Shows the limits with the fractions that the spin control drops: 0.5 to 10.9 is a range
        // of 0 to 10 there. The default named is the value held when the property was defined.
        spin->SetToolTip(Orvantel::to_wx("Range is " + g_text(e.min) + " to " + g_text(e.max) + " ( Default " +
                                            g_text(e.value) + " )"));
        // The record lives on the heap, so this pointer stays good when the unique_ptr moves into
        // number_controls and when that vector grows.
        spin->SetClientData(record.get());
        record->spin_ctrl = spin;
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        auto* label = create_static_text(number_page, Orvantel::to_wx(e.label + ":"), font);
        labels.push_back(label);
        row->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
        row->Add(spin, 1, wxEXPAND | wxRIGHT, 5);
        block->Add(row, 0, wxEXPAND | wxBOTTOM, 5);
        number_controls.push_back(std::move(record));
    }
    Orvantel_Panels::equalise(labels);
    number_page->GetSizer()->Add(block, 0, wxEXPAND | wxBOTTOM, 5);
}

// Turns a writable switch property into one of three forms: a button for the abort property, a
// drop-down list when at most one element may be on, or a check box for each element otherwise.
void Controls_Camera::create_indi_svp_objects(const Orvantel_INDI::Switch_Vector& property)
{
    if (property.permission == IP_RO)
        return;
    const wxFont font = Orvantel_Panels::panel_font();
    auto* block = new wxBoxSizer(wxVERTICAL);
    const bool listed = property.rule == ISR_1OFMANY || property.rule == ISR_ATMOST1;
    // Recognised by name, and tested ahead of the rule, so this property never becomes a list or
    // check boxes.
    const bool abort = property.name == "CCD_ABORT_EXPOSURE";
    wxChoice* choice = nullptr;
    wxBoxSizer* choice_row = nullptr;
    for (size_t i = 0; i < property.elements.size(); ++i) {
        const auto& e = property.elements[i];
        // A list shows the property label beside it and the button has a fixed text, so the
        // heading is for check boxes.
        if (property.rule == ISR_NOFMANY && i == 0 && !abort)
            block->Add(heading(switch_page, property.label, true), 0, wxEXPAND | wxBOTTOM, 8);
        auto record = std::make_unique<Camera_Property_Control>();
        record->property_name = property.name;
        record->element_name = e.name;
        record->property_label = property.label;
        record->element_label = e.label;
        record->element_index = static_cast<int32_t>(i);
        record->at_most_one = property.rule == ISR_ATMOST1;
        // Taken before the move, which leaves record null.
        Camera_Property_Control* r = record.get();
        switch_controls.push_back(std::move(record));
        if (abort) {
            auto* button = create_button(switch_page, id_abort, "Abort Exposure", font, 0);
            button->SetClientData(r);
            block->Add(button, 1, wxEXPAND | wxBOTTOM, 5);
            continue;
        }
        if (listed) {
            // The list is made once, for the first element, and points to that element's record.
            // Later elements get records without a widget; their choice stays unset.
            if (i == 0) {
                auto* label = create_static_text(switch_page, Orvantel::to_wx(property.label), font);
                switch_labels.push_back(label);
                choice = create_choice(switch_page, id_choice, font);
                // Qualified for the same reason as in record_of: the plain name belongs to the
                // list's items.
                choice->wxEvtHandler::SetClientData(r);
                r->choice = choice;
                Orvantel_Panels::swallow_mouse_wheel(choice);
                choice_row = new wxBoxSizer(wxHORIZONTAL);
                choice_row->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
                choice_row->Add(choice, 1, wxEXPAND);
                block->Add(choice_row, 0, wxEXPAND | wxBOTTOM, 5);
            }
            // An item's position equals its element's index, which both the selection sent to the
            // driver and later updates rely on.
            choice->Insert(Orvantel::to_wx(e.label), static_cast<unsigned>(i));
            continue;
        }
        auto* box = create_check_box(switch_page, id_check, Orvantel::to_wx(e.label), font, true);
        box->SetValue(e.on);
        box->SetClientData(r);
        r->check_box = box;
        block->Add(box, 0, wxEXPAND | wxBOTTOM, 5);
    }
    // Null for a property without elements as well as for buttons and check boxes.
    if (choice) {
        if (property.rule == ISR_ATMOST1)
            choice->Append("OFF");
        // With three elements and none on, an at-most-one list has items 0 to 3 and selects 3, the
        // OFF entry.
        const int on = property.on_index();
        choice->SetSelection(on >= 0 ? on : static_cast<int>(choice->GetCount()) - 1);
    }
    Orvantel_Panels::equalise(switch_labels);
    switch_page->GetSizer()->Add(block, 0, wxEXPAND);
}

// Widgets go before records, so no living widget is left with a pointer to a freed record.
void Controls_Camera::clear_controls()
{
    number_page->GetSizer()->Clear(true);
    switch_page->GetSizer()->Clear(true);
    number_controls.clear();
    switch_controls.clear();
    // The labels were destroyed with the page; keeping their pointers would hand dead windows to
    // equalise at the next definition.
    switch_labels.clear();
    set_row_shown(number_page, false);
    set_row_shown(switch_page, false);
    request_relayout();
}

// Needs a record, a spin control and a driver that are not null, which apply_spin checks.
// Exceptions from the driver are left to apply_spin as well.
void Controls_Camera::apply_number_control(Camera_Property_Control* record, wxSpinCtrl* spin)
{
    post_log_kind("Changing control " + record->property_label + " ( " + record->element_label +
                      " ) - please wait...",
                  kind_log, true);
    camera()->set_number_control({record->property_name, record->element_name}, spin->GetValue());
}

void Controls_Camera::on_number_control(wxSpinEvent& event)
{
    apply_spin(dynamic_cast<wxSpinCtrl*>(event.GetEventObject()), "INDI NVP: ");
}

// Enter in a spin control applies the typed number. For other ids the event is skipped so that
// their own handlers still get it.
void Controls_Camera::on_number_enter(wxCommandEvent& event)
{
    if (event.GetId() != id_spin) {
        event.Skip();
        return;
    }
    apply_spin(dynamic_cast<wxSpinCtrl*>(event.GetEventObject()), "ERROR: ");
}

// Common end of both number handlers, which differ in the words put before a failure. A sender
// that is not a spin control gives a null record and ends in the log message.
void Controls_Camera::apply_spin(wxSpinCtrl* spin, const char* failure_lead)
{
    auto* record = spin ? static_cast<Camera_Property_Control*>(spin->GetClientData()) : nullptr;
    if (!record || !camera()) {
        post_log_kind("ERROR: Cannot apply control, handles are null", kind_log, true);
        return;
    }
    try {
        apply_number_control(record, spin);
    } catch (const std::exception& e) {
        post_log_kind(failure_lead + std::string(e.what()), kind_log, true);
    }
}

void Controls_Camera::on_switch_control(wxCommandEvent& event)
{
    // May be null; each case tests it before use, so that it can log a message of its own.
    Camera_Property_Control* record = record_of(event);
    Orvantel::Cam_Processor* driver = camera();
    try {
        switch (event.GetId()) {
        case id_abort: {
            if (!record || !driver) {
                post_log_kind("ERROR: Cannot cancel exposure, handles are null", kind_log, true);
                return;
            }
            post_log_kind("Attempting to abort exposure, please wait...", kind_log, true);
            const bool aborted = driver->cancel_exposure(0) != 0;
            post_log_kind(aborted ? "Exposure aborted" : "Exposure abort failed", kind_log, true);
            break;
        }
        case id_choice: {
            if (!record || !driver || !record->choice) {
                post_log_kind("ERROR: set control, handles are null", kind_log, true);
                return;
            }
            wxChoice* choice = record->choice;
            const int selected = choice->GetSelection();
            // GetString below needs a valid index.
            if (selected == wxNOT_FOUND)
                return;
            post_log_kind("Changing control " + record->property_label + " ( " +
                              choice->GetString(static_cast<unsigned>(selected)).utf8_string() + " ) please wait...",
                          kind_log, true);
            // OFF was appended last, so in a list of four it is index 3. For a property that must
            // have one element on, the last item is an ordinary element.
            const bool off_item = record->at_most_one && selected == static_cast<int>(choice->GetCount()) - 1;
            // The list sends the index of the chosen element. OFF has no element, so 65535 goes in
            // its place.
            driver->set_number_control({record->property_name, ""}, off_item ? 65535 : selected);
            break;
        }
        case id_check: {
            if (!record || !driver || !record->check_box) {
                post_log_kind("ERROR: set control, handles are null", kind_log, true);
                return;
            }
            // The box has already changed when the event arrives, so this is the state the user
            // asked for.
            const bool on = record->check_box->GetValue();
            post_log_kind("Changing Control " + record->element_label + " to " + (on ? "ON" : "OFF") +
                              ", please wait...",
                          kind_log, true);
            driver->set_switch_control({record->property_name, record->element_name}, record->element_index, on);
            break;
        }
        default:
            break;
        }
    } catch (const std::runtime_error& e) {
        post_log_kind(std::string("INDI SVP: ") + e.what(), kind_log, true);
    }
}

void Controls_Camera::on_camera_property(Orv_QZ_Event& event)
{
    namespace Ev = Orvantel_Device::Event_Ids;
    // The copy belongs to this handler whatever it does with it.
    std::unique_ptr<Orvantel_INDI::Number_Vector> number;
    std::unique_ptr<Orvantel_INDI::Switch_Vector> switches;
    // Ownership is taken before the device test, so the early return for another device frees the
    // copy too. No second handler may take the same pointer.
    if (event.GetId() == Ev::camera_number_defined)
        number.reset(static_cast<Orvantel_INDI::Number_Vector*>(event.GetClientData()));
    else if (event.GetId() == Ev::camera_switch_defined)
        switches.reset(static_cast<Orvantel_INDI::Switch_Vector*>(event.GetClientData()));
    if (Orvantel_Device::event_device_kind(event) != kind_camera)
        return;
    // Carries no property. The old controls are removed here, so that the definitions of the next
    // connection start from empty pages.
    if (event.GetId() == Ev::camera_disconnected) {
        status_text->set_label("Camera Not Connected");
        clear_controls();
        request_relayout();
        set_controls_available(false);
        show_current_page();
        return;
    }
    if (number) {
        set_row_shown(number_page, true);
        create_indi_nvp_objects(*number);
    } else if (switches) {
        set_row_shown(switch_page, true);
        create_indi_svp_objects(*switches);
    }
    // There is no separate event for connecting: a definition for the camera is what marks it
    // connected and makes the controls available.
    status_text->set_label("Camera Connected");
    request_relayout();
    set_controls_available(true);
    show_current_page();
}

// Copies values reported by the driver into existing controls. Setting a wx control from code
// raises none of the events bound above, so an update is not sent back to the driver as a user
// change.
void Controls_Camera::on_property_update(Orv_QZ_Event& event)
{
    namespace Ev = Orvantel_Device::Event_Ids;
    if (event.GetId() == Ev::camera_number_changed) {
        std::unique_ptr<Orvantel_INDI::Number_Vector> v(static_cast<Orvantel_INDI::Number_Vector*>(event.GetClientData()));
        if (!v || Orvantel_Device::event_device_kind(event) != kind_camera)
            return;
        for (auto& r : number_controls) {
            if (r->property_name != v->name || !r->spin_ctrl)
                continue;
            // A vector with fewer elements than at definition leaves the surplus controls as they
            // are.
            if (static_cast<size_t>(r->element_index) < v->elements.size())
                r->spin_ctrl->SetValue(whole(v->elements[size_t(r->element_index)].value));
            post_log_kind("Dynamic control changed for control: " + r->property_label, kind_log, true);
        }
        return;
    }
    // The cast relies on bind_events: besides the number event, camera_switch_changed is the one
    // id bound to this handler.
    std::unique_ptr<Orvantel_INDI::Switch_Vector> v(static_cast<Orvantel_INDI::Switch_Vector*>(event.GetClientData()));
    if (!v || Orvantel_Device::event_device_kind(event) != kind_camera)
        return;
    for (auto& r : switch_controls) {
        if (r->property_name != v->name)
            continue;
        if (r->check_box && static_cast<size_t>(r->element_index) < v->elements.size())
            r->check_box->SetValue(v->elements[size_t(r->element_index)].on);
        // For a list, just the first element's record gets here, so the selection is set once per
        // update.
        if (r->choice) {
            const int on = v->on_index();
            r->choice->SetSelection(on >= 0 ? on : wxNOT_FOUND);
        }
        // Runs for each matching record, so a property of three elements logs three lines.
        post_log_kind("Dynamic control changed for control: " + r->property_label, kind_log, true);
    }
}
