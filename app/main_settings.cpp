#include "main_settings.h"

namespace Orvantel {

Message_Show_Flags& message_show_flags()
{
    static Message_Show_Flags flags;
    return flags;
}

void Main_Settings::set_default_settings()
{
    const Main_Settings d;
    const std::string path = Filename_Parameters.path;
    Filename_Parameters = d.Filename_Parameters;
    Filename_Parameters.path = path;
    Metadata_SER = d.Metadata_SER;
    Metadata_FITS = d.Metadata_FITS;
    Capture_Parameters = d.Capture_Parameters;

    auto geometry = General;
    General = d.General;
    General.start_size_x = geometry.start_size_x;
    General.start_size_y = geometry.start_size_y;
    General.ctrl_left_size = geometry.ctrl_left_size;
    General.ctrl_right_size = geometry.ctrl_right_size;
    General.ctrl_bottom_size = geometry.ctrl_bottom_size;
    General.start_maximised = geometry.start_maximised;
    General.start_size_auto = geometry.start_size_auto;
    General.ctrl_left_minimised = geometry.ctrl_left_minimised;
    General.ctrl_right_minimised = geometry.ctrl_right_minimised;
    General.ctrl_bottom_minimised = geometry.ctrl_bottom_minimised;

    Saturation_Markers = d.Saturation_Markers;
    Reticle = d.Reticle;
    DSLR = d.DSLR;
    Fits_Metadata = d.Fits_Metadata;
    FirstRun = d.FirstRun;

    run_folder.clear();
}

} // namespace Orvantel
