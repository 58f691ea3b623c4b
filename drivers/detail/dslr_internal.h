#pragma once
// What the DSLR driver's sources share: the camera's busy result, the setting kinds that hold a
// list of choices, and the holder that gives a fetched camera file back. Only the driver's own
// sources include this.
#include "drivers/dslr_gphoto_calls.h"
#include "drivers/dslr_processor.h"

namespace Orvantel::dslr_detail {

constexpr int busy_result = GP_ERROR_CAMERA_BUSY;   // -110

inline bool is_choice_kind(int kind)
{
    return (kind >= dslr_shutter && kind <= dslr_colour) || kind == dslr_power;
}

struct File_Holder {
    const Gphoto_Calls& gp;
    CameraFile* file = nullptr;
    ~File_Holder()
    {
        if (file)
            gp.file_unref(file);
    }
};

} // namespace Orvantel::dslr_detail
