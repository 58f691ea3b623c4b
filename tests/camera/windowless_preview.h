#pragma once
// The real preview without a window, for the engine tests: the engine uploads into it through
// the program's own preview port, and the test's own thread renders with pass().
#include "camera/engine_ports.h"
#include "preview/engine_services_default.h"
#include "preview/preview_base.h"

#include <cstdint>
#include <memory>

namespace Orvantel::Testing {

class Windowless_Preview : public PreviewBase {
public:
    using PreviewBase::PreviewBase;
    Capture_State* acknowledge_bayer_change() override { return capture_state; }
    void start_preview_engine() override { started = true; }
    void draw_message_text(int) override {}

    // One pass of the preview thread: the frame or the stack, then the integration image.
    bool pass()
    {
        const bool rendered = render_pass();
        read_integration_image([this](const uint8_t* image) {
            // What the texture upload reads: every byte of the display image.
            uint32_t sum = 0;
            const size_t bytes = static_cast<size_t>(display_w) * display_h * 4;
            for (size_t i = 0; i < bytes; ++i)
                sum += image[i];
            integration_checksum += sum;
        });
        return rendered;
    }
    uint32_t integration_checksum = 0;
};

// The engine services' preview maker for it; `made` names the preview once the engine has
// built it.
inline auto windowless_preview_maker(const Display_Lookup_Tables* tables, Windowless_Preview*& made)
{
    return [tables, &made](const Preview_Request& r, wxGLCanvas*) {
        Preview_Parameters p = preview_parameters(r);
        p.lookup_tables = tables;
        auto preview = std::make_unique<Windowless_Preview>(p);
        made = preview.get();
        return make_preview_port(std::move(preview), r.state);
    };
}

} // namespace Orvantel::Testing
