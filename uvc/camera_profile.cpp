// Camera profiles: reading, finding by USB id or card, and the head-to-control maps.

#include "uvc/camera_profile.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace korvane::uvc {

namespace {

std::optional<double> number(const Json& json, const char* key) {
    const Json* v = json.find(key);
    if (v == nullptr || !v->isNumber()) {
        return std::nullopt;
    }
    return v->asNumber();
}

std::string text(const Json& json, const char* key) {
    const Json* v = json.find(key);
    return v != nullptr && v->isString() ? v->asString() : std::string();
}

bool flag(const Json& json, const char* key) {
    const Json* v = json.find(key);
    return v != nullptr && v->asBool();
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

double interpolate(const std::vector<std::pair<double, double>>& points, double x, bool inverse) {
    auto key = [inverse](const std::pair<double, double>& p) {
        return inverse ? p.second : p.first;
    };
    auto val = [inverse](const std::pair<double, double>& p) {
        return inverse ? p.first : p.second;
    };
    const bool rising = key(points.back()) >= key(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double a = key(points[i - 1]);
        const double b = key(points[i]);
        const bool last = i + 1 == points.size();
        if ((rising ? x <= b : x >= b) || last) {
            if (a == b) {
                return val(points[i]);
            }
            const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
            return val(points[i - 1]) + t * (val(points[i]) - val(points[i - 1]));
        }
    }
    return val(points.front());
}

}  // namespace

std::optional<CameraProfile> parseProfile(const Json& json, std::string& error) {
    CameraProfile p;
    const Json* match = json.find("match");
    if (!json.isObject() || match == nullptr || !match->isObject()) {
        error = "no \"match\" object (\"usb\": \"vvvv:pppp\" or \"card\": \"name\")";
        return std::nullopt;
    }
    p.usb = text(*match, "usb");
    p.card = text(*match, "card");
    if (p.usb.empty() && p.card.empty()) {
        error = "\"match\" names neither a USB id nor a card";
        return std::nullopt;
    }
    p.panDegreesPerStep = number(json, "pan_degrees_per_step");
    p.tiltDegreesPerStep = number(json, "tilt_degrees_per_step");
    for (const auto& d : {p.panDegreesPerStep, p.tiltDegreesPerStep}) {
        if (d && !(*d > 0 && *d < 10)) {
            error = "degrees per step must lie between 0 and 10";
            return std::nullopt;
        }
    }
    p.panInverted = flag(json, "pan_inverted");
    p.tiltInverted = flag(json, "tilt_inverted");
    if (const Json* home = json.find("home"); home != nullptr && home->isObject()) {
        p.panHome = static_cast<std::int32_t>(number(*home, "pan").value_or(0));
        p.tiltHome = static_cast<std::int32_t>(number(*home, "tilt").value_or(0));
    }
    if (const Json* zoom = json.find("zoom"); zoom != nullptr) {
        for (const Json& point : zoom->items()) {
            if (!point.isArray() || point.items().size() != 2 || !point.items()[0].isNumber() ||
                !point.items()[1].isNumber()) {
                error = "\"zoom\" must list [head zoom, control value] pairs";
                return std::nullopt;
            }
            p.zoom.emplace_back(point.items()[0].asNumber(), point.items()[1].asNumber());
        }
        std::sort(p.zoom.begin(), p.zoom.end());
        if (p.zoom.size() == 1) {
            error = "\"zoom\" needs at least two points";
            return std::nullopt;
        }
    }
    return p;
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
        std::sort(files.begin(), files.end());
        for (const std::string& file : files) {
            std::string error;
            const auto json = Json::parse(readText(file), error);
            std::optional<CameraProfile> p;
            if (json) {
                p = parseProfile(*json, error);
            }
            if (!p) {
                warnings.push_back(file + ": " + error);
                continue;
            }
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
    const std::string base = "/sys/class/video4linux/" + name + "/device/../";
    std::string vendor = readText(base + "idVendor");
    std::string product = readText(base + "idProduct");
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
        match.set("usb", Json::string(p.usb));
    }
    if (!p.card.empty()) {
        match.set("card", Json::string(p.card));
    }
    out.set("match", std::move(match));
    if (p.panDegreesPerStep) {
        out.set("pan_degrees_per_step", Json::number(*p.panDegreesPerStep));
    }
    if (p.tiltDegreesPerStep) {
        out.set("tilt_degrees_per_step", Json::number(*p.tiltDegreesPerStep));
    }
    out.set("pan_inverted", Json::boolean(p.panInverted));
    out.set("tilt_inverted", Json::boolean(p.tiltInverted));
    Json home = Json::object();
    home.set("pan", Json::number(p.panHome));
    home.set("tilt", Json::number(p.tiltHome));
    out.set("home", std::move(home));
    if (!p.zoom.empty()) {
        Json zoom = Json::array();
        for (const auto& [head, control] : p.zoom) {
            Json point = Json::array();
            point.push(Json::number(head));
            point.push(Json::number(control));
            zoom.push(std::move(point));
        }
        out.set("zoom", std::move(zoom));
    }
    return out;
}

AxisMap::AxisMap(double low, double high, double minimum, double maximum)
    : low_(low), high_(high), minimum_(minimum), maximum_(maximum) {}

void AxisMap::setScale(double perStep, double home) {
    points_ = {{low_, home + perStep * low_}, {high_, home + perStep * high_}};
}

void AxisMap::setPoints(std::vector<std::pair<double, double>> points) {
    points_ = std::move(points);
}

double AxisMap::toControl(double head) const {
    head = std::clamp(head, low_, high_);
    if (points_.size() >= 2) {
        return interpolate(points_, head, false);
    }
    if (high_ == low_) {
        return minimum_;
    }
    return minimum_ + (head - low_) / (high_ - low_) * (maximum_ - minimum_);
}

double AxisMap::toHead(double control) const {
    if (points_.size() >= 2) {
        return std::clamp(interpolate(points_, control, true), low_, high_);
    }
    if (maximum_ == minimum_) {
        return low_;
    }
    return low_ + (control - minimum_) / (maximum_ - minimum_) * (high_ - low_);
}

}  // namespace korvane::uvc
