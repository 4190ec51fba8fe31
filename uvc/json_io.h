// The bridge's JSON files (recordings of cameras, camera profiles) read and written with
// nlohmann-json: outside text parsed without exceptions escaping, and the members' lookups the
// readers share. Headers that only name `Json` need no more than this; code that builds or reads
// values includes <nlohmann/json.hpp> as well.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace korvane::uvc {

// One JSON value. Objects keep their members in the order they were set, so that a file is
// written in the order its writer built it.
using Json = nlohmann::ordered_json;

// Parses a whole text read from outside; on failure returns nothing and says what and where in
// `error` ("JSON error at byte N: ..."). Nesting deeper than a recording or profile ever goes is
// refused.
std::optional<Json> parseJson(std::string_view text, std::string& error);

// The value as one line of compact JSON. Text that is not UTF-8 (a camera's name as its
// firmware reports it) is written with U+FFFD in place of the bytes that are not.
std::string dumpJson(const Json& value);

// A number as a file holds it: a whole value as an integer, any other as the shortest decimal
// that reads back as the same double.
Json jsonNumber(double value);

// A member of an object; nullptr when absent or `object` is no object.
const Json* member(const Json& object, std::string_view key);
// A member's text; nullptr when absent or not a string.
const std::string* textMember(const Json& object, std::string_view key);
// A member's number; nothing when absent or not a number.
std::optional<double> numberMember(const Json& object, std::string_view key);
// A member's truth: true only when it is present and `true`.
bool flagMember(const Json& object, std::string_view key);

}  // namespace korvane::uvc
