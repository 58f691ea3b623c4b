// JPEG frames: stills taken with the shutter and the images of live view, decoded with
// TurboJPEG; leaving live view re-opens the camera's session.
#include "drivers/dslr_processor.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_ids.h"
#include "drivers/detail/dslr_internal.h"

#include <stdexcept>

namespace Orvantel {

using namespace dslr_detail;

// ---- JPEG stills and live view --------------------------------------------------------------------
bool dslr_Processor::capture_live_view_frame(CameraFile*& file, const char*& data, unsigned long& size)
{
    if (live_view_paused.load())
        return false;
    std::lock_guard preview(live_view_lock);
    int rc = gp.file_new(&file);
    if (rc != GP_OK) {
        file = nullptr;
        raise_gphoto_error(gphoto_result_text(rc), "Unable to create the camera file object.", true);
    }
    rc = gp.capture_preview(camera, file, context);
    if (rc != GP_OK)
        raise_capture_error(rc);
    rc = gp.file_data(file, &data, &size);
    if (rc != GP_OK)
        raise_gphoto_error(gphoto_result_text(rc), "Unable to process the image for internal memory usage.", true);
    if (!capture_state || !capture_state->dslr_live_view_stop.load())
        return true;

    log_line("[DSLR] Terminating Live View", Log_Level::info);
    capture_state->dslr_live_view = false;
    capture_state->dslr_live_view_stop = false;
    free_file(file);
    data = nullptr;
    // The camera leaves live view only when its session is closed and opened again.
    release_handle();
    context = gp.context_new();
    rc = gp.camera_new(&camera);
    if (rc != GP_OK) {
        gp.context_unref(context);
        context = nullptr;
        camera = nullptr;
        raise_gphoto_error(gphoto_result_text(rc), "Unable to reallocated memory for the DSLR camera.", true);
    }
    if (opened_index < camera_ports.size() && !camera_ports[opened_index].empty())
        gp.camera_select(camera, camera_names[opened_index], camera_ports[opened_index]);
    rc = gp.camera_init(camera, context);
    if (rc != GP_OK) {
        gp.context_unref(context);
        gp.camera_unref(camera);
        context = nullptr;
        camera = nullptr;
        raise_plain_error(gphoto_result_text(rc));
    }
    handle_ok = true;
    write_camera_widget(dslr_iso, params.lists[dslr_iso].current, true);
    log_line("[DSLR] Live view terminated", Log_Level::info);
    return false;
}

void dslr_Processor::decode_dslr_jpeg(uint8_t*& buffer, const char* data, unsigned long size)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    int w = 0, h = 0;
    try {
        Dslr_Jpeg_Decoder::read_size(bytes, size, w, h);
    } catch (const Dslr_Decode_Error& e) {
        if (e.mismatch)
            raise_plain_error("JPEG / RAW Mismatch.\n\nMake sure that the camera is configured for JPEG. This value can "
                              "be changed from the 'Camera Setup' control group");
        raise_gphoto_error(e.what(), e.context, true);
    }
    if (w <= 0 || h <= 0 || w > 65535 || h > 65535)
        raise_gphoto_error("frame size " + std::to_string(w) + " x " + std::to_string(h), "Unable to obtain image size.",
                           true);
    width = uint16_t(w);
    height = uint16_t(h);
    const bool changed = note_frame_size();
    if (changed || !buffer) {
        delete[] buffer;
        buffer = nullptr;
        buffer = new uint8_t[size_t(w) * size_t(h) * 3 + 3];
    }
    const int output = capture_state ? capture_state->output_format.load() : 0;
    std::string release_error;
    bool released = true;
    try {
        released = Dslr_Jpeg_Decoder::decode(bytes, size, buffer, w, h, output == Ids::output_avi || output == Ids::output_bmp, release_error);
    } catch (const Dslr_Decode_Error& e) {
        raise_gphoto_error(e.what(), e.context, true);
    }
    if (!released) {
        jpeg_release_error = release_error;
        report_minor_error(0, minor_jpeg_release, "Deallocating jpeg object");
    }
}

bool dslr_Processor::capture_jpeg_frame(uint8_t** buffer)
{
    const auto frame = begin_frame();
    File_Holder holder{gp};
    const char* data = nullptr;
    unsigned long size = 0;
    if (!capture_state || !capture_state->dslr_live_view.load()) {
        take_photograph(holder.file, data, size);
    } else if (!capture_live_view_frame(holder.file, data, size)) {
        mark_no_new_frame();
        return frame_size_changed.load();
    }
    decode_dslr_jpeg(*buffer, data, size);
    return frame_size_changed.load();
}

} // namespace Orvantel
