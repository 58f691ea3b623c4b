#pragma once
// The histogram control group: the canvas the histogram engine draws into and the choices
// of what it shows. Starts, restarts and stops the engine and its thread; GUI thread only.
#include "preview/histogram_engine.h"

#include <wx/panel.h>
#include <wx/timer.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

class wxButton;
class wxCheckBox;
class wxChoice;
class wxGLCanvas;
class wxStaticText;

namespace Orvantel {

class Cam_Processor;
class Video_Engine;

class Orvantel_Histogram : public wxPanel {
public:
    Orvantel_Histogram(wxWindow* parent, Capture_State* capture_state, Main_Settings* settings);
    ~Orvantel_Histogram() override;

    // Keeps the frame source and the camera's current resolution.
    void attach_engine(Video_Engine* video_engine, Cam_Processor* camera);
    // The same without a capture engine: frame getters, frame layout, display channels.
    void attach_source(Histogram_Frame_Source source, int32_t width, int32_t height, uint16_t display_channels,
                       int32_t adc_bits, bool sixteen_bit);
    void set_image_writer(Histogram_Image_Writer writer) { image_writer = std::move(writer); }

    void restart_engine();
    void start_engine();
    void stop_engine();
    void set_colour_mode(uint16_t mode);
    void update_calibration_option();
    void disable_controls();

    bool is_running() const { return running; }
    Histogram_Engine* get_engine() const { return engine.get(); }
    wxChoice* get_channel_choice() const { return channel_choice; }
    wxChoice* get_scale_choice() const { return scale_choice; }
    wxButton* get_style_button() const { return style_button; }
    wxCheckBox* get_active_box() const { return active_box; }
    wxCheckBox* get_calibration_box() const { return calibration_box; }
    wxGLCanvas* get_canvas() const { return canvas; }

    // How long start_engine waits for the engine's thread to come up.
    static constexpr int start_timeout_ms = 5000;

private:
    void populate_choices(uint16_t mode);
    void apply_style();
    void on_channel(wxCommandEvent& event);
    void on_scale(wxCommandEvent& event);
    void on_active(wxCommandEvent& event);
    void on_calibration(wxCommandEvent& event);
    void on_style(wxCommandEvent& event);
    void on_resize_timer(wxTimerEvent& event);
    void on_size(wxSizeEvent& event);
    void on_engine_failure(wxCommandEvent& event);
    void on_save_failure(wxCommandEvent& event);
    void show_canvas(bool shown);

    wxTimer* resize_timer = nullptr;
    wxChoice* scale_choice = nullptr;
    wxChoice* channel_choice = nullptr;
    wxButton* style_button = nullptr;
    wxCheckBox* active_box = nullptr;
    wxCheckBox* calibration_box = nullptr;
    wxFont small_font;
    wxFont label_font;
    wxStaticText* canvas_label = nullptr;
    std::unique_ptr<Histogram_Engine> engine;
    Video_Engine* video_engine = nullptr;
    Cam_Processor* camera = nullptr;
    Capture_State* capture_state;
    Main_Settings* settings;
    std::unique_ptr<std::thread> engine_thread;
    int32_t frame_width = 0;
    int32_t frame_height = 0;
    uint16_t display_channels = 3;
    int32_t style_step = 2;
    int32_t channel_selection = 0;
    int32_t scale_selection = 1;
    uint16_t colour_mode = 65535;
    bool running = false;
    std::string calibration_tip;
    wxPanel* placeholder = nullptr;
    wxGLCanvas* canvas = nullptr;

    // The frame source handed to each new engine.
    bool has_source = false;
    Histogram_Frame_Source source;
    int32_t source_adc_bits = 8;
    bool source_sixteen_bit = false;
    Histogram_Image_Writer image_writer = histogram_png_writer();

    wxDECLARE_EVENT_TABLE();
};

} // namespace Orvantel
