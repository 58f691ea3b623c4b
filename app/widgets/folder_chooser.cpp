#include "app/widgets/folder_chooser.h"

#include "app/log.h"

#include <dlfcn.h>

namespace Orvantel::Widgets {

namespace {

// GTK is the toolkit's own: its functions are looked up in the running program.
struct Gtk_Calls {
    using lookup_fn = unsigned (*)(const char*, unsigned long);
    using type_fn = unsigned long (*)();
    using block_fn = unsigned (*)(void*, int, unsigned, unsigned, void*, void*, void*);
    using connect_fn = unsigned long (*)(void*, const char*, void (*)(), void*, void*, int);
    using filenames_fn = void* (*)(void*);
    using list_free_fn = void (*)(void*, void (*)(void*));
    using free_fn = void (*)(void*);

    lookup_fn signal_lookup = reinterpret_cast<lookup_fn>(dlsym(RTLD_DEFAULT, "g_signal_lookup"));
    block_fn block_matched = reinterpret_cast<block_fn>(dlsym(RTLD_DEFAULT, "g_signal_handlers_block_matched"));
    connect_fn connect = reinterpret_cast<connect_fn>(dlsym(RTLD_DEFAULT, "g_signal_connect_data"));
    filenames_fn filenames = reinterpret_cast<filenames_fn>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_filenames"));
    list_free_fn list_free_full = reinterpret_cast<list_free_fn>(dlsym(RTLD_DEFAULT, "g_slist_free_full"));
    free_fn free = reinterpret_cast<free_fn>(dlsym(RTLD_DEFAULT, "g_free"));
    type_fn dialog_type = reinterpret_cast<type_fn>(dlsym(RTLD_DEFAULT, "gtk_dialog_get_type"));

    bool ready() const
    {
        return signal_lookup && block_matched && connect && filenames && list_free_full && free && dialog_type;
    }
};

const Gtk_Calls& gtk()
{
    static const Gtk_Calls calls;
    return calls;
}

constexpr int response_accept = -3;          // GTK_RESPONSE_ACCEPT
constexpr int match_id_and_data = 1 | 16;    // G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA

// In place of the toolkit's own answer to the chooser, which takes the last of the chosen
// paths whether or not there is one.
void on_response(void* widget, int response, void* data)
{
    auto* chooser = static_cast<wxDirDialog*>(data);
    if (response != response_accept) {
        chooser->GTKOnCancel();
        return;
    }
    void* chosen = gtk().filenames(widget);
    if (!chosen) {
        log_line("[UI] The folder chooser was accepted with no folder chosen: taken as a cancel", Log_Level::warning);
        chooser->GTKOnCancel();
        return;
    }
    gtk().list_free_full(chosen, gtk().free);
    chooser->GTKOnAccept();
}

} // namespace

bool guard_empty_accept(wxDirDialog& chooser)
{
    void* widget = chooser.GetHandle();
    if (!widget || !gtk().ready())
        return false;
    const unsigned response = gtk().signal_lookup("response", gtk().dialog_type());
    // The toolkit's handler is the one that carries the dialog as its data.
    if (response == 0 || gtk().block_matched(widget, match_id_and_data, response, 0, nullptr, nullptr, &chooser) == 0)
        return false;
    gtk().connect(widget, "response", reinterpret_cast<void (*)()>(&on_response), &chooser, nullptr, 0);
    return true;
}

std::optional<wxString> choose_folder(wxWindow* parent, const wxString& message, const wxString& start, long style,
                                      const wxString& name)
{
    wxDirDialog chooser(parent, message, start, style, wxDefaultPosition, wxDefaultSize, name);
    if (!guard_empty_accept(chooser))
        log_line("[UI] The folder chooser's answer could not be guarded", Log_Level::warning);
    if (chooser.ShowModal() != wxID_OK)
        return std::nullopt;
    return chooser.GetPath();
}

} // namespace Orvantel::Widgets
