// Parsing outside text into nlohmann-json values with clear messages, and the lookups on them.

#include "uvc/json_io.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace korvane::uvc {

namespace {

// Recordings and profiles nest four deep at most; far deeper text is no file of ours, and a
// limit keeps the values' recursive copies and writes shallow.
constexpr int kMaxDepth = 64;

// nlohmann's messages start with "[json.exception.<kind>.<id>] "; what follows is the reason.
std::string reason(const nlohmann::json::exception& e) {
    const std::string what = e.what();
    const std::size_t end = what.find("] ");
    return end == std::string::npos ? what : what.substr(end + 2);
}

}  // namespace

std::optional<Json> parseJson(std::string_view text, std::string& error) {
    bool tooDeep = false;
    const Json::parser_callback_t depthLimit = [&tooDeep](int depth, Json::parse_event_t event,
                                                          Json&) {
        if ((event == Json::parse_event_t::object_start ||
             event == Json::parse_event_t::array_start) &&
            depth >= kMaxDepth) {
            tooDeep = true;
            return false;  // the container is skipped, not kept
        }
        return !tooDeep;
    };
    try {
        Json value = Json::parse(text.begin(), text.end(), depthLimit);
        if (tooDeep) {
            error = "JSON error: nested more than " + std::to_string(kMaxDepth) + " deep";
            return std::nullopt;
        }
        return value;
    } catch (const nlohmann::json::parse_error& e) {
        error = "JSON error at byte " + std::to_string(e.byte) + ": " + reason(e);
    } catch (const nlohmann::json::exception& e) {
        error = "JSON error: " + reason(e);
    }
    return std::nullopt;
}

std::string dumpJson(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json jsonNumber(double value) {
    if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 1e15) {
        return static_cast<std::int64_t>(value);
    }
    return value;
}

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const std::string* textMember(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    return v != nullptr && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

std::optional<double> numberMember(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (v == nullptr || !v->is_number()) {
        return std::nullopt;
    }
    return v->get<double>();
}

bool flagMember(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    return v != nullptr && v->is_boolean() && v->get<bool>();
}

}  // namespace korvane::uvc
