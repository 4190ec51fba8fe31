// The host's requests held back while the station starts, and run in arrival order once it has.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>

namespace korvane::app {

// Start-up runs the camera's checks and can show message boxes, whose event loops deliver the
// host's requests in the middle of it. A request run there (a Close, a Hide) would act on a
// station that is half set up, so requests wait until start-up has finished.
class HostRequestQueue {
  public:
    using Request = std::function<void()>;

    // Runs `request` at once when the station is running; while it is starting, keeps it.
    void submit(Request request);

    // Start-up has finished: runs every kept request in arrival order (those that arrive
    // meanwhile after them), then runs requests at once from now on.
    void release();

    bool holding() const { return holding_; }
    std::size_t pending() const { return pending_.size(); }

  private:
    bool holding_ = true;
    bool draining_ = false;
    std::deque<Request> pending_;
};

}  // namespace korvane::app
