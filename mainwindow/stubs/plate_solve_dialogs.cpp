#include "plate_solve_dialogs.h"

AstrometryBase::AstrometryBase(wxWindow* parent, const wxString& title) : wxDialog(parent, wxID_ANY, title) {}

int AstrometryBase::ShowModal()
{
    return preset_result;
}

UI_Astrometry::UI_Astrometry(wxWindow* parent, Orvantel::Advanced_Config*, Orvantel::Cam_Processor*,
                             Orvantel::Target_Object*, Orvantel::Observing_Site*, Orvantel_Device::Device_Mount*,
                             Orvantel_Guider::PhD2_Control*)
    : AstrometryBase(parent, "Plate Solving")
{
}

UI_Astrometrics_Image::UI_Astrometrics_Image(wxWindow* parent, Orvantel::Advanced_Config*,
                                             Orvantel_Device::Device_Mount*, Orvantel::Cam_Processor*,
                                             Orvantel::Target_Object*, Orvantel_Guider::PhD2_Control*, bool)
    : AstrometryBase(parent, "Plate Solve Image")
{
}

UI_Meridian_Flip::UI_Meridian_Flip(wxWindow* parent, Orvantel::Advanced_Config*, Orvantel::Cam_Processor*,
                                   Orvantel_Device::Device_Mount*, Orvantel::Target_Object*,
                                   Orvantel_Guider::PhD2_Control*)
    : AstrometryBase(parent, "Meridian Flip")
{
}
