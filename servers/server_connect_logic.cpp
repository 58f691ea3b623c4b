#include "servers/server_connect_logic.h"

#include "app/advanced_config.h"
#include "app/log.h"
#include "app/message_service.h"
#include "camera/cam_processor.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace Orvantel {

namespace {

constexpr long long port_ceiling = 1LL << 40;   // held here: a sure "no port" for longer digit runs

void info_box(const std::string& text, wxWindow* parent)
{
    message_box(text, device_connection_title, wxOK | wxICON_INFORMATION | wxCENTRE, parent);
}

} // namespace

long long read_port_text(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(port_ceiling, value * 10 + (text[i] - '0'));
    return negative ? -value : value;
}

Server_Connect_Logic::Server_Connect_Logic(Cam_Processor* c, Advanced_Config& a, int f, int* index)
    : camera(c), config(a), framework(f), bit_depth_index(index)
{
}

std::string Server_Connect_Logic::title() const
{
    switch (framework) {
    case server_framework_indi: return "Connect to: INDI Server";
    case server_framework_indigo: return "Connect to: INDIGO Server";
    default: return "Connect to Server";
    }
}

std::string Server_Connect_Logic::initial_host() const
{
    switch (framework) {
    case server_framework_indi: return config.host.ip_cam_indi;
    case server_framework_indigo: return config.host.ip_cam_indigo;
    default: return "";
    }
}

std::string Server_Connect_Logic::initial_port() const
{
    switch (framework) {
    case server_framework_indi: return std::to_string(uint32_t(config.host.port_cam_indi));
    case server_framework_indigo: return std::to_string(uint32_t(config.host.port_cam_indigo));
    default: return "";
    }
}

bool Server_Connect_Logic::camera_connected() const { return camera && camera->is_server_connected(); }

void Server_Connect_Logic::refuse(const std::string& reason, wxWindow* box_parent) const
{
    info_box("Unable to connect to the server.\n\n" + reason, box_parent);
    log_line("[DEVICE_CONNECT] Error connecting to device: " + reason, Log_Level::error);
}

bool Server_Connect_Logic::connect(const std::string& host, const std::string& port_text, int bit_depth_entry,
                                   const Runner& run, wxWindow* box_parent)
{
    if (bit_depth_entry < 0 || bit_depth_entry > 3) {
        info_box("Please enter your camera sensor's ADC bit depth.", box_parent);
        return false;
    }
    // Port 0 or past 65535 reaches no server: refused here, before the camera tries.
    const long long port = read_port_text(port_text);
    if (port < 1 || port > 65535) {
        refuse("The port must be a number from 1 to 65535.", box_parent);
        return false;
    }
    try {
        if (!camera)
            throw std::runtime_error("There is no camera to connect");
        const auto call = [&] { camera->connect_server(host, int(port)); };
        if (run)
            run(call);
        else
            call();
    } catch (const std::exception& e) {
        refuse(e.what(), box_parent);
        return false;
    }
    if (framework == server_framework_indi) {
        config.host.ip_cam_indi = host;
        config.host.port_cam_indi = int32_t(port);
    } else if (framework == server_framework_indigo) {
        config.host.ip_cam_indigo = host;
        config.host.port_cam_indigo = int32_t(port);
    }
    if (bit_depth_index)
        *bit_depth_index = bit_depth_entry;
    return true;
}

void Server_Connect_Logic::disconnect(wxWindow* box_parent)
{
    try {
        if (camera)
            camera->disconnect_server();
    } catch (const std::exception& e) {
        log_line(std::string("[DEVICE_CONNECT] Error disconnecting from the server: ") + e.what(), Log_Level::error);
        info_box(std::string("Unable to disconnect from the server.\n\n") + e.what(), box_parent);
    }
}

} // namespace Orvantel
