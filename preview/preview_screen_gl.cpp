/*
 * Draws the live preview with fixed-function OpenGL on a dedicated thread. Starting blocks until
 * that thread has built its context, primary texture and font, or has failed and handed its
 * exception back. A pass then uploads the plain or integrated image, draws it as one textured
 * quad, lays saturation markers, reticle, ROI frame and message over it, serves a pending readback
 * and swaps buffers. Other threads steer it through atomics in capture_state and through flags
 * that the loop polls. GL calls belong on the preview thread, because a context is current on one
 * thread at a time.
 */
#include "preview/preview_screen_gl.h"

#include "app/capture_state.h"
#include "app/common_helpers.h"
#include "app/log.h"
#include "app/orv_ids.h"
#include "app/settings_files.h"
#include "preview/peer_calls.h"

#include <wx/glcanvas.h>

#include <FTGL/ftgl.h>
#include <GL/gl.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef GL_BGRA
// Some platform headers, such as the Windows gl.h, stop at OpenGL 1.1 and lack this constant and
// the next.
#define GL_BGRA 0x80E1
#endif
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace Orvantel {

namespace {

// Counts failures in a row: one successful swap sets the counter back to zero, so 99 failures and
// a success do not end the preview.
constexpr int swap_failure_limit = 100;

// Lower-case digits without a prefix: 1280 gives "500".
std::string hex(uint32_t code)
{
    std::ostringstream s;
    s << std::hex << code;
    return s.str();
}

// Emits two vertices and nothing else, so the caller must already be between glBegin(GL_LINES) and
// glEnd.
void draw_line(float x1, float y1, float x2, float y2)
{
    glVertex2f(x1, y1);
    glVertex2f(x2, y2);
}

// Opens its own glBegin/glEnd pair, so it must not be called inside another one. The points lie
// 3.6 degrees apart; k = 25 gives (cx, cy + r), which is below the centre because y grows
// downwards here. The point at k = 100 falls on the first one again.
void draw_circle(float cx, float cy, float r)
{
    glBegin(GL_LINE_LOOP);
    for (int k = 0; k <= 100; ++k) {
        const double angle = k * 2.0 * M_PI / 100.0;
        glVertex2f(cx + r * static_cast<float>(std::cos(angle)), cy + r * static_cast<float>(std::sin(angle)));
    }
    glEnd();
}

// Inset by one unit so that the lines do not lie on the edge of the projection, where they could
// be clipped. A width of 640 puts the vertical lines at x = 1 and x = 639.
void draw_perimeter(float w, float h)
{
    glBegin(GL_LINES);
    draw_line(1, 1, 1, h - 1);
    draw_line(w - 1, 1, w - 1, h - 1);
    draw_line(1, 1, w - 1, 1);
    draw_line(1, h - 1, w - 1, h - 1);
    glEnd();
}

} // namespace

// A code outside the table is shown in hexadecimal: 1287 gives "Unknown error (507)".
std::string Preview_Screen_GL::gl_error_name(uint32_t code)
{
    static const std::map<uint32_t, std::string> names{
        {0, "No error"},           {1280, "Invalid enum"},   {1281, "Invalid value"},
        {1282, "Invalid operation"}, {1283, "Stack overflow"}, {1284, "Stack underflow"},
        {1285, "Out of memory"},   {1286, "Invalid framebuffer operation"},
    };
    const auto found = names.find(code);
    if (found != names.end())
        return found->second;
    return "Unknown error (" + hex(code) + ")";
}

// The null check comes before the start because the new thread uses the canvas at once. The thread
// is started from the body, when the members of this class are already built. Inside a constructor
// the virtual start_preview_engine resolves to the version of this class. A failed start leaves as
// an exception, so the destructor below does not run for it.
Preview_Screen_GL::Preview_Screen_GL(const Preview_Parameters& parameters, wxGLCanvas* canvas_)
    : PreviewBase(parameters), canvas(canvas_),
      font_path(parameters.font_path.empty() ? font_file_path() : parameters.font_path)
{
    log_tag = "[PREVIEW_ENGINE_GL] ";
    if (canvas == nullptr)
        throw std::runtime_error("The preview screen needs a canvas");
    start_preview_engine();
    log_line(log_tag + "Started the preview screen derived class", Log_Level::constructed);
}

// The engine has to be stopped here and not in the base destructor: the thread calls the draw
// methods of this class and uses its members, which no longer exist once this destructor has
// finished.
Preview_Screen_GL::~Preview_Screen_GL()
{
    log_line(log_tag + "Destroying the preview screen derived class", Log_Level::destroyed);
    stop_preview_engine();
    // The thread freed the context, textures and font before it ended, on every path.
    log_line(log_tag + "Destroyed the preview screen derived class", Log_Level::destroyed);
}

Capture_State* Preview_Screen_GL::acknowledge_bayer_change()
{
    capture_state->bayer_change_pending.store(false);
    return capture_state;
}

// Replacing the promise abandons a request that is still waiting: its future then fails with a
// broken_promise error. The flag is raised after the new promise is in place, so the render loop
// cannot fulfil the old one on behalf of this call.
std::future<std::vector<uint8_t>> Preview_Screen_GL::capture_next_frame()
{
    std::lock_guard<std::mutex> lock(capture_lock);
    capture_promise = std::promise<std::vector<uint8_t>>();
    capture_pending.store(true);
    return capture_promise.get_future();
}

// The promise moves into the thread and the future stays here, so get() waits for
// initialise_opengl and rethrows what it threw. A failure is passed on as std::runtime_error with
// the same text; the concrete exception type is lost. started becomes true only after success, so
// a failed start can be tried again.
void Preview_Screen_GL::start_preview_engine()
{
    log_line(log_tag + "Preview thread starting", Log_Level::info);
    if (started.load()) {
        log_line(log_tag + "Preview thread already running", Log_Level::info);
        return;
    }
    std::promise<void> ready;
    std::future<void> initialised = ready.get_future();
    preview_thread = new std::thread([this](std::promise<void> p) { preview_thread_main(std::move(p)); },
                                     std::move(ready));
    try {
        initialised.get();
    } catch (const std::exception& e) {
        // The thread has freed its GL objects and is returning: wait for it rather than
        // leave it running against an object that is about to go.
        if (preview_thread->joinable())
            preview_thread->join();
        delete preview_thread;
        preview_thread = nullptr;
        free_display_memory();
        throw std::runtime_error(e.what());
    }
    started.store(true);
}

void Preview_Screen_GL::preview_thread_main(std::promise<void> ready)
{
    try {
        initialise_opengl();
    } catch (...) {
        // Cleanup comes before the exception is handed over, so the starter wakes up with the GL
        // objects already gone.
        release_gl_objects();
        ready.set_exception(std::current_exception());
        return;
    }
    // Set before the starter is released. In the other order, a stop requested right after the
    // start could be overwritten by this store and the loop would keep running.
    running.store(true);
    ready.set_value();

    int swap_failures = 0;
    try {
        while (running.load()) {
            // A false result makes the thread sleep, but the pass still draws with the buffers as
            // they stand, so a change of zoom, pan or overlay reaches the screen without a new
            // frame.
            if (!render_pass())
                std::this_thread::sleep_for(std::chrono::nanoseconds(idle_wait_ns()));

            // Both branches clear the window, so they must come before the overlays. They may also
            // change quad_width and quad_height through apply_view_scale; the overlays read these
            // members afterwards and so match the new size.
            if (capture_state->integration_active.load())
                draw_integration(display_w, display_h, quad_width, quad_height);
            else
                draw_primary(display_w, display_h, quad_width, quad_height);
            if (capture_state->saturation_markers.load() != 0)
                draw_saturation(display_w, display_h, quad_width, quad_height);
            // With texturing left on, the lines and boxes below would take their colour from the
            // bound texture.
            glDisable(GL_TEXTURE_2D);
            // glTranslatef multiplies into the current modelview matrix, so pans add up: 5 and
            // then 3 leave the picture 8 units to the right. The sum lasts until apply_view_scale
            // loads the identity matrix.
            if (capture_state->pan_pending.load()) {
                glTranslatef(capture_state->pan_dx.load(), capture_state->pan_dy.load(), 0.0f);
                capture_state->pan_pending.store(false);
            }
            if (capture_state->reticle_shown.load())
                draw_reticle(quad_width, quad_height);
            if (capture_state->roi_frame_shown.load())
                draw_roi_frame();
            // Drawn last so that the text lies on top of the image and the other overlays.
            if (message_shown.load())
                draw_message();

            if (capture_pending.load()) {
                // Four bytes per pixel: 640 x 480 needs 1,228,800. The cast comes first so that
                // the product is computed in size_t and not in int.
                std::vector<uint8_t> pixels(static_cast<size_t>(canvas_w) * canvas_h * 4);
                glReadBuffer(GL_BACK);
                glPixelStorei(GL_PACK_ALIGNMENT, 1);
                glReadPixels(0, 0, canvas_w, canvas_h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
                // Taken after the slow readback, so a thread asking for a capture is not held up
                // by it. Clearing the flag and fulfilling the promise form one step under the
                // lock; otherwise a new request could slip in between and have its promise used up
                // or its flag wiped.
                std::lock_guard<std::mutex> lock(capture_lock);
                capture_pending.store(false);
                capture_promise.set_value(std::move(pixels));
            }

            if (canvas->SwapBuffers()) {
                swap_failures = 0;
                if (save_requested.load())
                    save_stacked_view();
            } else if (++swap_failures >= swap_failure_limit) {
                throw std::runtime_error("Error swapping OpenGL buffers after " + std::to_string(swap_failure_limit) +
                                         " tries");
            }
        }
    } catch (const std::exception& e) {
        // GL errors thrown by check_gl_error and the swap limit both end up here. The loop is over
        // by then; the failure is reported, not retried.
        report_error(e.what(), Ids::msg_preview_failure);
    }
    // Freed here, with the context current on this thread, on every way out of the loop.
    release_gl_objects();
}

// Works from a half-finished initialisation too: null pointers and zero texture names are skipped.
// The context must be current while the textures are deleted and must itself go last. Zeroing the
// names and marking the textures stale lets a later start begin from a known state, and a second
// call finds nothing left to free.
void Preview_Screen_GL::release_gl_objects()
{
    if (context != nullptr) {
        canvas->SetCurrent(*context);
        delete font;
        font = nullptr;
        font_ready = false;
        if (primary_texture != 0)
            glDeleteTextures(1, &primary_texture);
        if (saturation_texture != 0)
            glDeleteTextures(1, &saturation_texture);
        glFinish();
    }
    primary_texture = 0;
    saturation_texture = 0;
    saturation_texture_present = false;
    primary_texture_stale = true;
    saturation_texture_stale = true;
    delete context;
    context = nullptr;
}

// Must run on the preview thread. Failure is thrown because the GL calls that follow would have no
// context to act on.
void Preview_Screen_GL::make_context_current()
{
    if (context == nullptr || !canvas->SetCurrent(*context)) {
        log_line(log_tag + "Error setting the current OpenGL context", Log_Level::error);
        throw std::runtime_error("Error setting the current OpenGL context");
    }
}

// Reads until GL_NO_ERROR because several error flags may be set, and one left behind would be
// blamed on a later call. Code 1281 after glViewport gives "OpenGL error after glViewport: 501 (
// Invalid value )". The operation text also decides the outcome: the two exact names tested below
// are logged and let pass, other labels throw. Must not be called between glBegin and glEnd, where
// glGetError is not allowed.
void Preview_Screen_GL::check_gl_error(const std::string& operation)
{
    std::string message;
    for (GLenum code = glGetError(); code != GL_NO_ERROR; code = glGetError()) {
        if (message.empty())
            message = "OpenGL error after " + operation + ":";
        message += " " + hex(code) + " ( " + gl_error_name(code) + " )";
    }
    if (message.empty())
        return;
    log_line(log_tag + message, Log_Level::error);
    if (operation == "glTexImage2D" || operation == "glTexSubImage2D") {
        log_line(log_tag + "OpenGL reported the following error: " + message, Log_Level::error);
        return;
    }
    throw std::runtime_error(message);
}

// Describes the byte order of the uploaded pixels; the texture itself is stored as RGBA8 either
// way. It is read again for each upload, so a change of the flag needs no new texture.
uint32_t Preview_Screen_GL::upload_format() const
{
    return capture_state->colour_frames_bgr.load() ? GL_BGRA : GL_RGBA;
}

void Preview_Screen_GL::initialise_opengl()
{
    log_line(log_tag + "Initialising OpenGL", Log_Level::constructed);
    context = new wxGLContext(canvas);
    make_context_current();
    const wxSize client = canvas->GetClientSize();
    // At least 1 x 1, so the readback buffer has a size even when the window reports an empty
    // client area.
    canvas_w = std::max(client.GetWidth(), 1);
    canvas_h = std::max(client.GetHeight(), 1);
    glViewport(0, 0, client.GetWidth(), client.GetHeight());
    check_gl_error("glViewport");
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom and top are swapped on purpose: y = 0 is the top edge and y grows downwards, the same
    // order as the image rows and the coordinates of the overlays.
    glOrtho(0, display_w, display_h, 0, 0, 1);
    check_gl_error("glOrtho");
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    check_gl_error("glLoadIdentity (modelview)");

    glGenTextures(1, &primary_texture);
    check_gl_error("glGenTextures");
    glBindTexture(GL_TEXTURE_2D, primary_texture);
    check_gl_error("glBindTexture");
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    check_gl_error("glTexParameteri (MAG_FILTER)");
    // The default minifying filter expects mipmaps. None are uploaded, so without this line the
    // texture would count as incomplete and not be drawn.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    check_gl_error("glTexParameteri (MIN_FILTER)");
    // A null pointer reserves storage without filling it; the draw methods later write into it
    // with glTexSubImage2D, which needs storage of at least that size.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, display_w, display_h, 0, upload_format(), GL_UNSIGNED_BYTE, nullptr);
    check_gl_error("glTexImage2D");
    primary_texture_stale = false;

    // Cleared first so that an error number left by an earlier call is not reported as the reason
    // for a font failure.
    errno = 0;
    font = new FTPixmapFont(font_path.c_str());
    if (font->Error() != 0) {
        // FreeType opens the file itself; a file that is simply absent may leave errno at 0.
        if (errno == 0)
            errno = ENOENT;
        const std::string reason = errno_text();
        // A missing font does not stop the preview. The null pointer makes draw_message_text
        // return at once.
        delete font;
        font = nullptr;
        font_ready = false;
        report_error("Unable to write non-critical warning messages to the live display. Preview screen messages "
                     "will not be displayed.\n\n" +
                         reason,
                     Ids::msg_stream_warning);
    } else {
        // 14 points at 72 dots per inch, which makes the face 14 pixels high.
        font->FaceSize(14, 72);
        font_ready = true;
        show_message("Initialising, please wait...", 2, -1);
    }
    // One quad unit per image pixel until apply_view_scale sets a zoomed size.
    quad_width = display_w;
    quad_height = display_h;
    log_line(log_tag + "OpenGL Initialised", Log_Level::constructed);
}

// Stretches the whole bound texture over width x height, with the first image row at the top. The
// current modelview matrix applies, so a pan moves the quad. Texturing must already be enabled by
// the caller.
void Preview_Screen_GL::draw_textured_quad(int32_t width, int32_t height)
{
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(0, 1);
    glVertex2f(0, static_cast<float>(height));
    glTexCoord2f(1, 1);
    glVertex2f(static_cast<float>(width), static_cast<float>(height));
    glTexCoord2f(1, 0);
    glVertex2f(static_cast<float>(width), 0);
    glEnd();
    check_gl_error("glBegin/glEnd (show_primary_buffer)");
}

// New storage is reserved only when the texture is marked stale; otherwise the pixels are replaced
// in place, which is cheaper. Without a display buffer the quad is still drawn and shows what the
// texture held before.
void Preview_Screen_GL::draw_primary(int32_t texture_width, int32_t texture_height, int32_t quad_w, int32_t quad_h)
{
    glBindTexture(GL_TEXTURE_2D, primary_texture);
    if (primary_texture_stale) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture_width, texture_height, 0, upload_format(), GL_UNSIGNED_BYTE,
                     nullptr);
        check_gl_error("glTexImage2D");
        primary_texture_stale = false;
    }
    if (display_rgba != nullptr) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture_width, texture_height, upload_format(), GL_UNSIGNED_BYTE,
                        display_rgba);
    } else {
        log_line(log_tag + "Primary buffer is null", Log_Level::error);
    }
    // The size arguments were copied before the zoom was applied, so they are refreshed here;
    // otherwise this pass would draw the old size into the new projection.
    if (capture_state->view_scale_changed.load()) {
        apply_view_scale();
        quad_w = quad_width;
        quad_h = quad_height;
    }
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    check_gl_error("glEnable(GL_TEXTURE_2D)");
    draw_textured_quad(quad_w, quad_h);
    glFinish();
    check_gl_error("glFinish (show_primary_buffer)");
}

