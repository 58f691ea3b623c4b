#pragma once
// What the main window asks of the application object that runs it: its close with a restart
// ends the main loop, and the program then starts itself again with the same arguments.
namespace Orvantel {

class Restart_Request {
public:
    virtual void request_restart() = 0;

protected:
    ~Restart_Request() = default;
};

} // namespace Orvantel
