#pragma once
// The OpenGL preview: a thread of its own with its own context on the preview canvas.
// The constructor returns once OpenGL is initialised; the context, textures and font are
// created, used and freed on the preview thread.
#include "preview/preview_base.h"

#include <cstdint>
#include <atomic>
#include <future>
#include <mutex>
#include <vector>
#include <string>

class wxGLCanvas;
class wxGLContext;
class FTPixmapFont;

namespace Orvantel {

class Preview_Screen_GL : public PreviewBase {
public:
    // The canvas must be shown and realised. Throws std::runtime_error when OpenGL cannot start.
    Preview_Screen_GL(const Preview_Parameters& parameters, wxGLCanvas* canvas);
    ~Preview_Screen_GL() override;

    Capture_State* acknowledge_bayer_change() override;
    void start_preview_engine() override;
    void draw_message_text(int position) override;

    // The drawn image of the next pass, read back on the preview thread before the swap:
    // canvas width x height RGBA bytes, bottom row first (as OpenGL counts rows).
    std::future<std::vector<uint8_t>> capture_next_frame();

    // "No error", "Invalid enum", ... for an OpenGL error code.
    static std::string gl_error_name(uint32_t code);

private:
    void preview_thread_main(std::promise<void> ready);
    void initialise_opengl();
    void release_gl_objects();
    void check_gl_error(const std::string& operation);
    void make_context_current();
    void apply_view_scale();
    void draw_primary(int32_t texture_width, int32_t texture_height, int32_t quad_w, int32_t quad_h);
    void draw_integration(int32_t texture_width, int32_t texture_height, int32_t quad_w, int32_t quad_h);
    void draw_textured_quad(int32_t width, int32_t height);
    void draw_saturation(int32_t texture_width, int32_t texture_height, int32_t quad_w, int32_t quad_h);
    void allocate_saturation_texture(int32_t width, int32_t height);
    void draw_reticle(int32_t quad_w, int32_t quad_h);
    void draw_custom_reticle(int32_t quad_w, int32_t quad_h);
    void draw_edge_centre_reticle(int32_t quad_w, int32_t quad_h);
    void draw_thirds_reticle(int32_t quad_w, int32_t quad_h);
    void draw_roi_frame();
    uint32_t upload_format() const;

    wxGLCanvas* canvas = nullptr;
    wxGLContext* context = nullptr;
    FTPixmapFont* font = nullptr;
    uint32_t primary_texture = 0;
    uint32_t saturation_texture = 0;
    std::string font_path;
    int32_t canvas_w = 1;
    int32_t canvas_h = 1;
    std::mutex capture_lock;
    std::promise<std::vector<uint8_t>> capture_promise;
    std::atomic<bool> capture_pending{false};
};

} // namespace Orvantel