// Uses the same texture as draw_primary, so switching between live and integrated display needs no
// second one. After the upload the steps are the same as there.
void Preview_Screen_GL::draw_integration(int32_t texture_width, int32_t texture_height, int32_t quad_w,
                                         int32_t quad_h)
{
    glBindTexture(GL_TEXTURE_2D, primary_texture);
    // The image is read under the integrator's loan: stopping integration waits for the upload.
    read_integration_image([&](const uint8_t* image) {
        if (primary_texture_stale) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture_width, texture_height, 0, upload_format(),
                         GL_UNSIGNED_BYTE, nullptr);
            check_gl_error("glTexImage2D - integration");
            primary_texture_stale = false;
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture_width, texture_height, upload_format(), GL_UNSIGNED_BYTE,
                        image);
        check_gl_error("glTexSubImage2D - integration");
    });
    if (capture_state->view_scale_changed.load()) {
        apply_view_scale();
        quad_w = quad_width;
        quad_h = quad_height;
    }
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    check_gl_error("glEnable(GL_TEXTURE_2D)");
    draw_textured_quad(quad_w, quad_h);
    glFinish();
    check_gl_error("glFinish (show_primary_buffer)");
}

// Makes one drawing unit equal one screen pixel at the current zoom. A 1920 x 1080 frame at zoom
// 0.5 becomes 960 x 540. On an 800 x 600 canvas with scale 1 the viewport starts at y = 60,
// because OpenGL counts from the bottom and the image should touch the top; image_exceeds_view
// becomes true since 960 > 800. Loading the identity matrix also drops the accumulated pan.
void Preview_Screen_GL::apply_view_scale()
{
    std::lock_guard<std::mutex> lock(view_lock);
    make_context_current();
    const double zoom = capture_state->preview_zoom.load();
    auto zoomed_w = static_cast<int32_t>(frame_width * zoom);
    auto zoomed_h = static_cast<int32_t>(frame_height * zoom);
    // A very small zoom truncates to zero, and glOrtho rejects a volume without width or height.
    if (zoomed_w <= 0 || zoomed_h <= 0) {
        zoomed_w = 1;
        zoomed_h = 1;
    }
    // Converts the client size into the pixels the viewport is measured in: 800 at a scale of 2 is
    // 1600.
    const double scale = capture_state->content_scale.load();
    const wxSize client = canvas->GetClientSize();
    const auto canvas_width = static_cast<int32_t>(client.GetWidth() * scale);
    const auto canvas_height = static_cast<int32_t>(client.GetHeight() * scale);
    capture_state->image_exceeds_view.store(zoomed_w > canvas_width || zoomed_h > canvas_height);
    glViewport(0, canvas_height - zoomed_h, zoomed_w, zoomed_h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, zoomed_w, zoomed_h, 0, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    quad_width = zoomed_w;
    quad_height = zoomed_h;
    capture_state->view_scale_changed.store(false);
}

// Called on the first pass that shows saturation markers, so a preview that does not use them
// spends no texture memory. Leaves the new texture bound.
void Preview_Screen_GL::allocate_saturation_texture(int32_t width, int32_t height)
{
    glGenTextures(1, &saturation_texture);
    glBindTexture(GL_TEXTURE_2D, saturation_texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, upload_format(), GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // Keeps the linear filter from mixing in pixels of the opposite border along the edges.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    check_gl_error("allocate_saturation_texture");
    saturation_texture_present = true;
    saturation_texture_stale = false;
}

// Must follow draw_primary or draw_integration, which leave texturing enabled and the image in
// place to blend over. The lock is held to the end, so the stale flag, the buffer pointer and its
// pixel count are read as one consistent set.
void Preview_Screen_GL::draw_saturation(int32_t texture_width, int32_t texture_height, int32_t quad_w, int32_t quad_h)
{
    std::lock_guard<std::mutex> lock(saturation_lock);
    if (!saturation_texture_present)
        allocate_saturation_texture(texture_width, texture_height);
    glEnable(GL_BLEND);
    // Marker pixels with alpha 0 leave the image as it is, and those with full alpha replace it.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    check_gl_error("glBlendFunc");
    glBindTexture(GL_TEXTURE_2D, saturation_texture);
    check_gl_error("glBindTexture(m_renderer_saturation)");
    if (saturation_texture_stale) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture_width, texture_height, 0, upload_format(), GL_UNSIGNED_BYTE,
                     nullptr);
        check_gl_error("glTexImage2D (saturation)");
        saturation_texture_stale = false;
    }
    // The upload reads width x height pixels, so a buffer of another size would be overrun or
    // shown skewed. A 640 x 480 texture needs exactly 307,200 pixels. On a mismatch the upload is
    // skipped and the previous markers are drawn.
    if (saturation_rgba != nullptr &&
        saturation_pixels == static_cast<size_t>(texture_width) * static_cast<size_t>(texture_height)) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture_width, texture_height, upload_format(), GL_UNSIGNED_BYTE,
                        saturation_rgba);
        check_gl_error("glTexSubImage2D (saturation)");
    } else {
        log_line(log_tag + "Saturation buffer is null", Log_Level::error);
    }
    draw_textured_quad(quad_w, quad_h);
    glDisable(GL_BLEND);
    check_gl_error("glDisable(GL_BLEND)");
    glFinish();
    check_gl_error("glFinish (show_saturation_buffer)");
    glBindTexture(GL_TEXTURE_2D, primary_texture);
    check_gl_error("glBindTexture(m_renderer_primary)");
}

