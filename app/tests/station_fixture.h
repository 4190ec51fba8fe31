// The station's main window against the simulated camera in this process, on a virtual clock,
// with its settings in a temporary file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_dialog.h"
#include "control/tests/module_fixture.h"
#include "platform/host_link.h"
#include "platform/notice.h"
#include "platform/registry_file.h"
#include "preview/display_window.h"
#include "settings/settings_store.h"
#include "testsupport/temp_dir.h"

namespace korvane::app::testing {

// Records every notice; `whileBoxUp`, when set, runs while a message box is up (before it is
// closed), as a host's request or the operator's input can arrive then.
class BoxNotice final : public platform::Notice {
  public:
    using Entry = platform::RecordingNotice::Entry;

    void messageBox(const std::string& text, const std::string& caption) override {
        entries.push_back({Entry::Kind::MessageBox, text, caption, 0, 0});
        if (whileBoxUp) {
            whileBoxUp(text);
        }
    }
    void beep(unsigned hz, unsigned ms) override {
        entries.push_back({Entry::Kind::Beep, {}, {}, hz, ms});
    }

    std::vector<Entry> entries;
    std::function<void(const std::string& text)> whileBoxUp;
};

// The station's main window, not yet started, on a scripted head that answers the type query
// with 8. A test that wants another notice names it; one that wants another camera makes it and
// then the window with makeDialog().
template <class NoticeT>
class StationWith : public korvane::testing::LinkFixture {
  protected:
    void SetUp() override {
        LinkFixture::SetUp();
        device->setControlModule(&module);
        module.typeAnswers = {8};
        makeDialog();
    }

    // The services and the main window on the camera of the moment (a window made before is
    // closed first); every window a test makes keeps its settings in the same file.
    void makeDialog() {
        dialog.reset();
        if (!temp) {
            temp = std::make_unique<testsupport::TempDir>("korvane-station");
            dir = temp->path();
            key = std::make_unique<platform::FileRegistryKey>(temp->file("Korvane.reg"));
        }
        services = std::make_unique<StationServices>(
            StationServices{clock,
                            notice,
                            *key,
                            host,
                            settings::PlatformDefaults::forPicturesFolder(dir.string()),
                            {1920, 1080}});
        dialog = std::make_unique<CTRENSILDlg>(*services);
    }

    void TearDown() override {
        dialog.reset();
        LinkFixture::TearDown();
        temp.reset();
    }

    void start() {
        ASSERT_EQ(dialog->OnInitDialog(), 0);
        log->clear();
        notice.entries.clear();
    }

    // The display window, once a preview tick has made it; nullptr before.
    preview::CDisplayWindow* displayWindow() const {
        return dialog->findChild<preview::CDisplayWindow*>(
            QString::fromLatin1(preview::CDisplayWindow::kWindowName));
    }

    // The live picture as the station shows it after its start: the first preview tick makes the
    // display window and its buffers, the second reads a frame and repaints. Returns the window.
    preview::CDisplayWindow* showLivePicture() {
        dialog->previewLoop().PreviewTick();
        dialog->previewLoop().PreviewTick();
        return displayWindow();
    }

    // Stores a DWORD value in the settings file, as an administrator would before a start.
    void storeDword(const char* name, std::uint32_t value) {
        ASSERT_TRUE(key->open());
        ASSERT_TRUE(key->write(name, platform::RegistryValue::dword(value)));
        ASSERT_TRUE(key->close());
    }

    // Stores a text value in the settings file.
    void storeText(const char* name, std::string_view text) {
        ASSERT_TRUE(key->open());
        ASSERT_TRUE(key->write(name, platform::RegistryValue::text(text)));
        ASSERT_TRUE(key->close());
    }

    // A value as the settings file holds it now; nothing when absent.
    std::optional<platform::RegistryValue> stored(const char* name) {
        if (!key->open()) {
            return std::nullopt;
        }
        auto value = key->read(name);
        key->close();
        return value;
    }

    // The module commands the device received, in order.
    std::vector<std::int64_t> commands() const {
        std::vector<std::int64_t> out;
        for (const auto& e : log->entries()) {
            if (e.op == "write" && e.reg == 7u) {
                out.push_back(e.value.value_or(-1));
            }
        }
        return out;
    }

    std::string settingsText() const {
        std::ifstream in(dir / "Korvane.reg");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    control::testing::ScriptedModule module;
    NoticeT notice;
    platform::RecordingHostNotifier host;
    std::unique_ptr<testsupport::TempDir> temp;
    std::filesystem::path dir;
    std::unique_ptr<platform::FileRegistryKey> key;
    std::unique_ptr<StationServices> services;
    std::unique_ptr<CTRENSILDlg> dialog;
};

using Station = StationWith<BoxNotice>;

}  // namespace korvane::app::testing
