// Attaching the histogram panel to a capture engine: kept apart because it is the one place
// the panel calls into the capture engine's own code.
#include "preview/orvantel_histogram.h"

#include "camera/cam_processor.h"
#include "camera/video_engine.h"

namespace Orvantel {

void Orvantel_Histogram::attach_engine(Video_Engine* engine_, Cam_Processor* camera_)
{
    video_engine = engine_;
    camera = camera_;
    uint16_t w = 0, h = 0;
    if (camera != nullptr)
        camera->get_resolution(w, h);
    Histogram_Frame_Source frames;
    if (video_engine != nullptr)
        frames = engine_frame_source(video_engine);
    const auto channels = static_cast<uint16_t>(video_engine != nullptr ? video_engine->get_display_channels() : 1);
    attach_source(std::move(frames), w, h, channels, camera != nullptr ? camera->get_adc_bit_depth() : 8,
                  camera != nullptr && camera->is_16bit_mode());
}

} // namespace Orvantel
