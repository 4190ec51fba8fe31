// Base64 for the frames a recording holds as text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::uvc {

std::string base64Encode(const std::vector<std::uint8_t>& bytes);
// Decodes standard base64 (padding optional); false on a character outside the alphabet.
bool base64Decode(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace korvane::uvc
