// Camera profiles: reading, finding by USB id or card, and the head-to-control maps.

#include "uvc/camera_profile.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace korvane::uvc {

namespace {

// Reads camera profiles from JSON, picks the one that fits a camera, writes a measured one back
// and converts between head units and control values. findProfile passes the text of a candidate
// file through parseJson and parseProfile and stops at the first match. An AxisMap begins as a
// plain spread over two ranges and follows its points once setScale or setPoints has filled them,
// with interpolate serving both directions. A path that cannot be opened reads as empty text, not
// as a separate failure.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Takes the first segment whose far end reaches x and blends along it. Points (0, 100) and (10,
// 300) with x = 5 give t = 0.5 and so 200; with inverse set, x = 200 gives 5. The list must not be
// empty, which the callers ensure by asking for two points.
double interpolate(const std::vector<std::pair<double, double>>& points, double x, bool inverse) {
    auto key = [inverse](const std::pair<double, double>& p) {
        return inverse ? p.second : p.first;
    };
    auto val = [inverse](const std::pair<double, double>& p) {
        return inverse ? p.first : p.second;
    };
    // Control values fall as the head rises on an inverted axis, so a search by control must be
    // able to run downwards too.
    const bool rising = key(points.back()) >= key(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double a = key(points[i - 1]);
        const double b = key(points[i]);
        const bool last = i + 1 == points.size();
        if ((rising ? x <= b : x >= b) || last) {
            // Two points with the same key would make the division below one by zero.
            if (a == b) {
                return val(points[i]);
            }
            // The clamp holds an x beyond either end at that end's value.
            const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
            return val(points[i - 1]) + t * (val(points[i]) - val(points[i - 1]));
        }
    }
    return val(points.front());
}

}  // namespace

std::optional<CameraProfile> parseProfile(const Json& json, std::string& error) try {
    CameraProfile p;
    const Json* match = member(json, "match");
    if (match == nullptr || !match->is_object()) {
        error = "no \"match\" object (\"usb\": \"vvvv:pppp\" or \"card\": \"name\")";
        return std::nullopt;
    }
    const std::string* usb = textMember(*match, "usb");
    const std::string* card = textMember(*match, "card");
    p.usb = usb != nullptr ? *usb : std::string();
    p.card = card != nullptr ? *card : std::string();
    if (p.usb.empty() && p.card.empty()) {
        error = "\"match\" names neither a USB id nor a card";
        return std::nullopt;
    }
    p.panDegreesPerStep = numberMember(json, "pan_degrees_per_step");
    p.tiltDegreesPerStep = numberMember(json, "tilt_degrees_per_step");
    for (const auto& d : {p.panDegreesPerStep, p.tiltDegreesPerStep}) {
        // Put as a negated range test so that a NaN is refused as well.
        if (d && !(*d > 0 && *d < 10)) {
            error = "degrees per step must lie between 0 and 10";
            return std::nullopt;
        }
    }
    p.panInverted = flagMember(json, "pan_inverted");
    p.tiltInverted = flagMember(json, "tilt_inverted");
    if (const Json* home = member(json, "home"); home != nullptr && home->is_object()) {
        for (auto [key, out] : {std::pair{"pan", &p.panHome}, std::pair{"tilt", &p.tiltHome}}) {
            const double v = numberMember(*home, key).value_or(0);
            // Checked before the cast, since converting a double that does not fit an int32 is
            // undefined. A missing pan or tilt counts as 0, and a fraction is cut towards zero.
            if (!(v >= INT32_MIN && v <= INT32_MAX)) {
                error = std::string("\"home\" ") + key + " lies outside a control's range";
                return std::nullopt;
            }
            *out = static_cast<std::int32_t>(v);
        }
    }
    if (const Json* zoom = member(json, "zoom"); zoom != nullptr) {
        if (!zoom->is_array()) {
            error = "\"zoom\" must list [head zoom, control value] pairs";
            return std::nullopt;
        }
        for (const Json& point : *zoom) {
            if (!point.is_array() || point.size() != 2 || !point[0].is_number() ||
                !point[1].is_number()) {
                error = "\"zoom\" must list [head zoom, control value] pairs";
                return std::nullopt;
            }
            p.zoom.emplace_back(point[0].get<double>(), point[1].get<double>());
        }
        // Pairs sort by head zoom first, which gives interpolate its rising order whatever order
        // the file uses. An empty list passes and leaves the zoom spread over its range.
        std::sort(p.zoom.begin(), p.zoom.end());
        if (p.zoom.size() == 1) {
            error = "\"zoom\" needs at least two points";
            return std::nullopt;
        }
    }
    return p;
} catch (const nlohmann::json::exception& e) {
    error = std::string("the profile is malformed: ") + e.what();
    return std::nullopt;
}

