// The camera controls' buttons dressed and watched, the keys filtered, the sliders connected.
#include "app/camera_widgets.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QKeyEvent>
#include <QWidget>

#include "app/button_art.h"
#include "control/control_ids.h"

namespace korvane::app {

using control::CursorWindow;
using namespace control::ids;

CameraControlWidgets::CameraControlWidgets(QWidget& window,
                                           const std::function<QWidget*(int id)>& control,
                                           control::PtzControl& ptz, capture::ReviewSliders& review)
    : window_(window), ptz_(ptz), keys_(window, ptz), buttons_(ptz) {
    const std::pair<int, ButtonArt> pictures[] = {
        {kZoomIn, ButtonArt::ZoomIn},   {kZoomOut, ButtonArt::ZoomOut},
        {kTiltUp, ButtonArt::TiltUp},   {kTiltDown, ButtonArt::TiltDown},
        {kPanLeft, ButtonArt::PanLeft}, {kPanRight, ButtonArt::PanRight},
        {kIris, ButtonArt::Iris},       {kDarker, ButtonArt::Darker},
    };
    for (const auto& [id, art] : pictures) {
        dressButton(*static_cast<QAbstractButton*>(control(id)), art);
    }
    const std::pair<int, CursorWindow> watched[] = {
        {kZoomIn, CursorWindow::ZoomIn},   {kZoomOut, CursorWindow::ZoomOut},
        {kTiltUp, CursorWindow::TiltUp},   {kTiltDown, CursorWindow::TiltDown},
        {kPanLeft, CursorWindow::PanLeft}, {kPanRight, CursorWindow::PanRight},
        {kHome, CursorWindow::Home},
    };
    for (const auto& [id, which] : watched) {
        buttons_.watch(static_cast<QAbstractButton*>(control(id)), which);
    }
    // Every step the operator makes with a slider (a drag, a click on its track, a key) reaches
    // the review sliders with the slider's new position; a position set by the program does
    // not.
    auto* red = static_cast<QAbstractSlider*>(control(kRedSlider));
    auto* blue = static_cast<QAbstractSlider*>(control(kBlueSlider));
    QObject::connect(red, &QAbstractSlider::actionTriggered, &window,
                     [red, &review] { review.OnRedSlider(red->sliderPosition()); });
    QObject::connect(blue, &QAbstractSlider::actionTriggered, &window,
                     [blue, &review] { review.OnBlueSlider(blue->sliderPosition()); });
}

void CameraControlWidgets::windowKeyPress(const QKeyEvent& event) {
    if (PtzKeyFilter::reachesWindowItself(window_, event)) {
        ptz_.OnKeyDown();
    }
}

}  // namespace korvane::app
