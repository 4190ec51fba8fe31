// Fuzz target for the settings file parser: any bytes parse without fault, and what the parser
// reads survives being written and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvane::platform;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const RegistryDocument doc = parseRegistryText(text);
    const RegistryDocument again = parseRegistryText(formatRegistryText(doc));
    if (again.values != doc.values || !again.damagedLines.empty()) {
        std::abort();
    }
    return 0;
}
