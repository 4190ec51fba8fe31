// The command table and the station's commands in it.
#include "app/command_table.h"

#include <stdexcept>
#include <string>

#include "capture/capture_sequence.h"
#include "capture/review_sliders.h"
#include "control/camera_module.h"
#include "control/control_ids.h"
#include "control/exposure_control.h"
#include "control/ptz_control.h"
#include "control/station_commands.h"

namespace korvane::app {

// Keeps one handler per command id and fills the table with the station's commands.
// addStationCommands() binds ids to calls on the objects in StationParts, or to the functions it
// carries; run() later looks up an id and calls its handler directly, returning when the handler
// does. The handlers refer to the station's objects without owning them, so those objects must
// outlive the use of the table.
void CommandTable::add(int id, Handler handler) {
    // emplace() leaves an existing entry untouched and reports false, so the first handler
    // survives the exception.
    if (!handlers_.emplace(id, std::move(handler)).second) {
        throw std::logic_error("command id " + std::to_string(id) + " has a handler already");
    }
}

// True means that a handler was found and has returned; it says nothing of whether the command
// succeeded.
bool CommandTable::run(int id) const {
    const auto it = handlers_.find(id);
    if (it == handlers_.end()) {
        return false;
    }
    it->second();
    return true;
}

std::vector<int> CommandTable::ids() const {
    std::vector<int> out;
    out.reserve(handlers_.size());
    // The map is ordered by key, so the ids come out ascending without sorting.
    for (const auto& entry : handlers_) {
        out.push_back(entry.first);
    }
    return out;
}

void addStationCommands(CommandTable& table, const StationParts& parts) {
    using namespace control::ids;
    // These references name the objects themselves, so the lambdas that capture them stay valid
    // after `parts` is gone.
    control::StationCommands& c = parts.commands;
    control::CameraModule& m = parts.module;
    capture::CaptureSequence& s = parts.capture;
    capture::ReviewSliders& r = parts.review;
    control::ExposureControl& e = parts.exposure;
    control::PtzControl& p = parts.ptz;
    // Ids bound to this are known but do nothing: run() returns true for them, where an
    // unregistered id gives false.
    const auto nothing = [] {};

    table.add(kCmdWhiteBalanceOnce, [&c] { c.WhiteBalanceOnce(); });
    table.add(kCmdCommand8, [&c] { c.Command8(); });
    table.add(kCmdReadA, [&c] { c.ReadParameterA(); });
    table.add(kCmdAutofocusOn, [&c] { c.AutoFocusOn(); });
    table.add(kCmdAutofocusOff, [&c] { c.AutoFocusOff(); });
    table.add(kCmdNothing1015, nothing);
    table.add(kCmdNothing1016, nothing);
    table.add(kCmdNothing1017, nothing);
    table.add(kCmdFlashOn, [&c] { c.FlashOn(); });
    table.add(kCmdFlashOff, [&c] { c.FlashOff(); });
    // The function is copied into the table. It must hold a target by the time the id is run,
    // since calling an empty std::function throws.
    table.add(kCmdRedraw, parts.redraw);
    table.add(kCmdReadyQuery, [&c] { c.ReadyQuery(); });
    table.add(kCmdIrisBrighter, [&e] { e.OnCommandIrisBrighter(); });
    table.add(kCmdIrisDarker, [&e] { e.OnCommandIrisDarker(); });
    table.add(kCmdSetRedGain, [&c] { c.SetRedGain(); });
    table.add(kCmdReadRedGain, [&c] { c.ReadRedGain(); });
    table.add(kCmdNothing1054, nothing);
    table.add(kPreset1, [&m] { m.OnZoomPreset1(); });
    table.add(kPreset2, [&m] { m.OnZoomPreset2(); });
    table.add(kPreset3, [&m] { m.OnZoomPreset3(); });
    // A motion that a held key or button runs stops before the still is taken: the review that
    // follows ignores the key's release, and the head would run on to its limit.
    table.add(kCapture, [&s, &p] {
        // While the sequence is busy the head is left alone; OnCapture() is called in both cases.
        if (!s.busy()) {
            p.StopMotion();
        }
        s.OnCapture();
    });
    table.add(kSave, [&s] { s.OnSave(); });
    table.add(kDontSave, [&s] { s.OnDontSave(); });
    // Both radio buttons share a handler, which is not told which of them was clicked.
    table.add(kPreviewNo, [&s] { s.OnPreviewCapture(); });
    table.add(kPreviewYes, [&s] { s.OnPreviewCapture(); });
    table.add(kIris, [&e] { e.OnIris(); });
    table.add(kDarker, [&e] { e.OnDarker(); });
    table.add(kFlashOff, [&e] { e.OnFlashOff(); });
    table.add(kFlashOn, [&e] { e.OnFlashOn(); });
    table.add(kColorDefault, [&r] { r.OnColorDefault(); });
    table.add(kHome, [&p] { p.Go_Home(); });
    table.add(kCmdFramingGuide, parts.framingGuide);
    table.add(kCmdCentreFace, parts.centreFace);
    table.add(kAdjust, parts.adjust);
}

}  // namespace korvane::app
