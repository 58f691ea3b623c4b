#include "app/widgets/toolkit_style.h"

#include <dlfcn.h>

namespace Orvantel::Widgets {

namespace {

// Above the theme and the user's settings, below the user's own style sheet.
constexpr unsigned application_priority = 600;

} // namespace

void end_colour_fades()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // GTK's style calls, looked up in place: the toolkit has GTK loaded already.
    using provider_new_fn = void* (*)();
    using load_fn = int (*)(void*, const char*, long, void**);
    using screen_fn = void* (*)();
    using add_fn = void (*)(void*, void*, unsigned);
    using unref_fn = void (*)(void*);
    const auto provider_new = reinterpret_cast<provider_new_fn>(dlsym(RTLD_DEFAULT, "gtk_css_provider_new"));
    const auto load = reinterpret_cast<load_fn>(dlsym(RTLD_DEFAULT, "gtk_css_provider_load_from_data"));
    const auto screen = reinterpret_cast<screen_fn>(dlsym(RTLD_DEFAULT, "gdk_screen_get_default"));
    const auto add = reinterpret_cast<add_fn>(dlsym(RTLD_DEFAULT, "gtk_style_context_add_provider_for_screen"));
    const auto unref = reinterpret_cast<unref_fn>(dlsym(RTLD_DEFAULT, "g_object_unref"));
    if (!provider_new || !load || !screen || !add || !unref)
        return;
    void* default_screen = screen();
    if (!default_screen)
        return;
    void* provider = provider_new();
    if (!provider)
        return;
    static const char sheet[] = "* { transition: none; }";
    if (load(provider, sheet, -1, nullptr))
        add(default_screen, provider, application_priority);   // the screen keeps its own reference
    unref(provider);
}

} // namespace Orvantel::Widgets
