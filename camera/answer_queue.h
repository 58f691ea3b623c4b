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
    // An answer for a question nobody else will answer (its window has gone): posted only
    // when no answer waits already.
    void post_if_none(int answer)
    {
        {
            std::lock_guard guard(lock);
            if (!answers.empty())
                return;
            answers.push_back(answer);
        }
        ready.notify_one();
    }
    // Blocks until an answer arrives; 0 (no) once the queue was cancelled.
    int receive()
    {
        std::unique_lock guard(lock);
        ready.wait(guard, [&] { return !answers.empty() || cancelled; });
        if (answers.empty())
            return 0;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // A reset or shutdown that joins the asking thread: its wait ends with "no", and so does
    // every later question until reopen.
    void cancel()
    {
        {
            std::lock_guard guard(lock);
            cancelled = true;
        }
        ready.notify_all();
    }
    bool is_cancelled()
    {
        std::lock_guard guard(lock);
        return cancelled;
    }
    // A new stream: stale answers are dropped and questions wait again.
    void reopen()
    {
        std::lock_guard guard(lock);
        cancelled = false;
        answers.clear();
    }

private:
    bool cancelled = false;
    std::mutex lock;
    std::condition_variable ready;
    std::deque<int> answers;
};

} // namespace Orvantel
