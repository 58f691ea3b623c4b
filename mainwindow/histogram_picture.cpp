#include "histogram_picture.h"

#include "preview/engine_services_default.h"
#include "camera/save_handler.h"

namespace Orvantel {

Histogram_Image_Writer histogram_picture_writer()
{
    return [](const uint8_t* rgb, int32_t width, int32_t height, Main_Settings& settings) {
        // A PNG is named as one whatever extension the next capture has.
        Main_Settings named = settings;
        named.Filename_Parameters.extension = ".png";
        Save_Handler handler(&named, width, height, true, default_writer_factory());
        handler.write_image(rgb);
    };
}

} // namespace Orvantel
