// The one map from a command id to its handler: a click on a control, a key that stands for a
// control and a host's Command(id) all run the handler registered for that id.
#pragma once

#include <functional>
#include <map>
#include <vector>

namespace korvane::capture {
class CaptureSequence;
class ReviewSliders;
}  // namespace korvane::capture
namespace korvane::control {
class CameraModule;
class ExposureControl;
class PtzControl;
class StationCommands;
}  // namespace korvane::control

namespace korvane::app {

class CommandTable {
  public:
    using Handler = std::function<void()>;

    // Registers the handler of `id`. An id has one handler: a second registration is a
    // programming error and throws std::logic_error, so the first start (and every test that
    // builds the station) finds it.
    void add(int id, Handler handler);

    bool contains(int id) const { return handlers_.contains(id); }

    // Runs the handler of `id`; false when there is none.
    bool run(int id) const;

    // Every registered id, ascending.
    std::vector<int> ids() const;

  private:
    std::map<int, Handler> handlers_;
};

// What the station's handlers act on. A feature that brings its own ids adds its object here
// and its ids to addStationCommands, one line each.
struct StationParts {
    control::StationCommands& commands;
    control::CameraModule& module;
    std::function<void()> redraw;  // the whole window repainted at once
    control::ExposureControl& exposure;
    control::PtzControl& ptz;
    capture::CaptureSequence& capture;
    capture::ReviewSliders& review;      // the sliders and "Default" beside a still under review
    std::function<void()> framingGuide;  // the framing guide shown or hidden (app/face_keys.h)
    std::function<void()> centreFace;    // the face centred by the head
    std::function<void()> adjust;        // "&Adjust": the settings sheet behind its password
};

// The station's commands, one line per id.
void addStationCommands(CommandTable& table, const StationParts& parts);

}  // namespace korvane::app
