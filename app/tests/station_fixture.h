// The station's main window against the simulated camera in this process, on a virtual clock,
// with its settings in a temporary file.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_dialog.h"
#include "control/tests/module_fixture.h"
#include "platform/host_link.h"
#include "platform/notice.h"
#include "platform/registry_file.h"
#include "settings/settings_store.h"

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

class Station : public korvane::testing::LinkFixture {
  protected:
    void SetUp() override {
        LinkFixture::SetUp();
        device->setControlModule(&module);
        module.typeAnswers = {8};
        char pattern[] = "/tmp/korvane-station-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        key = std::make_unique<platform::FileRegistryKey>((dir / "Korvane.reg").string());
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
        std::filesystem::remove_all(dir);
    }

    void start() {
        ASSERT_EQ(dialog->OnInitDialog(), 0);
        log->clear();
        notice.entries.clear();
    }

    // Stores a DWORD value in the settings file, as an administrator would before a start.
    void storeDword(const char* name, std::uint32_t value) {
        ASSERT_TRUE(key->open());
        ASSERT_TRUE(key->write(name, platform::RegistryValue::dword(value)));
        ASSERT_TRUE(key->close());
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
    BoxNotice notice;
    platform::RecordingHostNotifier host;
    std::filesystem::path dir;
    std::unique_ptr<platform::FileRegistryKey> key;
    std::unique_ptr<StationServices> services;
    std::unique_ptr<CTRENSILDlg> dialog;
};

}  // namespace korvane::app::testing
