// A small JSON reader and writer: the recordings' values, strings with escapes, base64 frames.

#include "uvc/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace korvane::uvc {

// Builds a JSON value tree, writes it as compact text and reads it back, with base64 conversion
// alongside for binary data. An object keeps its keys and values in two parallel vectors, so
// lookups and writes go by index and members keep their order. Parsing is recursive descent over
// one shared position: each step moves it past what it consumed, and an empty optional carries a
// failure up to the top. There the first recorded reason and the position become the error text.
// Writing recurses through the same tree and escapes strings as it goes.
Json Json::boolean(bool v) {
    Json j;
    j.type_ = Type::Bool;
    j.bool_ = v;
    return j;
}
Json Json::number(double v) {
    Json j;
    j.type_ = Type::Number;
    j.number_ = v;
    return j;
}
Json Json::string(std::string v) {
    Json j;
    j.type_ = Type::String;
    j.string_ = std::move(v);
    return j;
}
Json Json::array() {
    Json j;
    j.type_ = Type::Array;
    return j;
}
Json Json::object() {
    Json j;
    j.type_ = Type::Object;
    return j;
}

// A linear scan, whose index into keys_ is also the index of the value in items_. The pointer
// refers into that vector, so adding members to this object can invalidate it.
const Json* Json::find(std::string_view key) const {
    if (type_ != Type::Object) {
        return nullptr;
    }
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] == key) {
            return &items_[i];
        }
    }
    return nullptr;
}

// Meant for arrays: it adds no key, so on an object keys_ and items_ would no longer line up. The
// returned reference holds until the next push can move the items.
Json& Json::push(Json v) {
    items_.push_back(std::move(v));
    return items_.back();
}

// Replacing a value keeps the member's place, so setting a, b and then a again leaves the order a,
// b with the newer a. The parser stores members through here too, so a repeated key in a text ends
// with its last value.
Json& Json::set(std::string key, Json v) {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] == key) {
            items_[i] = std::move(v);
            return items_[i];
        }
    }
    keys_.push_back(std::move(key));
    items_.push_back(std::move(v));
    return items_.back();
}

