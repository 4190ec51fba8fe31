// The pictures of the zoom, pan/tilt and brightness buttons, drawn for any size.
#pragma once

#include <QIcon>
#include <QString>

class QAbstractButton;

namespace korvane::app {

// The pictures of the zoom, pan/tilt and brightness buttons.
enum class ButtonArt { ZoomIn, ZoomOut, TiltUp, TiltDown, PanLeft, PanRight, Iris, Darker };

// The picture as an icon drawn for each size and pixel ratio it is asked for, so that it stays
// sharp on any screen.
QIcon buttonArt(ButtonArt art);

// The name screen readers and tests know the button by ("ZOOMIN", "Tilt Up", ...).
QString buttonArtName(ButtonArt art);

// Gives `button` its picture in place of a caption, its accessible name and a tooltip that tells
// how to use it.
void dressButton(QAbstractButton& button, ButtonArt art);

}  // namespace korvane::app
