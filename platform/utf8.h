// UTF-8: encoding code points, converting UTF-16 text, checking bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvane::platform {

// Appends the UTF-8 form of `cp` (1 to 4 bytes). Values above U+10FFFF and surrogates have no
// UTF-8 form; the caller keeps them out.
void appendUtf8(std::string& out, char32_t cp);

// What a UTF-16 conversion makes of a surrogate without its partner.
enum class UnpairedSurrogate {
    Replace,  // U+FFFD in its place
    Refuse,   // no conversion
};

// UTF-16 text as UTF-8; nothing when `unpaired` is Refuse and the text holds an unpaired
// surrogate.
std::optional<std::string> utf16ToUtf8(std::u16string_view text, UnpairedSurrogate unpaired);

// Whether `bytes` are well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut short.
bool isValidUtf8(std::span<const std::uint8_t> bytes);

}  // namespace korvane::platform
