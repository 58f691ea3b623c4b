#pragma once
// The histogram picture writer the window installs on its histogram panel: the drawn histogram
// saved as one PNG through the save handler's single-image form (named with the histogram
// suffix in the capture folder).
#include "preview/histogram_engine.h"

namespace Orvantel {

Histogram_Image_Writer histogram_picture_writer();

} // namespace Orvantel
