// The small shared helpers: UTF-8, little-endian integers, path joining.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "platform/path.h"
#include "platform/utf8.h"

namespace korvane::platform {
namespace {

// A view of the string's bytes, not a copy, so the string must outlive it. A temporary passed
// within one call expression lasts long enough. The size comes from the string, so NUL bytes
// count.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Utf8, EncodesEachLengthAtItsBoundaries) {
    struct Case {
        char32_t cp;
        std::string bytes;
    };
    // The values lie on both sides of each change of length: 0x7F takes one byte and 0x80 two,
    // 0x7FF two and 0x800 three, 0xFFFF three and 0x10000 four. The NUL is built with a count
    // because a plain literal would convert to an empty string.
    const Case cases[] = {
        {U'\0', std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xE9, "\xC3\xA9"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        // Starts with text already in it, to show that the encoder appends and leaves earlier
        // contents alone.
        std::string out = "x";
        appendUtf8(out, c.cp);
        EXPECT_EQ(out, "x" + c.bytes) << std::hex << static_cast<std::uint32_t>(c.cp);
        EXPECT_TRUE(isValidUtf8(bytesOf(c.bytes)));
    }
}

TEST(Utf8, JoinsSurrogatePairsAndTreatsUnpairedOnesAsAsked) {
    EXPECT_EQ(utf16ToUtf8(u"t\u00e9xt \U0001F600", UnpairedSurrogate::Refuse),
              "t\xC3\xA9xt \xF0\x9F\x98\x80");
    EXPECT_EQ(utf16ToUtf8(u"", UnpairedSurrogate::Refuse), "");
    struct Case {
        std::u16string text;
        std::string replaced;
    };
    // Two of the literals are split because a hex escape takes every hex digit that follows, and b
    // and c are hex digits. In the last case the first high surrogate has no partner and is
    // replaced, while the second joins the low one into U+1F600.
    const Case unpaired[] = {
        {std::u16string{u'a', 0xD83D}, "a\xEF\xBF\xBD"},  // high at the end
        {std::u16string{0xDE00, u'b'},
         "\xEF\xBF\xBD"
         "b"},  // low alone
        {std::u16string{0xD83D, u'c'},
         "\xEF\xBF\xBD"
         "c"},  // high before a non-low
        {std::u16string{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},  // then a pair
    };
    for (const Case& c : unpaired) {
        EXPECT_EQ(utf16ToUtf8(c.text, UnpairedSurrogate::Replace), c.replaced);
        // One unpaired surrogate voids the whole result, however good the rest of the text is.
        EXPECT_EQ(utf16ToUtf8(c.text, UnpairedSurrogate::Refuse), std::nullopt);
    }
}

TEST(Utf8, RefusesMalformedBytes) {
    const std::string bad[] = {
        "\x80",              // a continuation byte alone
        "\xC3",              // cut short at the end
        "\xE2\x82",          // cut short at the end
        "\xC3(",             // a continuation that is not one
        "\xC0\xAF",          // overlong '/'
        "\xE0\x80\xAF",      // overlong '/'
        "\xED\xA0\x80",      // a surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xF8\x88\x80\x80\x80",
        "\xFF",
    };
    for (const std::string& b : bad) {
        EXPECT_FALSE(isValidUtf8(bytesOf(b))) << testing::PrintToString(b);
        // The same bytes after good text, so that a check of the start alone would not pass.
        EXPECT_FALSE(isValidUtf8(bytesOf("ok " + b))) << testing::PrintToString(b);
    }
    EXPECT_TRUE(isValidUtf8(bytesOf("")));
    EXPECT_TRUE(isValidUtf8(bytesOf("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80")));
}

TEST(LittleEndian, ReadsAndWritesTheLowByteFirst) {
    // The 0xAA bytes on either side of the four show whether the store writes outside them.
    std::uint8_t b[6] = {0xAA, 0, 0, 0, 0, 0xAA};
    storeLe32(b + 1, 0xF1E2D3C4);
    EXPECT_EQ(std::vector<std::uint8_t>(b, b + 6),
              (std::vector<std::uint8_t>{0xAA, 0xC4, 0xD3, 0xE2, 0xF1, 0xAA}));
    // High bits set in every byte: no sign extension, no overflow of the top byte.
    EXPECT_EQ(loadLe32(b + 1), 0xF1E2D3C4u);
    // Reads C4 D3 from the stored bytes, low byte first.
    EXPECT_EQ(loadLe16(b + 1), 0xD3C4u);
    // Overwrites b[0] and b[1] only, so b[2] must keep the 0xD3 of the earlier store.
    storeLe16(b, 0xFE81);
    EXPECT_EQ(b[0], 0x81);
    EXPECT_EQ(b[1], 0xFE);
    EXPECT_EQ(b[2], 0xD3);  // untouched
    EXPECT_EQ(loadLe16(b), 0xFE81u);
}

TEST(Path, JoinsWithOneSlashAndFindsTheParent) {
    struct Case {
        const char* folder;
        const char* name;
        const char* joined;
    };
    // A folder's own trailing slash is not doubled, and an empty folder joins like the root.
    // Slashes inside the name are kept.
    const Case joins[] = {
        {"/srv/cam", "dev", "/srv/cam/dev"},
        {"/srv/cam/", "dev", "/srv/cam/dev"},
        {"/", "tmp", "/tmp"},
        {"", "tmp", "/tmp"},
        {"rel", "a/b.bmp", "rel/a/b.bmp"},
    };
    for (const Case& c : joins) {
        EXPECT_EQ(joinPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
    }
    // A file directly under the root has the root as its parent, and a bare name has the current
    // folder, so the result is never empty.
    EXPECT_EQ(parentFolder("/home/u/.config/Korvane/Korvane.reg"), "/home/u/.config/Korvane");
    EXPECT_EQ(parentFolder("/Korvane.reg"), "/");
    EXPECT_EQ(parentFolder("Korvane.reg"), ".");
    EXPECT_EQ(parentFolder("cfg/Korvane.reg"), "cfg");
}

}  // namespace
}  // namespace korvane::platform
