// The host's requests held back while the station starts or runs one of its sequences, and run
// in arrival order once it is free.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>

namespace korvane::app {

// A request run in the middle of one of the station's sequences would act on a station that is
// half way through something: a capture started while the "Enter file Name" dialog of the
// previous one is up replaces the still that save is holding, a hide during a message box is
// undone by the next preview tick. Message boxes and dialogs run event loops, which deliver the
// host's requests; so requests wait while the station starts and while a sequence runs, and run
// in order once it is free.
class HostRequestQueue {
  public:
    using Request = std::function<void()>;

    // Requests that can wait at once; one more is refused.
    static constexpr std::size_t kCapacity = 64;

    // `busy` says whether a sequence of the station runs now; none when not given.
    explicit HostRequestQueue(std::function<bool()> busy = {});

    // Runs `request` at once when the station has started, is not busy and nothing waits before
    // it; otherwise keeps it. Returns false, and neither runs nor keeps it, when kCapacity
    // requests wait already. `always` keeps it even then (a close must never be lost).
    bool submit(Request request, bool always = false);

    // Runs `request` at once when the station has started and is not busy, otherwise keeps it
    // ahead of every request that waits (a close that must not wait behind a capture). Never
    // refused.
    void submitFirst(Request request);

    // Start-up has finished: runs the kept requests (see drain), then runs requests at once
    // from now on whenever the station is free.
    void release();

    // Runs the kept requests in arrival order while the station is free; those that arrive
    // meanwhile queue behind them. Does nothing while starting, while a drain runs further up
    // the stack, or while busy.
    void drain();

    // Whether no more requests can wait (a new one would be refused).
    bool full() const { return pending_.size() >= kCapacity; }
    bool holding() const { return holding_; }
    std::size_t pending() const { return pending_.size(); }

  private:
    bool busy() const { return busy_ && busy_(); }

    std::function<bool()> busy_;
    bool holding_ = true;
    bool draining_ = false;
    std::deque<Request> pending_;
};

// Marks a sequence of the station as running for its lifetime; sequences nest.
class SequenceScope {
  public:
    explicit SequenceScope(int& depth) : depth_(depth) { ++depth_; }
    ~SequenceScope() { --depth_; }
    SequenceScope(const SequenceScope&) = delete;
    SequenceScope& operator=(const SequenceScope&) = delete;

  private:
    int& depth_;
};

}  // namespace korvane::app
