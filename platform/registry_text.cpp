// The registry export format: reading and writing the text of a .reg file.
#include "platform/registry_text.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "platform/little_endian.h"
#include "platform/utf8.h"

namespace korvane::platform {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = lowerAscii(c);
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// 1 to 8 hex digits and nothing else.
std::optional<std::uint32_t> parseHex32(std::string_view s) {
    if (s.empty() || s.size() > 8) {
        return std::nullopt;
    }
    std::uint32_t v = 0;
    for (char c : s) {
        const int d = hexDigit(c);
        if (d < 0) {
            return std::nullopt;
        }
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    return v;
}

// UTF-16LE (without its byte order mark) to UTF-8; unpaired surrogates become U+FFFD, an odd
// last byte is dropped.
std::string utf16leToUtf8(std::string_view bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = loadLe16(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 2 * i);
    }
    return *utf16ToUtf8(units, UnpairedSurrogate::Replace);
}

// Reads a quoted text starting at s[0] == '"'. \\ and \" are escapes; a backslash before any
// other character stays as it is, so a hand-typed C:\Pictures reads as written. On success
// `rest` is what follows the closing quote.
std::optional<std::string> parseQuoted(std::string_view s, std::string_view& rest) {
    if (s.empty() || s.front() != '"') {
        return std::nullopt;
    }
    std::string out;
    std::size_t i = 1;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            rest = s.substr(i + 1);
            return out;
        }
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
            out.push_back(s[i + 1]);
            i += 2;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return std::nullopt;  // no closing quote
}

// A comma-separated list of 1- or 2-digit hex bytes; blanks around the bytes and one trailing
// comma are allowed. An empty list is zero bytes.
std::optional<std::vector<std::uint8_t>> parseByteList(std::string_view s) {
    std::vector<std::uint8_t> bytes;
    s = trim(s);
    if (s.empty()) {
        return bytes;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = s.find(',', start);
        const std::string_view token = trim(s.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        const bool last = comma == std::string_view::npos;
        if (token.empty()) {
            // Only a single trailing comma leaves an empty last item.
            if (!last || bytes.empty()) {
                return std::nullopt;
            }
            return bytes;
        }
        if (token.size() > 2) {
            return std::nullopt;
        }
        const auto v = parseHex32(token);
        if (!v) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(*v));
        if (last) {
            return bytes;
        }
        start = comma + 1;
    }
}

// The data part of a value line (after '='). Nothing when it is damaged; a value of type
// kNone with `erase` set for "-".
struct ParsedData {
    RegistryValue value;
    bool erase = false;
};

std::optional<ParsedData> parseData(std::string_view data) {
    data = trim(data);
    if (data == "-") {
        return ParsedData{{}, true};
    }
    if (!data.empty() && data.front() == '"') {
        std::string_view rest;
        auto text = parseQuoted(data, rest);
        if (!text || !trim(rest).empty()) {
            return std::nullopt;
        }
        return ParsedData{RegistryValue::text(*text), false};
    }
    if (startsWithIgnoringCase(data, "dword:")) {
        const auto v = parseHex32(trim(data.substr(6)));
        if (!v) {
            return std::nullopt;
        }
        return ParsedData{RegistryValue::dword(*v), false};
    }
    std::uint32_t type = regtype::kBinary;
    std::string_view list;
    if (startsWithIgnoringCase(data, "hex:")) {
        list = data.substr(4);
    } else if (startsWithIgnoringCase(data, "hex(")) {
        const std::size_t close = data.find(')');
        if (close == std::string_view::npos || close + 1 >= data.size() || data[close + 1] != ':') {
            return std::nullopt;
        }
        const auto t = parseHex32(data.substr(4, close - 4));
        if (!t) {
            return std::nullopt;
        }
        type = *t;
        list = data.substr(close + 2);
    } else {
        return std::nullopt;
    }
    auto bytes = parseByteList(list);
    if (!bytes) {
        return std::nullopt;
    }
    return ParsedData{RegistryValue{type, std::move(*bytes)}, false};
}

bool isHexData(std::string_view data) {
    data = trim(data);
    return startsWithIgnoringCase(data, "hex:") || startsWithIgnoringCase(data, "hex(");
}

