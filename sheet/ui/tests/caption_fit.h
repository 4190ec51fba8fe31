// Whether the captions of a window's controls show whole: each caption's text in the control's
// font, with the style's indicator, spacing and margins, against the width the control has.
#pragma once

#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

namespace korvane::sheet::ui {

// How many pixels of `w`'s caption are not drawn: above 0 its end is cut off, 0 or less it shows
// whole. Nothing for a widget that draws no caption.
inline std::optional<int> captionShortfall(const QWidget& w) {
    QStyle* style = w.style();
    const QFontMetrics fm(w.font());
    auto textWidth = [&](const QString& text) {
        return fm.size(Qt::TextShowMnemonic, text).width();
    };
    // Radio buttons and check boxes draw their text after the indicator, up to their right edge.
    auto afterIndicator = [&](const QAbstractButton& b, QStyle::SubElement contents) {
        QStyleOptionButton option;
        option.initFrom(&b);
        option.text = b.text();
        const QRect text = style->subElementRect(contents, &option, &b);
        return text.left() + textWidth(b.text()) - b.width();
    };
    if (const auto* radio = qobject_cast<const QRadioButton*>(&w)) {
        return afterIndicator(*radio, QStyle::SE_RadioButtonContents);
    }
    if (const auto* check = qobject_cast<const QCheckBox*>(&w)) {
        return afterIndicator(*check, QStyle::SE_CheckBoxContents);
    }
    if (const auto* button = qobject_cast<const QPushButton*>(&w)) {
        if (button->text().isEmpty()) {
            return std::nullopt;
        }
        // A push button centres its text inside its bevel.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.features = QStyleOptionButton::None;
        if (button->isDefault()) {
            option.features |= QStyleOptionButton::DefaultButton;
        }
        if (button->autoDefault()) {
            option.features |= QStyleOptionButton::AutoDefaultButton;
        }
        const QRect inside = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        return textWidth(button->text()) - inside.width();
    }
    if (const auto* label = qobject_cast<const QLabel*>(&w)) {
        if (label->text().isEmpty() || label->wordWrap()) {
            return std::nullopt;
        }
        int indent = label->indent();
        if (indent < 0) {
            indent = label->frameWidth() > 0 ? fm.horizontalAdvance(QLatin1Char('x')) / 2 : 0;
        }
        return textWidth(label->text()) + 2 * label->margin() + indent -
               label->contentsRect().width();
    }
    if (const auto* box = qobject_cast<const QGroupBox*>(&w)) {
        if (box->title().isEmpty()) {
            return std::nullopt;
        }
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.lineWidth = 1;
        option.midLineWidth = 0;
        option.textAlignment = box->alignment();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect title =
            style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        return title.right() + 1 - box->width();
    }
    return std::nullopt;
}

// The caption `w` draws: a button's or label's text, a group box's title.
inline QString drawnCaption(const QWidget& w) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(&w)) {
        return button->text();
    }
    if (const auto* label = qobject_cast<const QLabel*>(&w)) {
        return label->text();
    }
    if (const auto* box = qobject_cast<const QGroupBox*>(&w)) {
        return box->title();
    }
    return {};
}

// "caption: N px cut" for every control of `window` that would be shown and whose caption is not
// drawn whole.
inline std::vector<std::string> cutCaptions(const QWidget& window) {
    std::vector<std::string> cut;
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window)) {
            continue;
        }
        if (const std::optional<int> shortfall = captionShortfall(*w); shortfall > 0) {
            cut.push_back(drawnCaption(*w).toStdString() + ": " + std::to_string(*shortfall) +
                          " px cut");
        }
    }
    return cut;
}

}  // namespace korvane::sheet::ui
