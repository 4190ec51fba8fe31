// The scene's content: a backdrop with a height chart, and the subject in front of it, drawn
// or given as a picture.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/scene.h"
#include "sim/scene_shapes.h"

namespace korvane::sim::scene {

struct Palette {
    Rgb skin, hair, iris, jacket, tie, lips;
};

class SubjectPicture;

// What the scene is made of for one seed, sensor and subject picture: the backdrop with its
// height chart, and the subject (drawn, or the user's picture in its place).
struct SceneSource {
    SceneSource();
    ~SceneSource();
    SceneSource(const SceneSource&) = delete;
    SceneSource& operator=(const SceneSource&) = delete;

    // Whether the source is made for `view`'s seed, sensor, subject picture and pose.
    bool matches(const View& view) const;
    // Makes the source for `view`'s seed, sensor, subject picture and pose.
    void reset(const View& view);
    // Paints the scene into the canvas's window.
    void draw(Canvas& c) const;

    std::uint32_t seed = 0;
    int sensorHeight = 0;
    std::shared_ptr<const Picture> subject;
    Pose pose;
    Palette palette{};
    std::unique_ptr<Lattice> texture;
    std::unique_ptr<SubjectPicture> picture;
};

}  // namespace korvane::sim::scene