// A line that can only start something new, never continue a byte list.
bool startsEntry(std::string_view trimmed) {
    return trimmed.empty() || trimmed.front() == '"' || trimmed.front() == '@' ||
           trimmed.front() == '[' || trimmed.front() == ';';
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        // CR LF ends a line, and so does a run of CRs before the LF: a line kept verbatim in
        // another section is written back with one line end, and must read back the same.
        while (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

void appendQuoted(std::string& out, std::string_view s) {
    out.push_back('"');
    for (char c : s) {
        if (c == '\\' || c == '"') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back('"');
}

// Text that can stand between quotes: one terminating NUL, no other NUL, no line break, UTF-8.
bool isPlainText(const std::vector<std::uint8_t>& data) {
    if (data.empty() || data.back() != 0) {
        return false;
    }
    const std::span<const std::uint8_t> body(data.data(), data.size() - 1);
    for (std::uint8_t c : body) {
        if (c == 0 || c == '\n' || c == '\r') {
            return false;
        }
    }
    return isValidUtf8(body);
}

void appendHexList(std::string& out, const std::vector<std::uint8_t>& data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::size_t lineStart = out.rfind('\n');
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    for (std::size_t i = 0; i < data.size(); ++i) {
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 0xF]);
        if (i + 1 < data.size()) {
            out.push_back(',');
            // Wrap as regedit does, so that lines stay readable in an editor.
            if (out.size() - lineStart > 76) {
                out += "\\\n  ";
                lineStart = out.size() - 2;
            }
        }
    }
}

void appendValue(std::string& out, const std::string& name, const RegistryValue& v) {
    if (name.empty()) {
        out.push_back('@');
    } else {
        appendQuoted(out, name);
    }
    out.push_back('=');
    if (v.type == regtype::kSz && isPlainText(v.data)) {
        appendQuoted(
            out, std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1));
    } else if (v.type == regtype::kDword && v.data.size() == 4) {
        static constexpr char kDigits[] = "0123456789abcdef";
        out += "dword:";
        for (int i = 3; i >= 0; --i) {
            out.push_back(kDigits[v.data[static_cast<std::size_t>(i)] >> 4]);
            out.push_back(kDigits[v.data[static_cast<std::size_t>(i)] & 0xF]);
        }
    } else {
        if (v.type == regtype::kBinary) {
            out += "hex:";
        } else {
            static constexpr char kDigits[] = "0123456789abcdef";
            std::string t;
            std::uint32_t type = v.type;
            do {
                t.insert(t.begin(), kDigits[type & 0xF]);
                type >>= 4;
            } while (type != 0);
            out += "hex(" + t + "):";
        }
        appendHexList(out, v.data);
    }
    out.push_back('\n');
}

}  // namespace

static std::string foldedName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        c = lowerAscii(c);
    }
    return folded;
}

bool RegistryDocument::isDamaged(std::string_view name) const {
    const std::string folded = foldedName(name);
    return damagedNames.contains(folded) && !index.contains(folded);
}

const RegistryValue* RegistryDocument::find(std::string_view name) const {
    const auto it = index.find(foldedName(name));
    return it == index.end() ? nullptr : &values[it->second].second;
}

void RegistryDocument::set(std::string_view name, RegistryValue value) {
    const auto [it, added] = index.try_emplace(foldedName(name), values.size());
    if (added) {
        values.emplace_back(std::string(name), std::move(value));
    } else {
        values[it->second].second = std::move(value);
    }
}

bool RegistryDocument::erase(std::string_view name) {
    const auto it = index.find(foldedName(name));
    if (it == index.end()) {
        return false;
    }
    const std::size_t at = it->second;
    index.erase(it);
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(at));
    for (auto& entry : index) {
        if (entry.second > at) {
            --entry.second;
        }
    }
    return true;
}

