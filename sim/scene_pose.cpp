// The pose options of the simulated scene and the module that puts a pose on every frame.
#include "sim/scene_pose.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace korvane::sim {

// Reads option text into the fields of a Pose and lays a held Pose over each frame's view.
// parsePoseOption() picks the field by option name, and number() checks each numeric value before
// it is stored, so a rejected value leaves the pose as it was. updateView() lets the head go
// first, because the exposure is multiplied onto what the head has put in the view and the larger
// of the two defocus values stays.
void PosedModule::updateView(View& view) {
    head_.updateView(view);
    view.pose = pose_;
    view.exposure *= pose_.exposure;
    view.defocus = std::max(view.defocus, pose_.defocus);
}

namespace {

// The copy gives strtod its terminating zero. The whole text must be consumed, so "12x" and an
// empty string fail. The finite test is needed because NaN passes both range comparisons. `out` is
// written on success alone.
bool number(std::string_view text, double low, double high, double& out) {
    const std::string s(text);
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || end != s.c_str() + s.size() || !std::isfinite(v) || v < low || v > high) {
        return false;
    }
    out = v;
    return true;
}

}  // namespace

bool parsePoseOption(std::string_view option, std::string_view value, Pose& pose,
                     std::string& error) {
    error.clear();
    const std::string name(option);
    // Returns false so that it can follow a failed number() after || and end the option in one
    // expression.
    auto bad = [&](const std::string& what) {
        error = name + " needs " + what + ", not '" + std::string(value) + "'";
        return false;
    };
    if (option == "--roll") {
        return number(value, -45, 45, pose.roll) || bad("degrees from -45 to 45");
    }
    if (option == "--yaw") {
        return number(value, -60, 60, pose.yaw) || bad("degrees from -60 to 60");
    }
    if (option == "--distance") {
        // The subject's distance as a share of the usual one: 2 is twice as far (half the size).
        double d = 1.0;
        if (!number(value, 0.25, 4.0, d)) {
            return bad("a share of the usual distance from 0.25 to 4");
        }
        // The lower limit of 0.25 keeps the divisor off zero; a distance of 4 gives scale 0.25.
        pose.scale = 1.0 / d;
        return true;
    }
    if (option == "--offset") {
        // Centimetres right (and down, after a comma).
        const auto comma = value.find(',');
        // y stays 0 without a comma. "10,-5" gives 0.1 and -0.05, while "10," fails on its empty
        // second part. Both parts are parsed before either is stored.
        double x = 0.0, y = 0.0;
        if (!number(value.substr(0, comma), -50, 50, x) ||
            (comma != std::string_view::npos && !number(value.substr(comma + 1), -50, 50, y))) {
            return bad("centimetres X[,Y], each from -50 to 50");
        }
        pose.offsetX = x / 100.0;
        pose.offsetY = y / 100.0;
        return true;
    }
    if (option == "--exposure") {
        // Stops: -2 is a quarter of the light, +2 four times.
        double stops = 0.0;
        if (!number(value, -6, 6, stops)) {
            return bad("stops from -6 to 6");
        }
        pose.exposure = std::exp2(stops);
        return true;
    }
    if (option == "--side-light") {
        return number(value, 0, 0.9, pose.sideLight) || bad("a share from 0 to 0.9");
    }
    if (option == "--defocus") {
        return number(value, 0, 20, pose.defocus) || bad("pixels from 0 to 20");
    }
    if (option == "--background") {
        if (value == "plain") {
            pose.clutter = false;
            pose.colouredBackdrop = false;
        } else if (value == "cluttered") {
            // Sets its own flag alone, so cluttered and coloured given one after the other
            // combine; plain clears both.
            pose.clutter = true;
        } else if (value == "coloured") {
            pose.colouredBackdrop = true;
        } else {
            return bad("plain, cluttered or coloured");
        }
        return true;
    }
    if (option == "--second-face") {
        pose.secondFace = true;
        return true;
    }
    if (option == "--eyes-closed") {
        pose.eyesClosed = true;
        return true;
    }
    if (option == "--mouth-open") {
        pose.mouthOpen = true;
        return true;
    }
    if (option == "--glasses") {
        pose.glasses = true;
        return true;
    }
    if (option == "--hair") {
        for (int i = 0; i < kHairColourCount; ++i) {
            if (value == kHairColours[i]) {
                // Stores the index into kHairColours, not the name.
                pose.hair = i;
                return true;
            }
        }
        return bad("black, dark-brown, brown, light-brown, blond, red or grey");
    }
    return false;
}

}  // namespace korvane::sim
