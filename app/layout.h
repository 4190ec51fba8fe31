// The main window's two layouts over a surface of controls addressed by id.
#pragma once

#include <optional>

#include "platform/geometry.h"
#include "settings/settings_store.h"

namespace korvane::app {

// The main window's controls as the layouts see them, by control id, in client pixels.
class ControlSurface {
  public:
    virtual ~ControlSurface() = default;
    // Sets the position (and the size, when given) and raises the control above its siblings.
    virtual void place(int id, int x, int y, std::optional<geometry::Size> size) = 0;
    // Sets position and size and repaints; stacking order and visibility stay.
    virtual void move(int id, int x, int y, geometry::Size size) = 0;
    virtual void setVisible(int id, bool visible) = 0;
    // The main window keeps its position, is shown, stays above other windows and takes this
    // outer size.
    virtual void setWindowOuterSize(geometry::Size size) = 0;
    // The whole window repaints.
    virtual void invalidate() = 0;
};

// Centres the crop rectangle in the live frame, or in the frame turned on its side when the
// picture is turned.
void UpdateCropOffsets(settings::SettingsRecord& record);

// The two arrangements of the main window's controls around the crop-sized preview.
void LayoutLawEnforcement(settings::SettingsRecord& record, ControlSurface& surface);
void LayoutStandard(settings::SettingsRecord& record, ControlSurface& surface);

// The arrangement `m_Interface` selects: Law Enforcement for 0, Standard otherwise.
void ApplyLayout(settings::SettingsRecord& record, ControlSurface& surface);

// The main window's outer size for a crop of `width` × `height`.
geometry::Size windowSizeForCrop(int width, int height);

}  // namespace korvane::app
