// A registry key in a temporary file for the settings tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry_file.h"
#include "platform/tests/registry_value_print.h"
#include "settings/settings_store.h"

namespace korvane::settings::testing {

// A settings file in a fresh temporary folder, and the inputs the store needs.
class StoreFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so the pattern must be a writable string;
        // afterwards it holds the name of the folder that was made.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "korvane-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // SetUp makes only dir_. The Korvane folder and the file are just named here, so a test
        // starts without a settings file.
        file_ = dir_ / "Korvane" / "Korvane.reg";
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::filesystem::remove_all(dir_, ec);
    }

    // A missing file gives an empty string, because a stream that did not open yields no
    // characters.
    std::string fileText() const {
        std::ifstream in(file_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void putFile(const std::string& text) const {
        std::filesystem::create_directories(file_.parent_path());
        std::ofstream(file_, std::ios::binary) << text;
    }
    // Replaces the line of value `name` in the file with `line` (or appends it).
    void replaceLine(const std::string& name, const std::string& line) const {
        std::string text = fileText();
        const std::string start = "\"" + name + "\"=";
        // The newline before the quoted name ties the match to the start of a line.
        const std::size_t at = text.find("\n" + start);
        if (at == std::string::npos) {
            text += line + "\n";
        } else {
            const std::size_t end = text.find('\n', at + 1);
            // The line's own newline stays: with the match at 10 and the next newline at 25, the
            // 14 characters from 11 on are replaced. Without a final newline, end is npos and
            // replace stops at the end of the text.
            text.replace(at + 1, end - at - 1, line);
        }
        putFile(text);
    }

    bool load(SettingsRecord& record, LoadListener* listener = nullptr) const {
        platform::FileRegistryKey key(file_.string());
        return LoadSettings(key, record, screen_, defaults_, listener);
    }
    bool save(SettingsRecord& record, WindowPosition at = {}) const {
        platform::FileRegistryKey key(file_.string());
        return SaveSettings(key, record, at);
    }
    std::optional<platform::RegistryValue> stored(const std::string& name) const {
        platform::FileRegistryKey key(file_.string());
        key.open();
        return key.read(name);
    }

    std::filesystem::path dir_;
    std::filesystem::path file_;
    ScreenSize screen_{1920, 1080};
    PlatformDefaults defaults_ = PlatformDefaults::forPicturesFolder("/home/op/Pictures");
};

}  // namespace korvane::settings::testing
