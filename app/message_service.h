#pragma once
// Every message box of the program goes through one service, so that tests can script the
// answers and so that no worker logic depends on a display. The default service (installed
// by the GUI start-up, see install_wx_message_service in entry/message_service_wx.h) shows the
// toolkit's boxes; without it, a headless service logs the box and gives its default answer.
//
// Style words are the toolkit's message-box flags (wxOK, wxCANCEL, wxYES_NO, wxICON_ERROR,
// wxICON_WARNING, wxICON_INFORMATION, wxICON_QUESTION, wxCENTRE, wxNO_DEFAULT ...).
#include <wx/defs.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class wxWindow;

namespace Orvantel {

enum class Message_Buttons {
    from_style,          // take OK / OK+Cancel / Yes+No from the style word
    auto_colour_mono,    // the camera colour-mode choice: AUTO, COLOUR, MONO
};

enum class Message_Answer_Button { ok, cancel, yes, no, colour, mono, automatic };

struct Message_Request {
    std::string title;
    std::string text;
    long style = wxOK | wxCENTRE;
    Message_Buttons buttons = Message_Buttons::from_style;
    std::string check_label;          // empty: no check box
    bool check_initial = false;
    bool text_entry = false;          // one-line text field under the message
    std::string entry_initial;
    wxWindow* parent = nullptr;
};

struct Message_Answer {
    Message_Answer_Button button = Message_Answer_Button::ok;
    bool checked = false;             // state of the check box when it closed
    std::string entry_text;           // text of the entry field
};

// The answer a box gives when nobody is there to press a button: OK for an OK box, Cancel
// when it has one, No for a Yes/No question (Yes only with wxYES_DEFAULT), AUTO for the
// colour choice; the check box as it started and the entry text unchanged.
Message_Answer default_answer(const Message_Request& request);

class Message_Service {
public:
    virtual ~Message_Service() = default;
    // Shows one modal box and returns how it was closed. Main thread only for GUI services.
    virtual Message_Answer show(const Message_Request& request) = 0;
};

// The service in use. Never null: a headless logging service stands in until one is set.
std::shared_ptr<Message_Service> message_service();
// message_service()->show(request)
Message_Answer show_message(const Message_Request& request);
// Installs a service (null restores the headless one); returns the previous one.
std::shared_ptr<Message_Service> set_message_service(std::shared_ptr<Message_Service> service);

// A service for tests: records every request and answers from a queue of scripted answers,
// falling back to default_answer when the queue is empty. Thread-safe.
class Scripted_Message_Service : public Message_Service {
public:
    Message_Answer show(const Message_Request& request) override;
    void push_answer(Message_Answer answer);
    void push_answer(Message_Answer_Button button, bool checked = false);
    std::vector<Message_Request> requests() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::deque<Message_Answer> answers_;
    std::vector<Message_Request> requests_;
};

// Restores the previous service when it goes out of scope (tests).
class Scoped_Message_Service {
public:
    explicit Scoped_Message_Service(std::shared_ptr<Message_Service> service)
        : previous_(set_message_service(std::move(service))) {}
    ~Scoped_Message_Service() { set_message_service(previous_); }
    Scoped_Message_Service(const Scoped_Message_Service&) = delete;
    Scoped_Message_Service& operator=(const Scoped_Message_Service&) = delete;

private:
    std::shared_ptr<Message_Service> previous_;
};

// The toolkit's wxMessageBox contract over the service: returns wxOK, wxCANCEL, wxYES or wxNO.
int message_box(const std::string& text, const std::string& title = "Message",
                long style = wxOK | wxCENTRE, wxWindow* parent = nullptr);

} // namespace Orvantel
