// The host's requests held back while the station starts or runs one of its sequences.
#include "app/host_requests.h"

#include <utility>

namespace korvane::app {

HostRequestQueue::HostRequestQueue(std::function<bool()> busy) : busy_(std::move(busy)) {}

bool HostRequestQueue::submit(Request request, bool always) {
    if (holding_ || draining_ || !pending_.empty() || busy()) {
        if (full() && !always) {
            return false;
        }
        pending_.push_back(std::move(request));
        return true;
    }
    request();
    return true;
}

void HostRequestQueue::submitFirst(Request request) {
    if (holding_ || draining_ || busy()) {
        pending_.push_front(std::move(request));
        return;
    }
    request();
}

void HostRequestQueue::release() {
    if (!holding_) {
        return;
    }
    holding_ = false;
    drain();
}

void HostRequestQueue::drain() {
    if (holding_ || draining_) {
        return;
    }
    // A request can run an event loop (a message box) in which further requests arrive; they
    // queue behind the ones still waiting, so the order of arrival holds.
    draining_ = true;
    while (!pending_.empty() && !busy()) {
        Request next = std::move(pending_.front());
        pending_.pop_front();
        next();
    }
    draining_ = false;
}

}  // namespace korvane::app
