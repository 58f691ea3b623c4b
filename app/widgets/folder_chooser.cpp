#include "app/widgets/folder_chooser.h"

#include "app/log.h"

#include <wx/filename.h>
#include <wx/msgdlg.h>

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

// The file chooser's answer, ended through the buttons the toolkit's dialog listens to.
void end_file_chooser(wxFileDialog* chooser, int id)
{
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(chooser);
    chooser->HandleWindowEvent(event);
}

void on_file_response(void* widget, int response, void* data)
{
    auto* chooser = static_cast<wxFileDialog*>(data);
    if (response != response_accept) {
        end_file_chooser(chooser, wxID_CANCEL);
        return;
    }
    void* chosen = gtk().filenames(widget);
    if (!chosen) {
        log_line("[UI] The file chooser was accepted with no file chosen: taken as a cancel", Log_Level::warning);
        end_file_chooser(chooser, wxID_CANCEL);
        return;
    }
    gtk().list_free_full(chosen, gtk().free);
    // A file that must exist and does not keeps the chooser open, as the toolkit's own answer does.
    if ((chooser->GetWindowStyle() & wxFD_FILE_MUST_EXIST) && !wxFileName::FileExists(chooser->GetPath())) {
        wxMessageDialog box(chooser, "Please choose an existing file.", "Error", wxOK | wxICON_ERROR);
        box.ShowModal();
        return;
    }
    end_file_chooser(chooser, wxID_OK);
}

// Blocks the toolkit's own answer to `dialog` (the handler that carries it as its data) and
// answers with `handler` in its place.
bool replace_response(void* widget, void* dialog, void (*handler)(void*, int, void*))
{
    if (!widget || !gtk().ready())
        return false;
    const unsigned response = gtk().signal_lookup("response", gtk().dialog_type());
    if (response == 0 || gtk().block_matched(widget, match_id_and_data, response, 0, nullptr, nullptr, dialog) == 0)
        return false;
    gtk().connect(widget, "response", reinterpret_cast<void (*)()>(handler), dialog, nullptr, 0);
    return true;
}

} // namespace

bool guard_empty_accept(wxDirDialog& chooser)
{
    return replace_response(chooser.GetHandle(), &chooser, &on_response);
}

bool guard_empty_accept(wxFileDialog& chooser)
{
    if (chooser.GetWindowStyle() & (wxFD_CHANGE_DIR | wxFD_MULTIPLE))
        return false;
    return replace_response(chooser.GetHandle(), &chooser, &on_file_response);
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

std::optional<wxString> choose_file(wxWindow* parent, const wxString& message, const wxString& folder,
                                    const wxString& file, const wxString& wildcard, long style, const wxString& name)
{
    wxFileDialog chooser(parent, message, folder, file, wildcard, style, wxDefaultPosition, wxDefaultSize, name);
    if (!guard_empty_accept(chooser))
        log_line("[UI] The file chooser's answer could not be guarded", Log_Level::warning);
    if (chooser.ShowModal() != wxID_OK)
        return std::nullopt;
    const wxString chosen = chooser.GetPath();
    if (chosen.empty())
        return std::nullopt;
    return chosen;
}

} // namespace Orvantel::Widgets
