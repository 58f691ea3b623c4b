#pragma once
// What the "Create New Profile" and "Manage Profiles" dialogs decide, without a window: the
// rows listing a stored profile, and the add, default, rename, delete and close rules.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Orvantel {

class profiles_db;

struct Profile_Notice {
    std::string title;
    std::string text;
    bool error = true;
};

struct Profile_Grid_Row {
    std::string name;
    std::string value;
};

// A stored exposure in driver units as the grid shows it: "500 ms", "31.25 ms", "1m 30s".
// Without a camera (units unknown) the stored number itself.
std::string profile_exposure_text(int64_t stored, std::optional<int32_t> units_per_ms);
// "50% (native: 128)" with percentages on, else "128".
std::string profile_control_text(int64_t value, int64_t minimum, int64_t maximum, bool show_percent);

// Every row of the grid for one profile name; store failures are added to notices.
std::vector<Profile_Grid_Row> profile_grid_rows(profiles_db& store, const std::string& name,
                                                std::optional<int32_t> units_per_ms, bool show_percent,
                                                std::vector<Profile_Notice>& notices);

class Profile_Manager {
public:
    // camera_connected: the main window's connected camera; with none every action is off.
    Profile_Manager(profiles_db& store, bool camera_connected);

    bool actions_enabled() const { return camera; }
    bool selection_actions_enabled() const { return camera && selection_actions; }  // delete one, rename, default
    bool delete_all_enabled() const { return camera && delete_all; }
    bool may_close() const { return closable; }
    const std::vector<std::string>& names() const { return entries; }
    std::optional<size_t> selected() const { return selection; }

    // Reads the names and selects the current profile; notices for store failures.
    std::optional<Profile_Notice> populate();
    void select(size_t index);
    // Create mode "Add": none when the profile was created and made current.
    std::optional<Profile_Notice> add(const std::string& name);
    std::optional<Profile_Notice> set_default();
    // An empty new name changes nothing.
    std::optional<Profile_Notice> rename(const std::string& new_name);
    // confirm gets the question and its title; anything but "No" (false) goes on.
    std::optional<Profile_Notice> delete_profiles(bool all,
                                                  const std::function<bool(const std::string&, const std::string&)>& confirm);
    // None when the dialog may close now, else the notice that keeps it open.
    std::optional<Profile_Notice> request_close() const;

private:
    profiles_db& store;
    bool camera;
    bool closable = true;
    bool selection_actions = true;
    bool delete_all = true;
    std::vector<std::string> entries;
    std::optional<size_t> selection;
};

}  // namespace Orvantel
