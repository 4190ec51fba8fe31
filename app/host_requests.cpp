// The host's requests held back while the station starts.
#include "app/host_requests.h"

#include <utility>

namespace korvane::app {

void HostRequestQueue::submit(Request request) {
    if (holding_ || draining_) {
        pending_.push_back(std::move(request));
        return;
    }
    request();
}

void HostRequestQueue::release() {
    if (!holding_) {
        return;
    }
    holding_ = false;
    // A request can run an event loop (a message box) in which further requests arrive; they
    // queue behind the ones still waiting, so the order of arrival holds.
    draining_ = true;
    while (!pending_.empty()) {
        Request next = std::move(pending_.front());
        pending_.pop_front();
        next();
    }
    draining_ = false;
}

}  // namespace korvane::app
