#pragma once
// One worker thread that runs posted jobs one at a time in posting order, so
// long commands (engine runs) never hold up the window's event loop.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zavro::host {

class CommandQueue {
public:
    CommandQueue();
    // Finishes the jobs already posted, then stops the thread.
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    void post(std::function<void()> job);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace zavro::host
