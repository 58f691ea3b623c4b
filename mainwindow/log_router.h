#pragma once
// The router behind the main window's log pane: tags a program line by its kind, drops a
// line equal to the previous one, copies it to the debug log when asked and puts it, newest
// first, into the Orv or the combined view; device messages go to the INDI or combined view.
// Main thread only. The views are reached through Log_List so the router runs without a window.
#include <cstdint>
#include <functional>
#include <string>

namespace Orvantel {

// The kind of a program line; each selects a tag such as "[MOUNT] ".
using Log_Kind = uint32_t;
namespace Log_Kinds {
inline constexpr Log_Kind mount = 0, indi_camera = 1, filter_wheel = 2, focuser = 3, guider = 4, stacking = 5,
                          guider_error = 6, guider_critical = 7, object_info = 8, streaming = 9, system = 10,
                          capture = 11, error = 12, critical = 13, streaming_alt = 65534;
}

// One list view of the pane; row 0 is the top (newest) row.
class Log_List {
public:
    virtual ~Log_List() = default;
    virtual void insert_first(const std::string& line) = 0;   // also selects row 0
    virtual unsigned count() const = 0;
    virtual void remove_last() = 0;
    virtual void clear() = 0;
};

class Log_Router {
public:
    // A night of guiding and stacking at the telescope logs many thousand lines; each view
    // keeps only the newest ones so the list boxes stay small and quick.
    static constexpr unsigned max_lines = 5000;

    enum View { orv_view = 0, indi_view = 1, combined_view = 2 };

    // debug_log receives one finished debug-log line (prefix included).
    Log_Router(Log_List* orv, Log_List* indi, Log_List* combined, std::function<void(const std::string&)> debug_log);

    static std::string tag_of(Log_Kind kind);
    static std::string debug_prefix_of(Log_Kind kind);
    // Every "\n\n" becomes one blank.
    static std::string clean_text(const std::string& text);

    void route_log(Log_Kind kind, const std::string& text, bool copy_to_debug_log);
    void route_indi_log(const std::string& text);

    // The view choice: any selection other than 0 and 1 shows the combined view. Returns the
    // log-active flag of the view now shown (for the Log Active check box).
    bool select_view(int selection);
    // The Log Active check box, for the view shown.
    void set_shown_active(bool active);
    // Clear Log: empties the shown view's list and forgets the last Orv line.
    void clear_shown();

    int shown_view() const { return shown; }
    bool orv_active = true;
    bool indi_active = true;
    bool combined_active = true;
    const std::string& last_orv_line() const { return last_line; }
    const std::string& last_indi_message() const { return last_indi; }

private:
    void insert(Log_List* list, const std::string& line);
    Log_List* shown_list() const;

    Log_List* orv_list;
    Log_List* indi_list;
    Log_List* combined_list;
    std::function<void(const std::string&)> debug_log;
    int shown = orv_view;
    std::string last_line;
    std::string last_indi;
};

} // namespace Orvantel
