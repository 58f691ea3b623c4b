/*
 * Fills one range slot by mapping the common id to the driver's own id and then querying it,
 * writing the slot only once both steps have succeeded.
 */
#include "control_ranges.h"

#include "camera/cam_processor.h"

namespace Orvantel {

bool read_control_range(Cam_Processor& driver, Control_Id common_id, Control_Range& slot)
{
    const int32_t sdk_id = driver.map_control_id(common_id);
    if (sdk_id == Cam_Processor::no_control)
        return false;
    int32_t minimum = 0, maximum = 0, default_value = 0, flag = 0;
    if (!driver.get_control_range(sdk_id, minimum, maximum, default_value, flag))
        return false;
    slot = {minimum, maximum, default_value};
    return true;
}

} // namespace Orvantel
