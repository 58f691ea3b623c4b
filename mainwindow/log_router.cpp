#include "log_router.h"

namespace Orvantel {

Log_Router::Log_Router(Log_List* orv, Log_List* indi, Log_List* combined,
                       std::function<void(const std::string&)> debug)
    : orv_list(orv), indi_list(indi), combined_list(combined), debug_log(std::move(debug))
{
}

std::string Log_Router::tag_of(Log_Kind kind)
{
    switch (kind) {
    case Log_Kinds::mount: return "[MOUNT] ";
    case Log_Kinds::indi_camera: return "[INDI-CAM] ";
    case Log_Kinds::filter_wheel: return "[FW] ";
    case Log_Kinds::focuser: return "[FOCUSER] ";
    case Log_Kinds::guider: return "[GUIDER] ";
    case Log_Kinds::stacking: return "[STACKING] ";
    case Log_Kinds::guider_error: return "[GUIDER-ERROR] ";
    case Log_Kinds::guider_critical: return "[GUIDER-CRITICAL-ERROR] ";
    case Log_Kinds::object_info: return "[OBJECT-INFO] ";
    case Log_Kinds::streaming:
    case Log_Kinds::streaming_alt: return "[STREAMING] ";
    case Log_Kinds::system: return "[SYSTEM] ";
    case Log_Kinds::capture: return "[CAPTURE] ";
    case Log_Kinds::error: return "[ERROR] ";
    case Log_Kinds::critical: return "[CRITICAL]";
    default: return "";
    }
}

std::string Log_Router::debug_prefix_of(Log_Kind kind)
{
    switch (kind) {
    case Log_Kinds::mount: return "MOUNT: ";
    case Log_Kinds::indi_camera: return "INDI-CAMERA: ";
    case Log_Kinds::filter_wheel: return "FW: ";
    case Log_Kinds::focuser: return "FOCUSER: ";
    case Log_Kinds::stacking: return "STACKING: ";
    case Log_Kinds::object_info: return "OBJECT: ";
    default: return "";
    }
}

std::string Log_Router::clean_text(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += ' ';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

void Log_Router::insert(Log_List* list, const std::string& line)
{
    if (!list)
        return;
    list->insert_first(line);
    while (list->count() > max_lines)
        list->remove_last();
}

void Log_Router::route_log(Log_Kind kind, const std::string& text, bool copy_to_debug_log)
{
    const std::string cleaned = clean_text(text);
    const std::string line = tag_of(kind) + cleaned;
    if (line == last_line)
        return;
    if (copy_to_debug_log && debug_log)
        debug_log("[UI-02] " + debug_prefix_of(kind) + cleaned);
    if (shown == combined_view && combined_active)
        insert(combined_list, line);
    else if (orv_active)
        insert(orv_list, line);
    last_line = line;
}

void Log_Router::route_indi_log(const std::string& text)
{
    if (text == last_indi)
        return;
    if (shown == combined_view && combined_active)
        insert(combined_list, "[INDI-LOG] " + text);
    else if (indi_active)
        insert(indi_list, text);
    last_indi = text;
}

bool Log_Router::select_view(int selection)
{
    shown = selection == 0 ? orv_view : selection == 1 ? indi_view : combined_view;
    return shown == orv_view ? orv_active : shown == indi_view ? indi_active : combined_active;
}

void Log_Router::set_shown_active(bool active)
{
    if (shown == indi_view)
        indi_active = active;
    else if (shown == orv_view)
        orv_active = active;
    else
        combined_active = active;
}

Log_List* Log_Router::shown_list() const
{
    return shown == indi_view ? indi_list : shown == orv_view ? orv_list : combined_list;
}

void Log_Router::clear_shown()
{
    if (Log_List* list = shown_list())
        list->clear();
    last_line.clear();
}

} // namespace Orvantel
