#pragma once
// What the main window asks of the profile controller, one operation per step of a profile
// command; Controller_Operations runs them on the stored profiles.
#include "camera/profile_ctrl.h"

#include <memory>
#include <string>

class wxWindow;

class Profile_Operations {
public:
    virtual ~Profile_Operations() = default;
    virtual void set_context(Orvantel::Capture_State& state, Orvantel::Cam_Processor* camera,
                             Orvantel::Support_Flags supported, const Orvantel::Control_Ranges& ranges,
                             const Orvantel::Exposure_Limits& exposure_limits, bool percent) = 0;
    virtual int populate_profile_choice(Orvantel::Profile_Choice& choice) = 0;
    virtual void set_current_profile(const std::string& name) = 0;
    virtual void store_profile_values(const std::string& name, bool new_profile) = 0;
    virtual bool validate_profile(const std::string& name) = 0;
    virtual void apply_auto_values(const std::string& name) = 0;
    virtual void apply_camera_values(Orvantel::Slider_Pairs pairs, const std::string& name) = 0;
    virtual void apply_function_values(Orvantel::Slider_Pairs pairs, const std::string& name) = 0;
    virtual void apply_software_values(Orvantel::Slider_Pairs pairs, const std::string& name) = 0;
    virtual void apply_preview_values(const std::string& name) = 0;
    virtual void apply_exposure_values(const std::string& name) = 0;
    // The "New" and "Manage" dialogs (mode 1 create, 2 manage); false when cancelled.
    virtual bool run_profiles_dialog(wxWindow* parent, Orvantel::Cam_Processor* camera, int mode,
                                     const std::string& title, std::string& name, bool percent) = 0;
};

// The stored profiles through profile_ctrl, for the given owner.
std::unique_ptr<Profile_Operations> make_controller_operations(Orvantel::Profile_Owner& owner);
