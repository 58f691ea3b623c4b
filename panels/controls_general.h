#pragma once
// The general side panel: launches the INDI and INDIGO server configurators, the generic INDI
// property panel, the telescope equipment profiles and the observing-site dialog, and after
// the equipment dialog hands the chosen telescope to the FITS keywords and the connected
// camera. It keeps one SSH login per configurator for the window's life. GUI thread only.
#include "panels/simple_panel_base.h"

#include "servers/ssh_connection.h"

#include <wx/weakref.h>

#include <functional>
#include <string>

class wxButton;
class GeoChronoHandler;

namespace Orvantel {
struct Advanced_Config;
struct Main_Settings;
class Cam_Processor;
}
namespace Orvantel_Device {
class Device_Mount;
}

class Controls_General : public BaseControls_Simple {
public:
    enum Ids {
        id_indi_configurator = 6004,
        id_indi_panel = 6005,
        id_equipment = 6006,
        id_site = 6007,
        id_indigo_configurator = 6008,
    };

    Controls_General(wxWindow* parent, Orvantel::Cam_Processor** camera_slot, Orvantel::Main_Settings* fits_settings,
                     Orvantel::Advanced_Config* advanced_config, GeoChronoHandler* site_handler,
                     Orvantel_Device::Device_Mount** mount_slot);
    ~Controls_General() override;

    // The step after the equipment dialog: the Telescope Selector, then its choice into the
    // TELESCOP, FOCALLEN and APERTURE keywords and the camera. Only a confirmed choice changes
    // anything; a cancelled selector leaves the keywords and the camera as they were.
    void apply_equipment();

    wxButton* equipment() const { return equipment_button; }

private:
    void build_layout();
    void bind_buttons();
    void on_button(wxCommandEvent& event);
    // Runs the configurator that `make` builds, unless one of its kind is open already: that one
    // is brought to the front instead.
    void run_configurator(wxWeakRef<wxDialog>& open, const std::function<wxDialog*()>& make);

    wxButton* indi_panel_button = nullptr;
    wxButton* equipment_button = nullptr;
    wxButton* site_button = nullptr;
    Orvantel::Cam_Processor** camera_slot;
    Orvantel::Advanced_Config* advanced_config;
    Orvantel_Servers::SSH_Connection indi_ssh_session;
    Orvantel_Servers::SSH_Connection indigo_ssh_session;
    wxWeakRef<wxDialog> indi_configurator;
    wxWeakRef<wxDialog> indigo_configurator;
    GeoChronoHandler* site_handler;
    Orvantel_Device::Device_Mount** mount_slot;
    Orvantel::Main_Settings* fits_settings;
};
