/*
 * A flag under one mutex holds the event, so a post made before the wait still counts, and it
 * releases every waiter until reset.
 */
#include "platform/sem.h"

#include <chrono>

void EventSem::reset()
{
    std::lock_guard<std::mutex> lk(m_);
    posted_ = false;
}

void EventSem::post()
{
    {
        std::lock_guard<std::mutex> lk(m_);
        posted_ = true;
    }
    cv_.notify_all();
}

bool EventSem::wait(int timeout_ms)
{
    std::unique_lock<std::mutex> lk(m_);
    if (timeout_ms < 0) {
        cv_.wait(lk, [this] { return posted_; });
        return true;
    }
    // The predicate absorbs spurious wakeups; with 0 this returns the current flag.
    return cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms), [this] { return posted_; });
}

bool EventSem::posted()
{
    std::lock_guard<std::mutex> lk(m_);
    return posted_;
}
