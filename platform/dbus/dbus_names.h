// Names of the station's host interface on the session bus.
#pragma once

namespace korvane::platform::dbus {

inline constexpr char kStationService[] = "org.korvane.Station";
inline constexpr char kStationPath[] = "/org/korvane/Station";
inline constexpr char kStationInterface[] = "org.korvane.Station";

inline constexpr char kHostPath[] = "/org/korvane/Host";
inline constexpr char kHostInterface[] = "org.korvane.Host";

// Error names the station answers with.
inline constexpr char kErrorUnknownCommand[] = "org.korvane.Station.Error.UnknownCommand";
inline constexpr char kErrorCommandRefused[] = "org.korvane.Station.Error.CommandRefused";
// Too many requests wait for the station already.
inline constexpr char kErrorBusy[] = "org.korvane.Station.Error.Busy";

}  // namespace korvane::platform::dbus
