#pragma once
// Applies, stores and checks camera-settings profiles against the connected camera. The main
// window builds one per profile command on the GUI thread and drops it when the command ends.
// Values reach the capture thread by atomic stores into Capture_State; settings with a control
// in the main window go through Profile_Owner::apply_profile_function so its handlers follow.
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "astro/profiles_db.h"

namespace Orvantel {

class Cam_Processor;

// What the controller needs of the main window.
class Profile_Owner {
public:
    virtual ~Profile_Owner() = default;
    virtual void apply_profile_function(Control_Id id, int64_t value) = 0;
    // Information box with an OK button.
    virtual void show_message(const std::string& title, const std::string& text) = 0;
    // Yes/No question; true for Yes.
    virtual bool ask_yes_no(const std::string& title, const std::string& text) = 0;
};

// One slider with its text field in the main window.
class Profile_Slider_Pair {
public:
    virtual ~Profile_Slider_Pair() = default;
    // As the user's own typing would: raises the field's text-changed event.
    virtual void set_text(const std::string& text) = 0;
    virtual void set_slider(int32_t value) = 0;
};

// The main window's profile choice.
class Profile_Choice {
public:
    virtual ~Profile_Choice() = default;
    virtual void clear() = 0;
    virtual void append(const std::string& name) = 0;
    virtual unsigned count() const = 0;
    virtual std::string text_at(unsigned index) const = 0;
    virtual void select(unsigned index) = 0;
};

using Slider_Pairs = std::span<Profile_Slider_Pair* const>;

// Stored value to the index of the main window's choice (16-bit brightness, debayer settings).
int64_t profile_function_index(Control_Id id, int64_t value);

class profile_ctrl {
public:
    explicit profile_ctrl(Profile_Owner& owner);
    virtual ~profile_ctrl();
    profile_ctrl(const profile_ctrl&) = delete;
    profile_ctrl& operator=(const profile_ctrl&) = delete;

    // The support flags and exposure limits are referred to, the ranges copied.
    void set_context(Capture_State& state, Cam_Processor* camera, Support_Flags supported,
                     const Control_Ranges& ranges, const Exposure_Limits& exposure_limits, bool percent);

    int populate_profile_choice(Profile_Choice& choice);
    void set_current_profile(const std::string& name);
    void store_profile_values(const std::string& name, bool skip_confirmation);
    bool validate_profile(const std::string& name);

    // Pairs: 0 gain, 1 gamma, 2 brightness, 3 sharpness, 4 contrast, 5 hue, 6 saturation,
    // 7 WB red, 8 WB green, 9 WB blue, 10 general WB, 11 black level.
    void apply_auto_values(const std::string& name);
    void apply_camera_values(Slider_Pairs pairs, const std::string& name);
    // Pairs: 0 USB speed, 1 USB bandwidth, 2 16-bit coefficient.
    void apply_function_values(Slider_Pairs pairs, const std::string& name);
    // Pairs: 0 software gain, 1 gamma, 2 brightness, 3 contrast.
    void apply_software_values(Slider_Pairs pairs, const std::string& name);
    void apply_preview_values(const std::string& name);
    void apply_exposure_values(const std::string& name);

    bool is_auto_enabled(Control_Id id) const;

private:
    using Target = std::variant<std::monostate, std::atomic<int32_t>*, std::atomic<bool>*>;
    void apply_control(Control_Id id, int64_t value, const std::string& label, Target target, bool force);
    void apply_slider_control(Control_Id id, int64_t value, Profile_Slider_Pair* pair, const std::string& label,
                              bool force, std::atomic<int32_t>* target);
    Capture_State& state();
    Cam_Processor& connected_camera();
    bool supported(Control_Id id) const;

    Profile_Owner& owner;
    std::unique_ptr<profiles_db> store;
    Capture_State* capture_state = nullptr;
    Cam_Processor* camera = nullptr;
    Support_Flags control_supported;
    bool percent_units = true;
    Control_Ranges control_ranges{};
    const Exposure_Limits* exposure_range = nullptr;
};

} // namespace Orvantel
