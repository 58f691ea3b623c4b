#pragma once
// The configurator of an INDI server on another computer: checks the host for a server it
// can steer, tests the indiserver binary and reads its version, starts indiserver on a
// command pipe of the host user's own, reports whether the server and a driver run, starts
// and stops drivers by writing lines into that pipe, and copies the server's driver
// catalogue files for the add-driver dialog. GUI thread, but for the catalogue copy, which
// runs on a worker thread behind a progress window.
#include "servers/configurator_base.h"
#include "servers/driver_catalogue.h"

#include <memory>
#include <vector>

namespace Orvantel_Astrometry {
class Private_Temp_Folder;
}

namespace Orvantel_Servers {

class Configurator_INDI : public ConfiguratorBase {
public:
    static constexpr int progress_timer_id = 30000;
    static constexpr int catalogue_ready_id = 30001;

    Configurator_INDI(wxWindow* parent, const wxString& title, Orvantel::Advanced_Config* settings,
                      SSH_Connection* ssh, int framework);
    ~Configurator_INDI() override;

    void sanity_check_host() override;
    void get_driver_list() override;
    void start_stop_driver(int stop, const std::vector<std::string>& arguments) override;
    bool test_server_binary() override;
    bool start_server() override;
    bool driver_state(const std::string& driver, const std::string& device, std::string& pid) override;
    bool server_state(const std::string& name, std::string* pid) override;

    // The local copies of the last catalogue download, in the host's order.
    const std::vector<wxString>& catalogues() const { return catalogue_paths; }

private:
    void on_catalogue_ready(wxCommandEvent& event);
    void download_catalogues(std::string listing, std::string host_name);

    std::vector<wxString> catalogue_paths;
    // Those copies as read by the worker, for the add-driver dialog.
    std::vector<Read_Catalogue> read_catalogues;
    std::unique_ptr<Orvantel_Astrometry::Private_Temp_Folder> download_folder;
};

} // namespace Orvantel_Servers
