#include "panels/controls_general.h"

#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/widgets/modality.h"
#include "app/widgets/widget_helpers.h"
#include "camera/cam_processor.h"
#include "devices/indi/ui_indi_control_panel.h"
#include "dialogs/astro/ui_equipment_profile.h"
#include "dialogs/astro/ui_equipment_selector.h"
#include "panels/device_panel_logic.h"
#include "panels/device_panel_support.h"
#include "panels/geo_chrono_handler.h"
#include "servers/configurator_indi.h"
#include "servers/configurator_indigo.h"

#include <mutex>
#include <stdexcept>

Controls_General::Controls_General(wxWindow* parent, Orvantel::Cam_Processor** camera_slot,
                                   Orvantel::Main_Settings* fits_settings, Orvantel::Advanced_Config* advanced_config,
                                   GeoChronoHandler* site_handler, Orvantel_Device::Device_Mount** mount_slot)
    : BaseControls_Simple(parent, "Controls: General"),
      camera_slot(camera_slot),
      advanced_config(advanced_config),
      site_handler(site_handler),
      mount_slot(mount_slot),
      fits_settings(fits_settings)
{
    build_layout();
    bind_buttons();
    set_expanded(true);
}

// The two SSH logins end with their records.
Controls_General::~Controls_General() = default;

void Controls_General::build_layout()
{
    wxWindow* host = controls_parent();
    const wxFont font = Orvantel_Panels::panel_font();
    indi_panel_button = create_button(host, id_indi_panel, "INDI Control Panel", font, 0);
    equipment_button = create_button(host, id_equipment, "Equipment", font, 0);
    site_button = create_button(host, id_site, "Site Location", font, 0);
    auto* indi = create_button(host, id_indi_configurator, "INDI Configurator", font, 0);
    indi->SetToolTip("Configure an INDI server.");
    auto* indigo = create_button(host, id_indigo_configurator, "INDIGO Configurator", font, 0);
    indigo->SetToolTip("Configure an INDIGO server.");

    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* first = new wxBoxSizer(wxHORIZONTAL);
    first->Add(equipment_button, 1, wxEXPAND | wxRIGHT, 5);
    first->Add(site_button, 1, wxEXPAND);
    auto* second = new wxBoxSizer(wxHORIZONTAL);
    second->Add(indi, 1, wxEXPAND | wxRIGHT, 5);
    second->Add(indigo, 1, wxEXPAND);
    column->Add(first, 0, wxEXPAND | wxBOTTOM, 5);
    column->Add(second, 0, wxEXPAND | wxBOTTOM, 5);
    column->Add(indi_panel_button, 0, wxEXPAND);
    add_to_controls(column);
}

void Controls_General::bind_buttons()
{
    for (int id : {id_indi_panel, id_equipment, id_site, id_indi_configurator, id_indigo_configurator})
        Bind(wxEVT_BUTTON, &Controls_General::on_button, this, id);
}

void Controls_General::on_button(wxCommandEvent& event)
{
    try {
        switch (event.GetId()) {
        case id_indi_configurator:
            run_configurator(indi_configurator, [this] {
                return new Orvantel_Servers::Configurator_INDI(nullptr, "INDI Configurator", advanced_config,
                                                               &indi_ssh_session, 0);
            });
            break;
        case id_indi_panel:
            (new Orvantel_INDI::UI_Indi_ControlPanel(*advanced_config))->ShowModal();
            break;
        case id_equipment:
            (new UI_Equipment_Profile(camera_slot ? *camera_slot : nullptr))->ShowModal();
            apply_equipment();
            break;
        case id_site:
            if (site_handler)
                site_handler->edit_location(mount_slot ? *mount_slot : nullptr);
            break;
        case id_indigo_configurator:
            run_configurator(indigo_configurator, [this] {
                return new Orvantel_Servers::Configurator_INDIGO(nullptr, "INDIGO Configurator", advanced_config,
                                                                 &indigo_ssh_session, 1);
            });
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        Orvantel::message_box(e.what(), "Error", wxOK | wxICON_ERROR, this);
    }
}

void Controls_General::run_configurator(wxWeakRef<wxDialog>& open, const std::function<wxDialog*()>& make)
{
    if (Orvantel::Widgets::window_still_open(open.get())) {
        open->Raise();
        return;
    }
    wxDialog* dialog = make();
    open = dialog;
    // The dialog destroys itself when its loop ends; the weak reference forgets it then.
    dialog->ShowModal();
}

void Controls_General::apply_equipment()
{
    std::string name, focal_length, aperture;
    auto* selector = new UI_EquipmentSelector(nullptr, aperture, focal_length, name);
    // Cancel (or a selector whose database failed) keeps what the keywords and the camera have.
    if (selector->ShowModal() != 0)
        return;
    {
        // The capture thread writes the header texts into each file under this lock.
        std::lock_guard lock(fits_settings->metadata_lock);
        auto& keywords = fits_settings->fits_metadata.keyword_values;
        keywords[6] = name;
        keywords[7] = focal_length;
        keywords[8] = aperture;
        // The header written with automatic values carries the telescope too.
        auto& automatic = fits_settings->fits_metadata.auto_keyword_values;
        automatic[6] = name;
        automatic[7] = focal_length;
        automatic[8] = aperture;
    }
    Orvantel::Cam_Processor* camera = camera_slot ? *camera_slot : nullptr;
    if (!camera)
        return;
    const auto [focal, open] = Orvantel_Panels::telescope_numbers(focal_length, aperture);
    try {
        camera->set_telescope_info(focal, open);
    } catch (const std::exception&) {
        camera->set_telescope_info(500, 80);
    }
}
