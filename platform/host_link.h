// The host interface as the station sees it: requests in, notifications out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace korvane::platform {

// Host messages. The host registers, hides and shows the station; the station tells the host
// when a captured still has been handled and when it closes.
inline constexpr std::uint32_t WM_CAMERA_SET_HOST = 1224;
inline constexpr std::uint32_t WM_CAMERA_HIDE = 1234;
inline constexpr std::uint32_t WM_CAMERA_SHOW = 1274;
inline constexpr std::uint32_t WM_CAMERA_CAPTURED = 1324;
inline constexpr std::uint32_t WM_CAMERA_CLOSED = 1325;

// One entry of a report a host can ask for: a number, a text or a list of texts under a name.
struct HostReportEntry {
    std::string key;
    std::variant<double, std::string, std::vector<std::string>> value;
};

// What a host asks of the station. The station implements it; the host link calls it on the
// station's own (single) thread, one request at a time, and answers the host when it returns.
// The station may keep a request and run it later, in order, once a sequence it is running has
// ended.
class HostListener {
  public:
    virtual ~HostListener() = default;
    // A host has registered (the link already knows where to send notifications).
    virtual void hostSetHost() = 0;
    virtual void hostHide() = 0;
    virtual void hostShow() = 0;
    // A command id, as if the control with that id had been clicked (also the ids without a
    // control). Returns false when the station has no handler for `id`.
    virtual bool hostCommand(std::uint32_t id) = 0;
    // Why command `id` cannot run now (the camera it needs has gone); empty when it can. A
    // refused command is not run and the host is answered with this reason as an error.
    virtual std::string hostCommandRefused(std::uint32_t /*id*/) { return {}; }
    // Why the station takes no further request now (too many wait already); empty when it takes
    // them. A refused request is not run and the host is answered with this reason as an error.
    // A close is never refused.
    virtual std::string hostRequestRefused() { return {}; }
    // Runs the whole close sequence; returns when it has finished.
    virtual void hostClose() = 0;
    // Runs the close sequence and then `finished`, which answers the host. A station that holds
    // requests back (one that arrives while it is still starting) returns at once and calls
    // `finished` once the held close has run. By default: hostClose(), then `finished`.
    virtual void hostCloseThen(std::function<void()> finished) {
        hostClose();
        finished();
    }
    // The portrait check of the last still: each measure's value and verdict, the overall verdict
    // and the reasons. Empty before the first still.
    virtual std::vector<HostReportEntry> hostQuality() { return {}; }
    // The well-known bus name whose owner alone may register as the host; empty when any caller
    // may (the default).
    virtual std::string hostPinnedName() { return {}; }
    // The station's own name on the bus went to another program: nobody can reach the station any
    // more, so it tells the operator and closes.
    virtual void hostNameLost() {}
};

// Tells the registered host about the station's events.
class HostNotifier {
  public:
    virtual ~HostNotifier() = default;
    // Sends `message` (WM_CAMERA_CAPTURED or WM_CAMERA_CLOSED) to the registered host and waits,
    // for a bounded time, until it has taken it. Returns true when the host acknowledged it;
    // false when no host is registered, the host has gone or did not answer in time. Never
    // blocks longer than the link's timeout.
    virtual bool notifyHost(std::uint32_t message) = 0;
};

// A station without a host connection: every notification goes nowhere.
class NullHostNotifier final : public HostNotifier {
  public:
    bool notifyHost(std::uint32_t) override { return false; }
};

// Keeps every notification in order, for tests; `acknowledge` is what each call returns.
class RecordingHostNotifier final : public HostNotifier {
  public:
    bool notifyHost(std::uint32_t message) override {
        messages.push_back(message);
        return acknowledge;
    }

    std::vector<std::uint32_t> messages;
    bool acknowledge = true;
};

}  // namespace korvane::platform
