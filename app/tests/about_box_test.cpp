// The About box: the template's texts, and the station's keys and mouse actions listed in full
// inside the box.
#include "app/about_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <set>
#include <string>

#include "app/dialog_template.h"
#include "testsupport/offscreen_qt.h"

namespace korvane::app {
namespace {

[[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(
    new testsupport::OffscreenQt<QApplication>("app_about_box_test"));

TEST(AboutBox, KeepsTheTemplatesTexts) {
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About  Korvane"));
    std::set<QString> texts;
    for (const QLabel* label : about.findChildren<QLabel*>()) {
        texts.insert(label->text());
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("Korvane")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Photo-identification camera station")));
    const auto* ok = about.findChild<QPushButton*>(QStringLiteral("1"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(about.width(), dialogUnitsToPixelsX(kAboutWidthDu));
}

TEST(AboutBox, ListsEveryKeyAndMouseActionInsideTheBox) {
    CAboutDlg about;
    const auto* keys = about.findChild<QLabel*>(QStringLiteral("keys"));
    ASSERT_NE(keys, nullptr);
    const QString text = keys->text();
    // What the operator works the station with: the keyboard's keys, the mouse's actions.
    for (const char* named : {"Arrow keys", "Keypad +", "\u2212", "Shift", "Ctrl", "Home",
                              "right-click", "double-click", "drag", ">G<", ">F<", ">F1<", "Alt+C",
                              "Save or Don't Save", "Alt+A", "password", "Escape", "mouse press"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(named))) << named;
    }
    for (const StationKey& key : stationKeys()) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(key.keys).toHtmlEscaped())) << key.keys;
        EXPECT_TRUE(text.contains(QString::fromUtf8(key.action).toHtmlEscaped())) << key.action;
    }
    // The list sits below the template's lines, whole, inside the box.
    EXPECT_GE(keys->y(), dialogUnitsToPixelsY(kAboutHeightDu));
    EXPECT_GE(keys->height(), keys->heightForWidth(keys->width()));
    EXPECT_LE(keys->geometry().right(), about.width());
    EXPECT_LE(keys->geometry().bottom(), about.height());
    EXPECT_EQ(about.minimumSize(), about.maximumSize());  // fixed, as the template's box
}

}  // namespace
}  // namespace korvane::app
