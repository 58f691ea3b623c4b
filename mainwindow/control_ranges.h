#pragma once
// The main window's control range table: minimum, maximum and default of each common control
// id, filled from the driver. The driver reports (minimum, maximum, default, flag) in that
// order; the table keeps the first three in the same order, which the capture log and the
// FITS writer read.
#include "app/control_ids.h"

#include <array>
#include <cstdint>

namespace Orvantel {

class Cam_Processor;

using Control_Range = std::array<int32_t, 3>;   // minimum, maximum, default; -9999 unset

// Reads one control's range through the driver into its slot. False (slot unchanged) when
// the camera lacks the control or does not report a range.
bool read_control_range(Cam_Processor& driver, Control_Id common_id, Control_Range& slot);

} // namespace Orvantel