void Preview_Screen_GL::draw_reticle(int32_t quad_w, int32_t quad_h)
{
    const auto w = static_cast<float>(quad_w);
    const auto h = static_cast<float>(quad_h);
    // The colour stays current for the helper methods below, none of which sets its own.
    glColor3ub(static_cast<GLubyte>(capture_state->reticle_colour_r.load()),
               static_cast<GLubyte>(capture_state->reticle_colour_g.load()),
               static_cast<GLubyte>(capture_state->reticle_colour_b.load()));
    switch (capture_state->reticle_type.load()) {
    case Ids::Reticle::crosshair:
        glBegin(GL_LINES);
        draw_line(1, 1, w - 1, h - 1);
        draw_line(w - 1, 1, 1, h - 1);
        glEnd();
        break;
    case Ids::Reticle::thirds:
        draw_thirds_reticle(quad_w, quad_h);
        break;
    case Ids::Reticle::edge_centre:
        draw_edge_centre_reticle(quad_w, quad_h);
        break;
    case Ids::Reticle::perimeter:
        draw_perimeter(w, h);
        break;
    case Ids::Reticle::custom:
        draw_custom_reticle(quad_w, quad_h);
        break;
    default:
        report_error("Reticle not defined", Ids::msg_stream_warning);
        break;
    }
    // Back to white, because the default texture mode multiplies the image by the current colour
    // and the next pass would come out tinted.
    glColor3ub(255, 255, 255);
}

