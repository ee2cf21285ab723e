// Event semaphores: reset / post / wait with a time-out, over a mutex and a
// condition variable.  Posting an already posted semaphore changes nothing.
#pragma once
#include <condition_variable>
#include <mutex>

class EventSem {
public:
    void reset();
    void post();
    // Waits until posted; timeout_ms < 0 waits without limit.  Returns true
    // when the semaphore is posted, false when the time ran out.
    bool wait(int timeout_ms = -1);
    bool posted();

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool posted_ = false;
};
