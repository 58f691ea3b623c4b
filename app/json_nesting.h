#pragma once
// Replies from outside (the version service, the web plate solver, PHD2's event stream) are
// small and shallow. The JSON reader recurses once per level and throws when it reaches its
// stack limit; a reply nested deeper than any real one is refused before it is parsed.

#include <string_view>

namespace Orvantel {

// The deepest nesting of objects and arrays found in a JSON text is at most `limit`
// (brackets inside strings do not count).
inline bool json_nesting_at_most(std::string_view text, int limit)
{
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

// Deeper than any reply the program reads.
inline constexpr int json_reply_nesting_limit = 64;

} // namespace Orvantel