// A width of 600 gives vertical lines at x = 200 and x = 400.
void Preview_Screen_GL::draw_thirds_reticle(int32_t quad_w, int32_t quad_h)
{
    const auto w = static_cast<float>(quad_w);
    const auto h = static_cast<float>(quad_h);
    glBegin(GL_LINES);
    draw_line(w / 3, 1, w / 3, h - 1);
    draw_line(2 * w / 3, 1, 2 * w / 3, h - 1);
    draw_line(1, h / 3, w - 1, h / 3);
    draw_line(1, 2 * h / 3, w - 1, 2 * h / 3);
    glEnd();
}

// The circle radius follows the width while the outer ends of the four hairs stay 30 units from
// the centre. At a width of 1000 the radius is 20 and each hair is 10 units long, ending on the
// circle.
void Preview_Screen_GL::draw_edge_centre_reticle(int32_t quad_w, int32_t quad_h)
{
    const auto w = static_cast<float>(quad_w);
    const auto h = static_cast<float>(quad_h);
    const float cx = w / 2, cy = h / 2, r = w / 50;
    draw_circle(cx, cy, r);
    draw_perimeter(w, h);
    glBegin(GL_LINES);
    draw_line(cx - 30, cy, cx - r, cy);
    draw_line(cx + 30, cy, cx + r, cy);
    draw_line(cx, cy + 30, cx, cy + r);
    draw_line(cx, cy - 30, cx, cy - r);
    glEnd();
}

