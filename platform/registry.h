// A registry key of typed values: where the station keeps its settings, written as a whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::platform {

// Value types, numbered as the Windows registry numbers them. Any other number is carried as it
// is: the key stores the type and the bytes and never interprets types it does not know.
namespace regtype {
inline constexpr std::uint32_t kNone = 0;
inline constexpr std::uint32_t kSz = 1;        // text
inline constexpr std::uint32_t kExpandSz = 2;  // text with %VARIABLES%
inline constexpr std::uint32_t kBinary = 3;    // raw bytes
inline constexpr std::uint32_t kDword = 4;     // 32-bit little-endian integer
inline constexpr std::uint32_t kMultiSz = 7;   // list of texts
inline constexpr std::uint32_t kQword = 11;    // 64-bit little-endian integer
}  // namespace regtype

// One named value of a key: its type and its data bytes.
//
// Text (kSz) is kept as UTF-8 bytes followed by one terminating NUL, whatever the platform
// stores underneath; a Windows implementation converts to and from the UTF-16 of the real
// registry at the seam. Everything else is the bytes as stored (a kDword is 4 bytes,
// little-endian, when it is well formed - but the key keeps whatever size it is given).
struct RegistryValue {
    std::uint32_t type = regtype::kBinary;
    std::vector<std::uint8_t> data;

    static RegistryValue dword(std::uint32_t v) {
        return {regtype::kDword,
                {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                 static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)}};
    }
    // `text` followed by its terminating NUL.
    static RegistryValue text(std::string_view text) {
        RegistryValue v{regtype::kSz, std::vector<std::uint8_t>(text.begin(), text.end())};
        v.data.push_back(0);
        return v;
    }

    friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

// One registry key with typed values (on Windows a key below HKEY_CURRENT_USER). Value names
// compare without regard to ASCII letter case, as the registry compares them.
//
// Changes may be held until close(); the key is written as a whole there, so a reader never sees
// half of a set of changes.
class RegistryKey {
  public:
    virtual ~RegistryKey() = default;

    // Opens the key, creating it when it does not exist. False when it can be neither opened nor
    // created (lastError() says why); the key then stays closed.
    virtual bool open() = 0;
    virtual bool isOpen() const = 0;

    // The value of that name, or nothing when the key is closed or has no such value.
    virtual std::optional<RegistryValue> read(std::string_view name) const = 0;
    // Sets the value, replacing one of the same name. False when the key is closed or the name
    // cannot be stored.
    virtual bool write(std::string_view name, const RegistryValue& value) = 0;
    // Deletes the value; false when there was none (or the key is closed).
    virtual bool remove(std::string_view name) = 0;
    // The names of all values, in the key's own order.
    virtual std::vector<std::string> valueNames() const = 0;
    // Whether the key holds something under `name` that could not be read as a value at all (a
    // damaged line of a settings file), so that read() finds nothing there.
    virtual bool isDamaged(std::string_view /*name*/) const { return false; }

    // Makes every change lasting and closes the key. False when the changes could not be kept
    // (lastError() says why); the key is closed either way. Closing a closed key does nothing.
    virtual bool close() = 0;

    // A sentence describing the last failure, empty when there was none.
    virtual std::string lastError() const = 0;
};

}  // namespace korvane::platform
