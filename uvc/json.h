// A small JSON reader and writer for the bridge's recordings of cameras.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::uvc {

// One JSON value. Numbers are kept as double (every value a recording holds fits exactly).
class Json {
  public:
    enum class Type { Null, Bool, Number, String, Array, Object };

    Json() = default;
    static Json boolean(bool v);
    static Json number(double v);
    static Json string(std::string v);
    static Json array();
    static Json object();

    Type type() const { return type_; }
    bool isObject() const { return type_ == Type::Object; }
    bool isArray() const { return type_ == Type::Array; }
    bool isString() const { return type_ == Type::String; }
    bool isNumber() const { return type_ == Type::Number; }

    double asNumber() const { return number_; }
    const std::string& asString() const { return string_; }
    bool asBool() const { return bool_; }
    const std::vector<Json>& items() const { return items_; }
    // A member of an object, nullptr when absent or this is no object.
    const Json* find(std::string_view key) const;

    Json& push(Json v);                  // appends to an array
    Json& set(std::string key, Json v);  // sets a member of an object (in insertion order)

    std::string dump() const;

    // Parses a whole text; on failure returns nothing and says where in `error`.
    static std::optional<Json> parse(std::string_view text, std::string& error);

  private:
    Type type_ = Type::Null;
    bool bool_ = false;
    double number_ = 0;
    std::string string_;
    std::vector<Json> items_;        // array items, or object values
    std::vector<std::string> keys_;  // object keys, parallel to items_
};

std::string base64Encode(const std::vector<std::uint8_t>& bytes);
// Decodes standard base64 (padding optional); false on a character outside the alphabet.
bool base64Decode(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace korvane::uvc