void Preview_Screen_GL::draw_custom_reticle(int32_t quad_w, int32_t quad_h)
{
    if (custom_reticle == nullptr)
        return;
    const auto w = static_cast<float>(quad_w);
    const auto h = static_cast<float>(quad_h);
    const float cx = 0.5f * w + capture_state->reticle_offset_x.load();
    const float cy = 0.5f * h + capture_state->reticle_offset_y.load();
    // The declared count may differ from the length of the list; the smaller one keeps the index
    // in range.
    const int count = std::min<int>(custom_reticle->circle_count, static_cast<int>(custom_reticle->radii.size()));
    float m = 10000.0f;
    for (int i = 0; i < count; ++i) {
        const auto r = static_cast<float>(custom_reticle->radii[static_cast<size_t>(i)]);
        draw_circle(cx, cy, r);
        // Ends up as the smallest radius, which sets the gap in the middle of the split crosshair:
        // radii 40 and 25 give m = 25.
        m = i == 0 ? r : std::min(m, r);
    }
    // 0 draws lines right through the centre, 1 leaves the smallest circle open, and other values
    // draw no crosshair. For the perimeter below, 0 likewise means that it is drawn.
    if (custom_reticle->crosshairs == 0) {
        glBegin(GL_LINES);
        draw_line(0, cy, cx, cy);
        draw_line(cx, cy, w, cy);
        draw_line(cx, cy, cx, 0);
        draw_line(cx, h, cx, cy);
        glEnd();
    } else if (custom_reticle->crosshairs == 1) {
        glBegin(GL_LINES);
        draw_line(0, cy, cx - m, cy);
        draw_line(cx + m, cy, w, cy);
        draw_line(cx, cy - m, cx, 0);
        draw_line(cx, h, cx, cy + m);
        glEnd();
    }
    if (custom_reticle->perimeter == 0)
        draw_perimeter(w, h);
}