namespace {

void dumpString(const std::string& s, std::string& out) {
    out += '"';
    for (const char c : s) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters. The unsigned copy lets UTF-8 bytes go out unchanged, while a newline
        // becomes the escape u000a.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace

std::string Json::dump() const {
    std::string out;
    switch (type_) {
        case Type::Null:
            return "null";
        case Type::Bool:
            return bool_ ? "true" : "false";
        case Type::Number: {
            // Whole values print without a fraction or exponent: 3.0 gives 3. The bound keeps the
            // cast inside long long and within the range where a double holds each integer
            // exactly. Other values get 17 significant digits, enough to read back as the same
            // double, so 0.1 becomes 0.10000000000000001. JSON has no infinity or NaN, so those
            // are written as 0.
            if (std::isfinite(number_) && number_ == std::floor(number_) &&
                std::abs(number_) < 1e15) {
                return std::to_string(static_cast<long long>(number_));
            }
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.17g", std::isfinite(number_) ? number_ : 0.0);
            return buf;
        }
        case Type::String:
            dumpString(string_, out);
            return out;
        case Type::Array:
            out += '[';
            for (std::size_t i = 0; i < items_.size(); ++i) {
                if (i > 0) {
                    out += ',';
                }
                out += items_[i].dump();
            }
            out += ']';
            return out;
        case Type::Object:
            out += '{';
            for (std::size_t i = 0; i < items_.size(); ++i) {
                if (i > 0) {
                    out += ',';
                }
                dumpString(keys_[i], out);
                out += ':';
                out += items_[i].dump();
            }
            out += '}';
            return out;
    }
    return out;
}

namespace {

// Holds a view of the text, which must outlive the parser. One instance reads one text, since the
// position and the first failure reason are kept and not reset.
class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<Json> document(std::string& error) {
        auto v = value(0);
        skipSpace();
        // A valid value followed by anything but white space is refused, so "1 2" fails with the
        // position at the 2.
        if (v && pos_ != text_.size()) {
            fail("text after the value");
            v.reset();
        }
        if (!v) {
            error = "JSON error at byte " + std::to_string(pos_) + ": " + why_;
        }
        return v;
    }

  private:
    // Bounds the recursion, so hostile nesting cannot use up the stack. The outermost value has
    // depth 0: 65 brackets inside one another parse if the innermost pair is empty, but an item in
    // it would be at depth 65 and is refused.
    static constexpr int kMaxDepth = 64;

    void fail(const char* why) {
        // The first reason is the most specific one, so later calls leave it as it is.
        if (why_.empty()) {
            why_ = why;
        }
    }
    void skipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' ||
                                       text_[pos_] == '\r' || text_[pos_] == '\t')) {
            ++pos_;
        }
    }
    bool literal(std::string_view word) {
        // substr shortens itself at the end of the text, so a cut-off word compares unequal
        // without reading too far. What follows the word is left to the caller: "truex" matches
        // here and fails on the x afterwards.
        if (text_.substr(pos_, word.size()) == word) {
            pos_ += word.size();
            return true;
        }
        return false;
    }

    std::optional<Json> value(int depth) {
        if (depth > kMaxDepth) {
            fail("nested too deeply");
            return std::nullopt;
        }
        skipSpace();
        if (pos_ >= text_.size()) {
            fail("unexpected end");
            return std::nullopt;
        }
        const char c = text_[pos_];
        if (c == '{') {
            return object(depth);
        }
        if (c == '[') {
            return array(depth);
        }
        if (c == '"') {
            auto s = string();
            if (!s) {
                return std::nullopt;
            }
            return Json::string(std::move(*s));
        }
        if (literal("true")) {
            return Json::boolean(true);
        }
        if (literal("false")) {
            return Json::boolean(false);
        }
        if (literal("null")) {
            return Json();
        }
        // Whatever starts no other kind of value ends up here, so a stray character is reported by
        // the number reader.
        return numberValue();
    }

    // Collects every character a number could contain, then requires strtod to use them all. "1-2"
    // is collected whole, but strtod stops after the 1, so it is refused. An overflow such as
    // 1e999 turns into infinity and is refused as well.
    std::optional<Json> numberValue() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() &&
               std::string_view("+-0123456789.eE").find(text_[pos_]) != std::string_view::npos) {
            ++pos_;
        }
        if (pos_ == start) {
            fail("unexpected character");
            return std::nullopt;
        }
        // strtod needs a terminating zero, which a view into a larger text does not have.
        const std::string s(text_.substr(start, pos_ - start));
        char* end = nullptr;
        const double v = std::strtod(s.c_str(), &end);
        if (end != s.c_str() + s.size() || !std::isfinite(v)) {
            // Moves back so that the reported byte is where the number starts, not where it ends.
            pos_ = start;
            fail("bad number");
            return std::nullopt;
        }
        return Json::number(v);
    }

    // Code points take one to four bytes: the lead byte holds the top bits and each further byte
    // six more. U+00E9 becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
    static void appendUtf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool hex4(unsigned& out) {
        // Checked once for all four digits, so the loop can read without testing for the end.
        if (pos_ + 4 > text_.size()) {
            return false;
        }
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text_[pos_++];
            out <<= 4;
            if (h >= '0' && h <= '9') {
                out |= static_cast<unsigned>(h - '0');
            } else if (h >= 'a' && h <= 'f') {
                out |= static_cast<unsigned>(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
                out |= static_cast<unsigned>(h - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }

    // Reads keys as well as string values. The caller has already seen the opening quote, and on
    // success the position is just after the closing one.
    std::optional<std::string> string() {
        ++pos_;  // the opening quote
        std::string out;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') {
                return out;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                fail("control character in a string");
                return std::nullopt;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character leaves the loop and is reported as an unterminated
            // string.
            if (pos_ >= text_.size()) {
                break;
            }
            const char e = text_[pos_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    unsigned cp = 0;
                    if (!hex4(cp)) {
                        fail("bad \\u escape");
                        return std::nullopt;
                    }
                    if (cp >= 0xD800 && cp < 0xDC00 && text_.substr(pos_, 2) == "\\u") {
                        pos_ += 2;
                        unsigned low = 0;
                        if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                            fail("bad surrogate pair");
                            return std::nullopt;
                        }
                        // Each half carries ten bits. For D83D and DE00 that is 0x10000 + (0x3D <<
                        // 10) + 0x200 = 0x1F600.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default:
                    fail("bad escape");
                    return std::nullopt;
            }
        }
        fail("unterminated string");
        return std::nullopt;
    }

    std::optional<Json> array(int depth) {
        ++pos_;
        Json a = Json::array();
        skipSpace();
        // The empty array is handled before the loop, because the loop demands a value after the
        // bracket and after each comma. That is also why "[1,]" fails.
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            return a;
        }
        while (true) {
            auto v = value(depth + 1);
            if (!v) {
                return std::nullopt;
            }
            a.push(std::move(*v));
            skipSpace();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == ']') {
                ++pos_;
                return a;
            }
            fail("expected ',' or ']'");
            return std::nullopt;
        }
    }

    std::optional<Json> object(int depth) {
        ++pos_;
        Json o = Json::object();
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            return o;
        }
        while (true) {
            skipSpace();
            // A key is required at the start of each round, so a comma before the closing brace is
            // refused.
            if (pos_ >= text_.size() || text_[pos_] != '"') {
                fail("expected a key");
                return std::nullopt;
            }
            auto key = string();
            if (!key) {
                return std::nullopt;
            }
            skipSpace();
            if (pos_ >= text_.size() || text_[pos_] != ':') {
                fail("expected ':'");
                return std::nullopt;
            }
            ++pos_;
            auto v = value(depth + 1);
            if (!v) {
                return std::nullopt;
            }
            o.set(std::move(*key), std::move(*v));
            skipSpace();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == '}') {
                ++pos_;
                return o;
            }
            fail("expected ',' or '}'");
            return std::nullopt;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string why_;
};

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::optional<Json> Json::parse(std::string_view text, std::string& error) {
    return Parser(text).document(error);
}

std::string base64Encode(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    // Rounds up to whole groups of three bytes, four characters each: 4 bytes reserve 8
    // characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes remain; absent ones count as zero bits and are shown by padding. The single
    // byte 0x4D gives the indexes 19 and 16, hence "TQ==".
    if (i < bytes.size()) {
        const unsigned v = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Gathers six bits per character and emits a byte as soon as eight are there. "TQ==" collects 12
// bits, emits 0x4D and drops the four left over. Reading ends at the first '='. On a bad character
// `out` keeps the bytes decoded so far.
bool base64Decode(std::string_view text, std::vector<std::uint8_t>& out) {
    out.clear();
    out.reserve(text.size() / 4 * 3);
    unsigned acc = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=') {
            break;
        }
        int v = -1;
        if (c >= 'A' && c <= 'Z') {
            v = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            v = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            v = c - '0' + 52;
        } else if (c == '+') {
            v = 62;
        } else if (c == '/') {
            v = 63;
        } else {
            return false;
        }
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    return true;
}

}  // namespace korvane::uvc
