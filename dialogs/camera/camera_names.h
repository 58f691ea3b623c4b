#pragma once
// Texts of the camera list that do not need a window.
#include "app/orv_ids.h"
#include <cstdint>
#include <string>

namespace Orvantel {

// A camera name as the list shows it: control characters (C0, DEL and C1, such as a trailing
// carriage return a library leaves in) are removed; every other character stays. Bytes that
// are not UTF-8 become '?', so a name in a legacy encoding still shows instead of vanishing.
std::string sanitise_camera_name(const std::string& name);

// "name ( label )".
std::string camera_list_label(const std::string& name, const std::string& label);

// A resolution item: "Camera Native" for 1 x 1, and for 640 x 480 of a DSLR (engine mode 4);
// otherwise "w x h".
std::string resolution_label(uint16_t width, uint16_t height, Ids::Engine_Mode engine_mode);

// The frame-rate text of the information list: "N/A fps" for a DSLR, or for an Atik that
// gives no rate; "Undefined" for no rate (0xFFFF), "Unknown fps" for 9999, else "n fps".
std::string frame_rate_text(int16_t frame_rate_index, Ids::Engine_Mode engine_mode);

} // namespace Orvantel
