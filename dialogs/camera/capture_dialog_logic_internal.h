#pragma once
// Helpers shared by the capture dialog's decision files (capture_dialog_*.cpp).
#include "app/message_service.h"

#include <cstddef>
#include <cstdlib>
#include <string>

namespace Orvantel::capture_dialog_detail {

constexpr const char* forbidden_characters = "<>:\"/\\|?*";
constexpr const char* dont_show_again = "Don't show again";
// Message switches: General.roi_msg and General.save_msg.
constexpr size_t roi_hint_flag = 4;
constexpr size_t root_folder_flag = 5;

// A "Don't show again" notice as the program's own box asks it (OK, or OK and Cancel).
inline Message_Request notice(const std::string& title, const std::string& text, bool with_cancel)
{
    Message_Request request;
    request.title = title;
    request.text = text;
    request.check_label = dont_show_again;
    request.style = (with_cancel ? wxOK | wxCANCEL : wxOK) | wxCENTRE;
    return request;
}

inline int decimal_value(const std::string& text)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str())
        return 0;
    return value > 2147483647L ? 2147483647 : value < -2147483647L ? -2147483647 : int(value);
}

// The reason a text cannot stand in a capture file name, or empty. The prefix and a filter
// name appended to it pass the same check.
inline std::string name_problem(const std::string& text)
{
    if (text.find_first_of(forbidden_characters) != std::string::npos)
        return std::string("Invalid characters in the prefix name. The following characters are not allowed:\n\n") +
               forbidden_characters;
    if (text == "." || text == ".." || text.find("..") != std::string::npos)
        return "Invalid prefix name. The prefix cannot contain \"..\".";
    return {};
}

} // namespace Orvantel::capture_dialog_detail
