#include "message_service.h"

#include "log.h"

namespace Orvantel {

namespace {

// Stands in until the GUI start-up installs the toolkit's boxes: tests of logic and tools
// without a display must never block on a box nobody can see.
class Headless_Message_Service : public Message_Service {
public:
    Message_Answer show(const Message_Request& request) override
    {
        log_line("[MESSAGE] " + request.title + ": " + request.text, Log_Level::info);
        return default_answer(request);
    }
};

std::mutex service_mutex;
std::shared_ptr<Message_Service>& current_service()
{
    static std::shared_ptr<Message_Service> service = std::make_shared<Headless_Message_Service>();
    return service;
}

} // namespace

Message_Answer default_answer(const Message_Request& request)
{
    Message_Answer answer;
    answer.checked = request.check_initial;
    answer.entry_text = request.entry_initial;
    if (request.buttons == Message_Buttons::auto_colour_mono)
        answer.button = Message_Answer_Button::automatic;
    else if (request.style & wxYES_NO)
        answer.button = (request.style & wxYES_DEFAULT) && !(request.style & wxNO_DEFAULT)
                            ? Message_Answer_Button::yes
                            : Message_Answer_Button::no;
    else if (request.style & wxCANCEL)
        answer.button = Message_Answer_Button::cancel;
    else
        answer.button = Message_Answer_Button::ok;
    return answer;
}

std::shared_ptr<Message_Service> message_service()
{
    std::lock_guard<std::mutex> lock(service_mutex);
    return current_service();
}

Message_Answer show_message(const Message_Request& request)
{
    return message_service()->show(request);
}

std::shared_ptr<Message_Service> set_message_service(std::shared_ptr<Message_Service> service)
{
    std::lock_guard<std::mutex> lock(service_mutex);
    auto previous = current_service();
    current_service() = service ? std::move(service) : std::make_shared<Headless_Message_Service>();
    return previous;
}

Message_Answer Scripted_Message_Service::show(const Message_Request& request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    if (answers_.empty())
        return default_answer(request);
    Message_Answer answer = answers_.front();
    answers_.pop_front();
    return answer;
}

void Scripted_Message_Service::push_answer(Message_Answer answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(std::move(answer));
}

void Scripted_Message_Service::push_answer(Message_Answer_Button button, bool checked)
{
    Message_Answer answer;
    answer.button = button;
    answer.checked = checked;
    push_answer(answer);
}

std::vector<Message_Request> Scripted_Message_Service::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void Scripted_Message_Service::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
    answers_.clear();
}

int message_box(const std::string& text, const std::string& title, long style, wxWindow* parent)
{
    Message_Request request;
    request.title = title;
    request.text = text;
    request.style = style;
    request.parent = parent;
    switch (show_message(request).button) {
    case Message_Answer_Button::cancel: return wxCANCEL;
    case Message_Answer_Button::yes: return wxYES;
    case Message_Answer_Button::no: return wxNO;
    default: return wxOK;
    }
}

} // namespace Orvantel
