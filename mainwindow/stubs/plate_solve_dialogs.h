#pragma once
// Stand-ins for the three plate-solve dialogs, with the constructor arguments the main window
// passes, until plate solving is built. Shown modally, they end at once with the modal
// result preset_result (tests set it).
#include "mainwindow/frame_records.h"

#include <wx/dialog.h>

namespace Orvantel {
struct Advanced_Config;
class Cam_Processor;
}

class AstrometryBase : public wxDialog {
public:
    AstrometryBase(wxWindow* parent, const wxString& title);
    int ShowModal() override;
    static inline int preset_result = 1;
};

class UI_Astrometry : public AstrometryBase {
public:
    UI_Astrometry(wxWindow* parent, Orvantel::Advanced_Config* config, Orvantel::Cam_Processor* camera,
                  Orvantel::Target_Object* target, Orvantel::Observing_Site* site, Orvantel_Device::Device_Mount* mount,
                  Orvantel_Guider::PhD2_Control* guider);
};

class UI_Astrometrics_Image : public AstrometryBase {
public:
    UI_Astrometrics_Image(wxWindow* parent, Orvantel::Advanced_Config* config, Orvantel_Device::Device_Mount* mount,
                          Orvantel::Cam_Processor* camera, Orvantel::Target_Object* target,
                          Orvantel_Guider::PhD2_Control* guider, bool flag);
};

class UI_Meridian_Flip : public AstrometryBase {
public:
    UI_Meridian_Flip(wxWindow* parent, Orvantel::Advanced_Config* config, Orvantel::Cam_Processor* camera,
                     Orvantel_Device::Device_Mount* mount, Orvantel::Target_Object* target,
                     Orvantel_Guider::PhD2_Control* guider);
};
