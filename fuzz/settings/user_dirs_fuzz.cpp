// Fuzz target for the reader of the user's user-dirs.dirs: any text gives either nothing or an
// absolute folder without a trailing separator, and reading it through the file (with its size
// limit) gives the same folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/registry_file.h"
#include "settings/user_folders.h"

namespace {

const std::string& configFolder() {
    static const std::string folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "korvane-fuzz-dirs-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        return pattern;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvane::settings;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string home = "/home/op";
    const std::string found = picturesFolderIn(text, home);
    if (!found.empty() && (found.front() != '/' || (found.size() > 1 && found.back() == '/'))) {
        std::abort();
    }
    const std::string file = configFolder() + "/user-dirs.dirs";
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) {
        std::abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, out) != size) {
        std::abort();
    }
    std::fclose(out);
    const std::string folder = picturesFolder(home, configFolder());
    const bool fits = size <= korvane::platform::FileRegistryKey::kMaxFileSize;
    if (folder != (fits && !found.empty() ? found : home + "/Pictures")) {
        std::abort();
    }
    return 0;
}
