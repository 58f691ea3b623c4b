// The OpenGL preview behind the capture engine's preview port.
#include "app/capture_state.h"
#include "app/main_settings.h"
#include "camera/engine_services_default.h"
#include "preview/preview_screen_gl.h"
#include "stacking/stacking_engine_v2.h"

namespace Orvantel {

namespace {

// Lets the engine drive a Preview_Screen_GL through the Preview_Port interface. The constructor
// turns a Preview_Request into the screen's parameters and builds the screen; later calls are
// forwarded to it unchanged, except the first-frame acknowledgement, which only touches the shared
// capture state. The factory installed by default_engine_services creates the adapters.
class Preview_Adapter final : public Preview_Port {
public:
    Preview_Adapter(const Preview_Request& r, wxGLCanvas* canvas) : state(r.state)
    {
        Preview_Parameters p;
        p.integrator_slot = r.integrator_slot;
        p.lookup_tables = r.lookup_tables;
        p.calibration_slot = r.calibration_slot;
        p.capture_state = r.state;
        // Points into the settings object rather than copying from it here; without settings the
        // pointer is null.
        p.custom_reticle = r.settings ? &r.settings->Reticle_Custom : nullptr;
        p.event_target = r.main_handler;
        // Queue order is fixed by index: 0 for 8-bit, 1 for 16-bit, 2 for 32-bit frames.
        p.frame_queue_8 = r.queues[0];
        p.frame_queue_16 = r.queues[1];
        p.frame_queue_32 = r.queues[2];
        p.width = r.width;
        p.height = r.height;
        p.bit_depth = r.bit_depth;
        p.channels = r.channels;
        p.adc_bit_depth = r.adc_bit_depth;
        p.bayer_slot = r.bayer_slot;
        // Set once here and never reset, so the forwarding methods use it without a null check.
        preview = std::make_unique<Preview_Screen_GL>(p, canvas);
    }
    void upload_frame_8(const uint8_t* d, int32_t ch, int32_t bits, int32_t white, int32_t black, bool calibrated,
                        bool raw) override
    {
        preview->upload_frame_8(d, ch, bits, white, black, calibrated, raw);
    }
    void upload_frame_16(const uint16_t* d, int32_t ch, int32_t bits, int32_t white, int32_t black, bool calibrated,
                         bool raw) override
    {
        preview->upload_frame_16(d, ch, bits, white, black, calibrated, raw);
    }
    void show_message(const std::string& text, int32_t kind, int32_t duration) override
    {
        preview->show_message(text, kind, duration);
    }
    void clear_message(bool force) override { preview->clear_message(force); }
    // The capture thread raises this flag again at each stream start. Without a state the call
    // does nothing.
    void acknowledge_first_frame() override
    {
        if (state)
            state->first_frame = false;
    }
    uint8_t* get_frame_buffer_8(int32_t bits) override { return preview->get_frame_buffer_8(bits); }
    uint16_t* get_frame_buffer_16(int32_t bits) override { return preview->get_frame_buffer_16(bits); }
    void set_stacking_engine(void* stacker) override
    {
        // The cast is unchecked: the caller must pass a pointer that was a Stacking_Engine_V2
        // pointer before it became void.
        preview->set_stacking_engine_ptr(static_cast<Live_Stacking::Stacking_Engine_V2*>(stacker));
    }
    void set_stacking_active(bool on) override { preview->set_stacking_active(on); }
    void set_stack_view_option(int32_t option) override { preview->set_stack_view_option(option); }
    void request_view_save(int32_t number, const std::string& folder, const std::string& name) override
    {
        preview->request_view_save(number, folder, name);
    }
    void on_stacking_status(const std::string& text) override { preview->on_stacking_status(text); }
    void resize(unsigned w, unsigned h) override { preview->resize_video_handler(w, h); }

private:
    // Not owned, and may be null.
    Capture_State* state;
    std::unique_ptr<Preview_Screen_GL> preview;
};

} // namespace

Engine_Services default_engine_services(const Display_Lookup_Tables* tables, Capture_State* state)
{
    Engine_Services s = default_engine_services_core(tables, state);
    // Captures nothing: the preview's state and tables come from the request, not from this
    // function's arguments.
    s.make_preview = [](const Preview_Request& r, wxGLCanvas* canvas) {
        return std::unique_ptr<Preview_Port>(new Preview_Adapter(r, canvas));
    };
    return s;
}

} // namespace Orvantel