RegistryDocument parseRegistryText(std::string_view text, std::string_view keyPath) {
    std::string converted;
    if (text.size() >= 2 && static_cast<std::uint8_t>(text[0]) == 0xFF &&
        static_cast<std::uint8_t>(text[1]) == 0xFE) {
        converted = utf16leToUtf8(text.substr(2));
        text = converted;
    } else if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }

    RegistryDocument doc;
    enum class Where { Outside, Key, Other } where = Where::Outside;
    std::string* other = nullptr;
    std::vector<bool> removed;  // values[i] was removed by a later "-" line
    const std::vector<std::string_view> lines = splitLines(text);
    // Room for a value every 16 bytes, more than a settings file holds, so the index rarely
    // grows while it is filled.
    doc.index.reserve(text.size() / 16);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = trim(lines[i]);
        if (!line.empty() && line.front() == '[' && line.back() == ']') {
            const std::string_view section = trim(line.substr(1, line.size() - 2));
            if (equalsIgnoringCase(section, keyPath)) {
                where = Where::Key;
            } else {
                where = Where::Other;
                doc.otherSections.emplace_back(lines[i]);
                other = &doc.otherSections.back();
            }
            continue;
        }
        if (where == Where::Other) {
            other->push_back('\n');
            other->append(lines[i]);
            continue;
        }
        if (where == Where::Outside || line.empty() || line.front() == ';') {
            continue;
        }

        const std::size_t first = i;
        auto damaged = [&] { doc.damagedLines.push_back(first + 1); };

        std::string name;
        std::string_view rest;
        if (line.front() == '@') {
            rest = line.substr(1);
        } else {
            auto quoted = parseQuoted(line, rest);
            if (!quoted) {
                damaged();
                continue;
            }
            name = std::move(*quoted);
        }
        rest = trim(rest);
        if (rest.empty() || rest.front() != '=') {
            damaged();
            continue;
        }
        rest.remove_prefix(1);

        // A byte list ending in a backslash continues on the next line. Only lines that can be
        // part of a byte list are taken; a line that starts another entry never is, so a
        // broken continuation damages this value alone.
        std::string joined;
        bool broken = false;
        if (isHexData(rest) && !rest.empty() && rest.back() == '\\') {
            joined.assign(rest.substr(0, rest.size() - 1));
            while (true) {
                if (i + 1 >= lines.size() || startsEntry(trim(lines[i + 1]))) {
                    broken = true;
                    break;
                }
                ++i;
                const std::string_view next = trim(lines[i]);
                if (next.back() == '\\') {
                    joined.append(next.substr(0, next.size() - 1));
                } else {
                    joined.append(next);
                    break;
                }
            }
            rest = joined;
        }
        const auto data = broken ? std::nullopt : parseData(rest);
        if (!data) {
            damaged();
            doc.damagedNames.insert(foldedName(name));
            continue;
        }
        if (!doc.damagedNames.empty()) {
            doc.damagedNames.erase(foldedName(name));
        }
        if (data->erase) {
            // Marked here and dropped once at the end, so that a file of many removals stays
            // linear to read.
            if (const auto it = doc.index.find(foldedName(name)); it != doc.index.end()) {
                removed[it->second] = true;
                doc.index.erase(it);
            }
        } else {
            doc.set(name, data->value);
            removed.resize(doc.values.size(), false);
        }
    }
    if (std::find(removed.begin(), removed.end(), true) != removed.end()) {
        std::vector<std::pair<std::string, RegistryValue>> kept;
        kept.reserve(doc.values.size());
        doc.index.clear();
        for (std::size_t v = 0; v < doc.values.size(); ++v) {
            if (!removed[v]) {
                doc.index.emplace(foldedName(doc.values[v].first), kept.size());
                kept.push_back(std::move(doc.values[v]));
            }
        }
        doc.values = std::move(kept);
    }
    for (std::string& section : doc.otherSections) {
        while (!section.empty() && (section.back() == '\n' || isBlank(section.back()))) {
            section.pop_back();
        }
    }
    return doc;
}

std::string formatRegistryText(const RegistryDocument& document, std::string_view keyPath) {
    std::string out;
    out.append(kHeader);
    out += "\n\n[";
    out.append(keyPath);
    out += "]\n";
    for (const auto& [name, value] : document.values) {
        appendValue(out, name, value);
    }
    for (const std::string& section : document.otherSections) {
        out.push_back('\n');
        out += section;
        out.push_back('\n');
    }
    out.push_back('\n');
    return out;
}

}  // namespace korvane::platform