std::optional<CameraProfile> findProfile(const std::vector<std::string>& folders,
                                         const std::string& usb, const std::string& card,
                                         std::vector<std::string>& warnings) {
    for (const std::string& folder : folders) {
        std::vector<std::string> files;
        if (DIR* dir = ::opendir(folder.c_str()); dir != nullptr) {
            while (const dirent* e = ::readdir(dir)) {
                const std::string name = e->d_name;
                if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) {
                    files.push_back(folder + "/" + name);
                }
            }
            ::closedir(dir);
        }
        // readdir promises no order, so sorting makes the same file win each time when several
        // match.
        std::sort(files.begin(), files.end());
        for (const std::string& file : files) {
            std::string error;
            const auto json = parseJson(readText(file), error);
            std::optional<CameraProfile> p;
            if (json) {
                p = parseProfile(*json, error);
            }
            if (!p) {
                warnings.push_back(file + ": " + error);
                continue;
            }
            // Either id is enough. The tests for empty keep a profile without a USB id from
            // matching a camera whose own id is "".
            if ((!p->usb.empty() && p->usb == usb) || (!p->card.empty() && p->card == card)) {
                p->file = file;
                return p;
            }
        }
    }
    return std::nullopt;
}

std::vector<std::string> profileFolders() {
    std::vector<std::string> out;
    // A relative XDG_CONFIG_HOME is passed over and HOME is tried instead.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
        out.push_back(std::string(config) + "/Korvane/cameras");
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        out.push_back(std::string(home) + "/.config/Korvane/cameras");
    }
    out.push_back("/usr/share/korvane/cameras");
    return out;
}

std::string usbIdOf(const std::string& node) {
    const std::size_t slash = node.rfind('/');
    const std::string name = slash == std::string::npos ? node : node.substr(slash + 1);
    // The device link leads to the USB interface; the id files belong to the USB device, one
    // directory above it. The kernel follows the link before it applies the "..".
    const std::string base = "/sys/class/video4linux/" + name + "/device/../";
    std::string vendor = readText(base + "idVendor");
    std::string product = readText(base + "idProduct");
    // sysfs ends its values with a newline, which would otherwise land in the middle of the id.
    auto trim = [](std::string& s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) {
            s.pop_back();
        }
    };
    trim(vendor);
    trim(product);
    return vendor.empty() || product.empty() ? std::string() : vendor + ":" + product;
}

CameraProfile measuredProfile(double fieldOfViewDegrees, bool panInverted, bool tiltInverted,
                              const std::string& usb, const std::string& card) {
    CameraProfile p;
    p.usb = usb;
    p.card = card;
    // Degrees per pixel divided by steps per pixel leaves degrees per step: 70 degrees gives 70 /
    // 640 / 1.4285, about 0.0766.
    const double perStep = fieldOfViewDegrees / 640.0 / kStepsPerPixelAtWidest;
    p.panDegreesPerStep = perStep;
    p.tiltDegreesPerStep = perStep;
    p.panInverted = panInverted;
    p.tiltInverted = tiltInverted;
    return p;
}

Json profileJson(const CameraProfile& p) {
    Json out = Json::object();
    Json match = Json::object();
    if (!p.usb.empty()) {
        match["usb"] = p.usb;
    }
    if (!p.card.empty()) {
        match["card"] = p.card;
    }
    out["match"] = std::move(match);
    if (p.panDegreesPerStep) {
        out["pan_degrees_per_step"] = jsonNumber(*p.panDegreesPerStep);
    }
    if (p.tiltDegreesPerStep) {
        out["tilt_degrees_per_step"] = jsonNumber(*p.tiltDegreesPerStep);
    }
    out["pan_inverted"] = p.panInverted;
    out["tilt_inverted"] = p.tiltInverted;
    out["home"] = Json::object({{"pan", p.panHome}, {"tilt", p.tiltHome}});
    if (!p.zoom.empty()) {
        Json zoom = Json::array();
        for (const auto& [head, control] : p.zoom) {
            zoom.push_back(Json::array({jsonNumber(head), jsonNumber(control)}));
        }
        out["zoom"] = std::move(zoom);
    }
    return out;
}

AxisMap::AxisMap(double low, double high, double minimum, double maximum)
    : low_(low), high_(high), minimum_(minimum), maximum_(maximum) {}

// Two end points are enough for a straight line. A negative perStep makes the control fall as the
// head rises, which interpolate handles in both directions.
void AxisMap::setScale(double perStep, double home) {
    points_ = {{low_, home + perStep * low_}, {high_, home + perStep * high_}};
}

void AxisMap::setPoints(std::vector<std::pair<double, double>> points) {
    points_ = std::move(points);
}

double AxisMap::toControl(double head) const {
    // Clamped first, so a head position outside its range gives the control value of the nearest
    // end.
    head = std::clamp(head, low_, high_);
    if (points_.size() >= 2) {
        return interpolate(points_, head, false);
    }
    // A head range of no width would divide by zero below.
    if (high_ == low_) {
        return minimum_;
    }
    return minimum_ + (head - low_) / (high_ - low_) * (maximum_ - minimum_);
}

double AxisMap::toHead(double control) const {
    if (points_.size() >= 2) {
        // The points may reach beyond the head's range, so the result is held inside it.
        return std::clamp(interpolate(points_, control, true), low_, high_);
    }
    if (maximum_ == minimum_) {
        return low_;
    }
    return low_ + (control - minimum_) / (maximum_ - minimum_) * (high_ - low_);
}

}  // namespace korvane::uvc