// The corners are in the same units as the quad and pass through the same matrix, so the frame
// moves with a pan. The colour is shared with the reticle and set back to white for the next
// image.
void Preview_Screen_GL::draw_roi_frame()
{
    glColor3ub(static_cast<GLubyte>(capture_state->reticle_colour_r.load()),
               static_cast<GLubyte>(capture_state->reticle_colour_g.load()),
               static_cast<GLubyte>(capture_state->reticle_colour_b.load()));
    const auto x1 = static_cast<float>(capture_state->roi_frame_x1.load());
    const auto y1 = static_cast<float>(capture_state->roi_frame_y1.load());
    const auto x2 = static_cast<float>(capture_state->roi_frame_x2.load());
    const auto y2 = static_cast<float>(capture_state->roi_frame_y2.load());
    glBegin(GL_LINE_LOOP);
    glVertex2f(x1, y1);
    glVertex2f(x2, y1);
    glVertex2f(x2, y2);
    glVertex2f(x1, y2);
    glEnd();
    glColor3ub(255, 255, 255);
}

// x and y give the left end of the text baseline. Position 0 starts at the middle of the display,
// 1 near the bottom left, 3 at (50, 80), and other values at (50, 50). The width is measured first
// because the box depends on it: at (50, 50), text 200 wide with an ascender of 12 gets a box from
// (40, 28) to (260, 60).
void Preview_Screen_GL::draw_message_text(int position)
{
    if (font == nullptr)
        return;
    const auto w = static_cast<int>(font->Advance(message_text.c_str()));
    const auto a = static_cast<int>(font->Ascender());
    int x = 50, y = 50;
    if (position == 0) {
        x = display_w / 2;
        y = display_h / 2;
    } else if (position == 1) {
        x = 10;
        y = display_h - 30;
    } else if (position == 3) {
        x = 50;
        y = 80;
    }
    // The identity matrix keeps the message in place while the image is panned; the pop brings the
    // pan back for the next pass.
    glPushMatrix();
    glLoadIdentity();
    glColor3ub(0, 0, 0);
    glBegin(GL_QUADS);
    glVertex2i(x - 10, y + 10);
    glVertex2i(x + w + 10, y + 10);
    glVertex2i(x + w + 10, y - a - 10);
    glVertex2i(x - 10, y - a - 10);
    glEnd();
    glColor3ub(255, 255, 0);
    // The raster position is transformed by the matrices current at this moment, so it must be set
    // before the pop.
    glRasterPos2i(x, y);
    font->Render(message_text.c_str());
    glPopMatrix();
    glColor3ub(255, 255, 255);
}

} // namespace Orvantel
