#pragma once
// The main window's answers to the capture thread's questions (notices 1000005 and 1000025):
// the GUI thread posts one integer per question, the capture thread blocks until it comes.
#include <condition_variable>
#include <deque>
#include <mutex>

namespace Orvantel {

class Answer_Queue {
public:
    void post(int answer)
    {
        {
            std::lock_guard guard(lock);
            answers.push_back(answer);
        }
        ready.notify_one();
    }
    int receive()
    {
        std::unique_lock guard(lock);
        ready.wait(guard, [&] { return !answers.empty(); });
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }

private:
    std::mutex lock;
    std::condition_variable ready;
    std::deque<int> answers;
};

} // namespace Orvantel
