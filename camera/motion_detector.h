#pragma once
// Motion-gated saving: compares each frame offered for saving with a reference frame and
// says whether something got brighter. Lives for one saving run, on the capture thread.
// In scaled mode the whole frame is reduced to 640 x 480 (aspect not kept) and all of it is
// compared.
#include <cstdint>
#include <vector>

class wxEvtHandler;

namespace Orvantel {

struct Capture_State;

class Motion_Detector {
public:
    static constexpr int scaled_width = 640;
    static constexpr int scaled_height = 480;

    Motion_Detector(int frame_width, int frame_height, Capture_State* state, wxEvtHandler* dialog_target);
    ~Motion_Detector();
    Motion_Detector(const Motion_Detector&) = delete;
    Motion_Detector& operator=(const Motion_Detector&) = delete;

    // An 8-bit frame of the stream's size, 1 or 3 samples per pixel.
    void prepare_frame(const uint8_t* frame, int channels);
    bool detect();
    void downscale_frame(const uint8_t* frame, int channels);

    int compared_width() const { return cmp_w; }
    int compared_height() const { return cmp_h; }
    int last_count() const { return count; }

    // Per-sample change threshold of a level setting.
    static int level_threshold(int level);

private:
    Capture_State* state;
    const uint8_t* grey = nullptr;
    std::vector<uint8_t> reference;
    std::vector<uint8_t> scaled;
    std::vector<uint8_t> grey_buffer;
    int channels = 1;
    int cmp_w = 0, cmp_h = 0;
    int frame_w, frame_h;
    int holdover_counter = 0;
    bool latch = false;
    int count = 0;
    wxEvtHandler* dialog_target;
};

} // namespace Orvantel
