// Taking the station over from a running copy through the session bus.
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include <QDBusConnection>

namespace korvane::platform::dbus {

struct TakeoverOptions {
    // How long the running copy may take for its whole close sequence.
    std::chrono::milliseconds closeTimeout{30000};
    // How long to wait for the service name once the running copy has closed.
    std::chrono::milliseconds acquireTimeout{10000};
};

struct TakeoverResult {
    bool foundRunningCopy = false;   // the service name had another owner
    bool closedRunningCopy = false;  // ... and it answered Close
    bool ownsName = false;           // this connection now owns the service name
    // One line for the operator when something did not go as planned; empty otherwise.
    std::string problem;
};

// Makes this connection the station: when org.korvane.Station has an owner, calls its Close()
// (which returns once that copy has run its close sequence), then requests the name, taking it
// over from the closing copy or waiting in line for it for at most `acquireTimeout`. The name is
// never offered for replacement: a later copy takes over in the same way, through Close, and no
// other client can take it. When the name is not ours in
// time the request stays queued: the bus hands it over as soon as the holder lets go.
TakeoverResult takeOverStation(QDBusConnection& bus, const TakeoverOptions& options = {});

// For the station's main(), before the station starts: connects to the session bus and takes the
// station over. Without a session bus it says so on `err` and returns nothing: the station then
// runs without the host interface. Any problem of the takeover is reported on `err` as well.
std::optional<QDBusConnection> connectStationBus(std::ostream& err,
                                                 const TakeoverOptions& options = {});

}  // namespace korvane::platform::dbus
