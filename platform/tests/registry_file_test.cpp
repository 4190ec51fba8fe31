// The registry export file: value lines, the file's text read and written, the key in its file.
#include "platform/registry_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/tests/registry_value_print.h"
#include "testsupport/temp_dir.h"

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

std::string header() {
    return "Windows Registry Editor Version 5.00\n\n";
}
// The key's own section line, spelled as the writer spells it, so that exact comparisons with
// written files hold.
std::string section() {
    return "[HKEY_CURRENT_USER\\Software\\Korvane]\n";
}

// Walks the values in order and compares names exactly, letter case included. It does not go
// through the document's own find, so the parsing tests do not depend on its index of names.
std::optional<RegistryValue> find(const RegistryDocument& doc, std::string_view name) {
    for (const auto& [n, v] : doc.values) {
        if (n == name) {
            return v;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// One value line in the key's section, and what it reads as.

struct LineCase {
    const char* label;
    std::string line;
    // The name after its escapes are resolved, as a caller would look it up; it is empty for the
    // unnamed value.
    std::string name;
    std::optional<RegistryValue> expected;  // nothing: skipped as damaged or absent
};

// Takes the bytes as they are, for values that dword() and text() cannot make, such as a dword
// with only two bytes.
RegistryValue typed(std::uint32_t type, Bytes data) {
    return RegistryValue{type, std::move(data)};
}

// Some near pairs mark the limits. A dword takes up to eight hex digits, so 1F reads as 31 and
// nine digits are refused. A trailing comma is allowed in a byte list, an empty byte in the middle
// is not. A backslash before an ordinary letter stays as typed, but in "C:\" it escapes the
// closing quote and the text never ends. The type in brackets is hexadecimal.
std::vector<LineCase> lineCases() {
    return {
        {"dword", "\"A\"=dword:0000000a", "A", RegistryValue::dword(10)},
        {"negative dword", "\"A\"=dword:fffffffb", "A", RegistryValue::dword(0xFFFFFFFB)},
        {"short upper-case dword", "\"A\"=DWORD:1F", "A", RegistryValue::dword(0x1F)},
        {"nine-digit dword", "\"A\"=dword:123456789", "A", std::nullopt},
        {"non-hex dword", "\"A\"=dword:12g4", "A", std::nullopt},
        {"empty dword", "\"A\"=dword:", "A", std::nullopt},
        {"text with escapes", R"("A"="C:\\Korvane.JPG")", "A",
         RegistryValue::text("C:\\Korvane.JPG")},
        {"text with quotes", R"("A"="say \"hi\"")", "A", RegistryValue::text("say \"hi\"")},
        {"hand-typed backslash", R"("A"="C:\Pictures")", "A", RegistryValue::text("C:\\Pictures")},
        {"empty text", R"("A"="")", "A", RegistryValue::text("")},
        {"utf-8 text", "\"A\"=\"Bilder/Ausweis\xC3\xA4\"", "A",
         RegistryValue::text("Bilder/Ausweis\xC3\xA4")},
        {"unterminated text", R"("A"="C:\")", "A", std::nullopt},
        {"junk after text", R"("A"="x" y)", "A", std::nullopt},
        {"binary", "\"A\"=hex:01,02,ff", "A", typed(regtype::kBinary, {1, 2, 0xFF})},
        {"two-byte dword", "\"A\"=hex(4):0a,00", "A", typed(regtype::kDword, {0x0A, 0})},
        {"qword", "\"A\"=hex(b):01,00,00,00,00,00,00,00", "A",
         typed(regtype::kQword, {1, 0, 0, 0, 0, 0, 0, 0})},
        {"empty binary", "\"A\"=hex:", "A", typed(regtype::kBinary, {})},
        {"one-digit bytes, trailing comma", "\"A\"=hex: 1, 2,", "A",
         typed(regtype::kBinary, {1, 2})},
        {"empty byte", "\"A\"=hex:01,,02", "A", std::nullopt},
        {"three-digit byte", "\"A\"=hex:100", "A", std::nullopt},
        {"bad type", "\"A\"=hex(zz):01", "A", std::nullopt},
        {"type without colon", "\"A\"=hex(4)0a", "A", std::nullopt},
        {"deletion", "\"A\"=-", "A", std::nullopt},
        {"unknown form", "\"A\"=qword:1", "A", std::nullopt},
        {"unquoted name", "A=dword:1", "A", std::nullopt},
        {"no equals sign", "\"A\" dword:1", "A", std::nullopt},
        {"blanks around equals", "  \"A\" = dword:2 ", "A", RegistryValue::dword(2)},
        {"quoted name", R"("Say \"x\" \\"=dword:3)", "Say \"x\" \\", RegistryValue::dword(3)},
        {"unnamed value", "@=\"default\"", "", RegistryValue::text("default")},
    };
}

class ValueLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ValueLine, ReadsAsExpected) {
    const LineCase& c = GetParam();
    // The line sits between two good values, which must be read whatever it is.
    const std::string text = header() + section() + "\"Before\"=dword:00000001\n" + c.line +
                             "\n\"After\"=dword:00000002\n";
    // A refused line shows as an absent value, which equals the empty `expected`. The two
    // neighbours prove that the reader picked up again at the very next line.
    const RegistryDocument doc = parseRegistryText(text);
    EXPECT_EQ(find(doc, c.name), c.expected);
    EXPECT_EQ(find(doc, "Before"), RegistryValue::dword(1));
    EXPECT_EQ(find(doc, "After"), RegistryValue::dword(2));
}

// Test names may hold only letters, digits and underscores, so "utf-8 text" becomes utf_8_text.
// Labels must stay distinct after this change, or two tests would share a name.
INSTANTIATE_TEST_SUITE_P(Lines, ValueLine, ::testing::ValuesIn(lineCases()), [](const auto& info) {
    std::string n;
    for (char ch : std::string(info.param.label)) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold.
        n.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
    }
    return n;
});

// ---------------------------------------------------------------------------------------------

TEST(RegistryText, ByteListsContinueOverLinesAsRegeditWritesThem) {
    // A backslash at the end of a byte-list line carries the list on to the next, and the blanks
    // that start the next line are dropped. The three lines make one value of seven bytes, and the
    // value after them is read on its own.
    const std::string text = header() + section() +
                             "\"Long\"=hex(3):00,01,02,03,\\\n"
                             "  04,05,\\\n"
                             "  06\n"
                             "\"Next\"=dword:00000007\n";
    const RegistryDocument doc = parseRegistryText(text);
    EXPECT_EQ(find(doc, "Long"), typed(3, {0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(find(doc, "Next"), RegistryValue::dword(7));
    EXPECT_TRUE(doc.damagedLines.empty());
}

TEST(RegistryText, ABrokenContinuationDamagesOnlyItsOwnValue) {
    // The byte list promises a continuation, but the next line is another value: that value
    // must not be swallowed. A text ending in a backslash never continues.
    const std::string text = header() + section() +
                             "\"Cut\"=hex:01,02,\\\n"
                             "\"B\"=dword:00000002\n"
                             "\"Path\"=\"C:\\\\\"\n"
                             "\"C\"=dword:00000003\n"
                             "\"End\"=hex:01,\\\n";
    const RegistryDocument doc = parseRegistryText(text);
    EXPECT_FALSE(find(doc, "Cut"));
    EXPECT_FALSE(find(doc, "End"));
    EXPECT_EQ(find(doc, "B"), RegistryValue::dword(2));
    EXPECT_EQ(find(doc, "Path"), RegistryValue::text("C:\\"));
    EXPECT_EQ(find(doc, "C"), RegistryValue::dword(3));
    EXPECT_EQ(doc.damagedLines, (std::vector<std::size_t>{4, 8}));
}

TEST(RegistryText, DamagedLinesAreSkippedAndTheRestKeptInOrder) {
    const std::string text = header() + section() +
                             "\"A\"=dword:00000001\n"
                             "garbage line\n"
                             "\"B\"=dword:zz\n"
                             "; a comment\n"
                             "\n"
                             "\"C\"=\"three\"\n"
                             "[broken section\n"
                             "\"D\"=dword:00000004\n";
    const RegistryDocument doc = parseRegistryText(text);
    ASSERT_EQ(doc.values.size(), 3u);
    EXPECT_EQ(doc.values[0].first, "A");
    EXPECT_EQ(doc.values[1].first, "C");
    EXPECT_EQ(doc.values[2].first, "D");
    EXPECT_EQ(doc.damagedLines, (std::vector<std::size_t>{5, 6, 10}));
}

TEST(RegistryText, LaterDefinitionsHoldAndDeletionRemoves) {
    const std::string text = header() + section() +
                             "\"A\"=dword:00000001\n"
                             "\"B\"=dword:00000001\n"
                             "\"a\"=dword:00000009\n"  // names compare without letter case
                             "\"B\"=dword:bag\n"       // a damaged redefinition keeps the first
                             "\"C\"=dword:00000001\n"
                             "\"C\"=-\n";
    const RegistryDocument doc = parseRegistryText(text);
    ASSERT_EQ(doc.values.size(), 2u);
    // The later "a" changes the value where it stands, so the first spelling and the first
    // position stay. C is gone because its last line deletes it.
    EXPECT_EQ(doc.values[0], (std::pair<std::string, RegistryValue>{"A", RegistryValue::dword(9)}));
    EXPECT_EQ(doc.values[1], (std::pair<std::string, RegistryValue>{"B", RegistryValue::dword(1)}));
}

// Removals and redefinitions keep every later name findable at its own value.
TEST(RegistryText, TheIndexOfNamesFollowsRemovalsAndAdditions) {
    // Removing B and then A moves C and D to the front, and the new B goes to the end with 5. An
    // index that kept the old positions would now point at the wrong entries.
    const std::string text = header() + section() +
                             "\"A\"=dword:00000001\n"
                             "\"B\"=dword:00000002\n"
                             "\"C\"=dword:00000003\n"
                             "\"D\"=dword:00000004\n"
                             "\"b\"=-\n"
                             "\"A\"=-\n"
                             "\"B\"=dword:00000005\n"  // back, now last
                             "\"X\"=-\n";              // never there
    RegistryDocument doc = parseRegistryText(text);
    ASSERT_EQ(doc.values.size(), 3u);
    EXPECT_EQ(doc.values[0].first, "C");
    EXPECT_EQ(doc.values[1].first, "D");
    EXPECT_EQ(doc.values[2].first, "B");
    for (const auto& [name, value] :
         std::vector<std::pair<const char*, std::uint32_t>>{{"c", 3}, {"D", 4}, {"b", 5}}) {
        // Looked up in another letter case for two of the three, through the index and not by a
        // walk over the values.
        ASSERT_NE(doc.find(name), nullptr) << name;
        EXPECT_EQ(*doc.find(name), RegistryValue::dword(value)) << name;
    }
    EXPECT_EQ(doc.find("A"), nullptr);
    // Erasing the first entry shifts D and B down by one, which the index has to follow. The
    // second call finds nothing and says so.
    EXPECT_TRUE(doc.erase("C"));
    EXPECT_FALSE(doc.erase("C"));
    // Replaces D in place and keeps its spelling, while E is new and goes to the end, giving D, B,
    // E.
    doc.set("d", RegistryValue::dword(8));
    doc.set("E", RegistryValue::dword(9));
    ASSERT_EQ(doc.values.size(), 3u);
    EXPECT_EQ(doc.values[0], (std::pair<std::string, RegistryValue>{"D", RegistryValue::dword(8)}));
    EXPECT_EQ(*doc.find("b"), RegistryValue::dword(5));
    EXPECT_EQ(*doc.find("e"), RegistryValue::dword(9));
}

TEST(RegistryText, OtherSectionsAreKeptVerbatimAndValuesOutsideSectionsIgnored) {
    const std::string other =
        "[HKEY_CURRENT_USER\\Software\\Other]\n\"X\"=dword:00000001\nanything at all";
    // The stray value comes before any section and belongs to no key, so it is dropped. The key's
    // section line is in another letter case and must still be recognised.
    const std::string text = header() + "\"Stray\"=dword:00000005\n\n" + other +
                             "\n\n\n[hkey_current_user\\software\\KORVANE]\n"
                             "\"A\"=dword:00000001\n";
    const RegistryDocument doc = parseRegistryText(text);
    ASSERT_EQ(doc.values.size(), 1u);
    EXPECT_EQ(doc.values[0].first, "A");
    ASSERT_EQ(doc.otherSections.size(), 1u);
    // The section is kept with its unparsable line, but without the blank lines that followed it.
    // Otherwise each write and read could add more blank lines.
    EXPECT_EQ(doc.otherSections[0], other);

    const std::string written = formatRegistryText(doc);
    EXPECT_NE(written.find(other), std::string::npos);
    const RegistryDocument again = parseRegistryText(written);
    // What was written must read back the same, so that repeated saves neither lose nor change
    // sections belonging to others.
    EXPECT_EQ(again.values, doc.values);
    EXPECT_EQ(again.otherSections, doc.otherSections);
}

// Extra carriage returns before a line's end: the line reads as if it had one, so a header
// ending in them starts its section, and what is written back reads back the same.
TEST(RegistryText, ARunOfCarriageReturnsEndsALineAsOneDoes) {
    // The doubled carriage return stands after the key's section line, straight after another
    // section. If that line were not recognised, the key's values would be taken into the other
    // section.
    const std::string text =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Other]\r\n\"O\"=dword:00000001\r\n"
        "[HKEY_CURRENT_USER\\Software\\Korvane]\r\r\n"
        "\"A\"=dword:00000002\r\r\r\n\"B\"=\"b\"\r\n";
    const RegistryDocument doc = parseRegistryText(text);
    EXPECT_TRUE(doc.damagedLines.empty());
    EXPECT_EQ(find(doc, "A"), RegistryValue::dword(2));
    EXPECT_EQ(find(doc, "B"), RegistryValue::text("b"));
    // Holds the other section alone, which shows that the key's section line did end it.
    ASSERT_EQ(doc.otherSections.size(), 1u);
    const RegistryDocument again = parseRegistryText(formatRegistryText(doc));
    EXPECT_EQ(again.values, doc.values);
    EXPECT_EQ(again.otherSections, doc.otherSections);
    EXPECT_TRUE(again.damagedLines.empty());
}

TEST(RegistryText, ReadsCrlfByteOrderMarksAndUtf16Files) {
    // Both files continue a byte list across a CRLF line end, so the backslash has to be
    // recognised although a carriage return follows it.
    const std::string crlf =
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Korvane]\r\n"
        "\"A\"=hex:01,\\\r\n  02\r\n\"T\"=\"t\xC3\xA9xt\"\r\n";
    // The same text as regedit saves it: UTF-16LE with its byte order mark.
    std::string utf16 = "\xFF\xFE";
    const std::u16string wide =
        u"Windows Registry Editor Version 5.00\r\n\r\n"
        u"[HKEY_CURRENT_USER\\Software\\Korvane]\r\n"
        u"\"A\"=hex:01,\\\r\n  02\r\n\"T\"=\"t\u00e9xt\"\r\n";
    // Writes each unit low byte first, so U+00E9 becomes E9 00. Adding one char at a time also
    // keeps the zero bytes that ASCII letters produce.
    for (char16_t u : wide) {
        utf16.push_back(static_cast<char>(u & 0xFF));
        utf16.push_back(static_cast<char>(u >> 8));
    }
    // One loop for both encodings: the same values must come out, with the text as UTF-8 in either
    // case.
    for (const std::string& text : {crlf, utf16}) {
        const RegistryDocument doc = parseRegistryText(text);
        EXPECT_EQ(find(doc, "A"), typed(regtype::kBinary, {1, 2}));
        EXPECT_EQ(find(doc, "T"), RegistryValue::text("t\xC3\xA9xt"));
        EXPECT_TRUE(doc.damagedLines.empty());
    }
}

TEST(RegistryText, WritesTheExportFormat) {
    RegistryDocument doc;
    // Covers each written form. A full dword is eight lower-case digits, but Short has only two
    // bytes and needs hex(4) to keep its length. Plain binary omits the type, quotes and
    // backslashes are escaped, and the empty name is written as @.
    doc.values = {
        {"Interface", RegistryValue::dword(1)},
        {"Top", RegistryValue::dword(0xFFFFFFFB)},
        {"Path", RegistryValue::text("C:\\ \"x\"")},
        {"Short", typed(regtype::kDword, {0x0A, 0})},
        {"Bin", typed(regtype::kBinary, {0xAB, 0x01})},
        {"", RegistryValue::text("unnamed")},
    };
    EXPECT_EQ(formatRegistryText(doc),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Korvane]\n"
              "\"Interface\"=dword:00000001\n"
              "\"Top\"=dword:fffffffb\n"
              "\"Path\"=\"C:\\\\ \\\"x\\\"\"\n"
              "\"Short\"=hex(4):0a,00\n"
              "\"Bin\"=hex:ab,01\n"
              "@=\"unnamed\"\n"
              "\n");
}

// Values that cannot be written as a plain line take the byte-list form and come back unchanged.
TEST(RegistryText, EveryValueSurvivesAWriteAndARead) {
    // Large enough to force continuation lines: at two digits and a comma each, 300 bytes need
    // about 900 characters.
    Bytes big(300);
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<std::uint8_t>(i * 7);
    }
    RegistryDocument doc;
    // A quoted line cannot express a missing terminator, an inner NUL, a line break or bytes that
    // are not UTF-8, and a dword line has no room for five bytes. The last entry puts a backslash
    // and a quote into the name, which needs escaping as well.
    doc.values = {
        {"plain", RegistryValue::text("a \\ b \" c")},
        {"no terminator", typed(regtype::kSz, {'a', 'b'})},
        {"inner NUL", typed(regtype::kSz, {'a', 0, 'b', 0})},
        {"line break", RegistryValue::text("two\nlines")},
        {"not utf-8", RegistryValue::text("\xFF\xFE")},
        {"empty sz", typed(regtype::kSz, {})},
        {"long dword", typed(regtype::kDword, {1, 2, 3, 4, 5})},
        {"odd type", typed(0x12345678, {9})},
        {"none", typed(regtype::kNone, {})},
        {"big", typed(regtype::kBinary, big)},
        {"n\\a\"me", RegistryValue::dword(0)},
    };
    const std::string text = formatRegistryText(doc);
    const RegistryDocument back = parseRegistryText(text);
    EXPECT_EQ(back.values, doc.values);
    EXPECT_TRUE(back.damagedLines.empty());
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // getline drops the line end, so the limit of 80 counts the visible characters, the
        // continuation backslash included.
        EXPECT_LE(line.size(), 80u) << line;
    }
}

// ---------------------------------------------------------------------------------------------
// The key in its file.

class RegistryFile : public ::testing::Test {
  protected:
    // Reads in binary so that line ends compare byte for byte. A file that cannot be opened gives
    // an empty string.
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void put(const fs::path& p, const std::string& text) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the test opens the file.
        std::ofstream(p, std::ios::binary) << text;
    }
    // Lists the names in a folder, to show that no temporary file was left beside the settings
    // file. They are sorted because a directory iterator promises no order.
    std::vector<std::string> entries(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Must stay declared before dir_, which is initialised from its path.
    testsupport::TempDir temp_{"korvane-registry"};
    fs::path dir_{temp_.path()};
};

TEST_F(RegistryFile, CreatesItsFolderAndKeepsChangesUntilClose) {
    // Two folder levels are missing, and open() has to make both.
    const fs::path file = dir_ / "config" / "Korvane" / "Korvane.reg";
    FileRegistryKey key(file.string());
    ASSERT_TRUE(key.open()) << key.lastError();
    EXPECT_TRUE(fs::is_directory(file.parent_path()));
    // The mask drops everything but the permission bits, leaving 0700 to compare.
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(key.valueNames().empty());

    ASSERT_TRUE(key.write("Interface", RegistryValue::dword(1)));
    ASSERT_TRUE(key.write("Path", RegistryValue::text("/home/u/Pictures/")));
    EXPECT_FALSE(fs::exists(file));  // written as a whole at close
    ASSERT_TRUE(key.close()) << key.lastError();

    // The whole text is compared: values in the order they were written, then one blank line that
    // closes the section.
    EXPECT_EQ(slurp(file), header() + section() +
                               "\"Interface\"=dword:00000001\n"
                               "\"Path\"=\"/home/u/Pictures/\"\n\n");
    // Whatever the save used on the way, the settings file alone remains.
    EXPECT_EQ(entries(file.parent_path()), std::vector<std::string>{"Korvane.reg"});

    FileRegistryKey again(file.string());
    ASSERT_TRUE(again.open());
    EXPECT_EQ(again.read("interface"), RegistryValue::dword(1));  // any letter case
    EXPECT_EQ(again.read("PATH"), RegistryValue::text("/home/u/Pictures/"));
    EXPECT_FALSE(again.read("Missing"));
}

// The file holds the password's hash: every save leaves it readable by its owner alone, whatever
// the umask and whatever looser mode it was provisioned with, and its folder the owner's alone.
TEST_F(RegistryFile, EverySaveLeavesTheFileAndItsFolderPrivate) {
    // With a umask of 0 nothing is masked off, so a private mode can come only from the code under
    // test. The umask belongs to the whole process; the destructor restores it even when an
    // assertion leaves the test early.
    struct NoUmask {
        mode_t saved = ::umask(0);
        ~NoUmask() { ::umask(saved); }
    } noUmask;
    const fs::path file = dir_ / "Korvane" / "Korvane.reg";
    // Opens, changes and closes a key of its own each time. Callers pass a different number on
    // each call, so there is a real change to write; an unchanged key would leave the file and its
    // mode alone.
    const auto save = [&](std::uint32_t v) {
        FileRegistryKey key(file.string());
        ASSERT_TRUE(key.open()) << key.lastError();
        ASSERT_TRUE(key.write("A", RegistryValue::dword(v)));
        ASSERT_TRUE(key.close()) << key.lastError();
    };
    const auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    save(1);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, ownerOnly);
    for (const unsigned given : {0640u, 0644u, 0666u}) {
        // Loosens the file and its folder after a private save, so the next save has to tighten
        // both again and cannot rely on the mode it finds.
        fs::permissions(file, static_cast<fs::perms>(given));
        fs::permissions(file.parent_path(), static_cast<fs::perms>(0755));
        save(given);
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, ownerOnly) << std::oct << given;
        EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all,
                  fs::perms::owner_all);
    }
    FileRegistryKey check(file.string());
    ASSERT_TRUE(check.open());
    // The number from the last round shows that the saves replaced the contents and did not merely
    // correct the mode.
    EXPECT_EQ(check.read("A"), RegistryValue::dword(0666));
}

TEST_F(RegistryFile, WritingReplacesAValueInPlaceAndRemoveDeletesIt) {
    const fs::path file = dir_ / "Korvane.reg";
    put(file, header() + section() + "\"A\"=dword:00000001\n\"B\"=dword:00000002\n");
    FileRegistryKey key(file.string());
    ASSERT_TRUE(key.open());
    // Changes A in place although it is named in another letter case; the name keeps its first
    // spelling, as valueNames() shows below.
    EXPECT_TRUE(key.write("a", RegistryValue::dword(5)));
    EXPECT_TRUE(key.remove("B"));
    // B is already gone, so the second removal reports that there was nothing to remove.
    EXPECT_FALSE(key.remove("B"));
    EXPECT_TRUE(key.write("C", RegistryValue::text("c")));
    // A line break in a name would split its value line in the file, so the write is refused and
    // the name does not appear in the list.
    EXPECT_FALSE(key.write("bad\nname", RegistryValue::dword(1)));
    EXPECT_EQ(key.valueNames(), (std::vector<std::string>{"A", "C"}));
    ASSERT_TRUE(key.close());
    EXPECT_EQ(slurp(file), header() + section() + "\"A\"=dword:00000005\n\"C\"=\"c\"\n\n");
}

TEST_F(RegistryFile, AClosedKeyReadsAndWritesNothing) {
    const fs::path file = dir_ / "Korvane.reg";
    put(file, header() + section() + "\"A\"=dword:00000001\n");
    FileRegistryKey key(file.string());
    // The file exists and holds A, but nothing is read before open().
    EXPECT_FALSE(key.read("A"));
    EXPECT_FALSE(key.write("A", RegistryValue::dword(2)));
    ASSERT_TRUE(key.open());
    ASSERT_TRUE(key.close());
    // Closing puts the key back into the state it had before open(): the write is refused and
    // nothing is kept for later.
    EXPECT_FALSE(key.write("A", RegistryValue::dword(2)));
    // The text lacks the blank line that the writer puts after the section, so equality also shows
    // that the file was not written again.
    EXPECT_EQ(slurp(file), header() + section() + "\"A\"=dword:00000001\n");
}

TEST_F(RegistryFile, AnUnchangedKeyLeavesItsFileAlone) {
    const fs::path file = dir_ / "Korvane.reg";
    // A rewrite would drop the comment, the odd line end and the short dword, so any save at all
    // would show.
    const std::string handEdited =
        "; kept exactly as typed\r\n" + header() + section() + "\"A\"=dword:1\n";
    put(file, handEdited);
    {
        // No close() here: the destructor ends the key's use at the end of the block, and having
        // read a value does not count as a change.
        FileRegistryKey key(file.string());
        ASSERT_TRUE(key.open());
        EXPECT_EQ(key.read("A"), RegistryValue::dword(1));
    }
    EXPECT_EQ(slurp(file), handEdited);

    const fs::path missing = dir_ / "none.reg";
    // A missing file opens as an empty key, and closing it unchanged must not create the file.
    FileRegistryKey empty(missing.string());
    ASSERT_TRUE(empty.open());
    ASSERT_TRUE(empty.close());
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(RegistryFile, TheDestructorKeepsChanges) {
    const fs::path file = dir_ / "Korvane.reg";
    {
        // Left without close(), so the change reaches the file only through the destructor. The
        // second key is opened after this block for that reason.
        FileRegistryKey key(file.string());
        ASSERT_TRUE(key.open());
        key.write("A", RegistryValue::dword(3));
    }
    FileRegistryKey again(file.string());
    ASSERT_TRUE(again.open());
    EXPECT_EQ(again.read("A"), RegistryValue::dword(3));
}

// A file that cannot be replaced: the write fails, is reported, the old file stays whole and no
// temporary file is left behind. The new contents are larger than the process may write into a
// file (its file-size limit, which holds for a user whom permissions do not stop, too).
TEST_F(RegistryFile, AFailedWriteReportsAndKeepsTheOldFile) {
    const fs::path file = dir_ / "Korvane.reg";
    const std::string old = header() + section() + "\"A\"=dword:00000001\n";
    put(file, old);
    FileRegistryKey key(file.string());
    ASSERT_TRUE(key.open()) << key.lastError();
    // Changes the key while writing is still possible; the change stays in memory until close(),
    // so the failure falls within the limit set below.
    key.write("A", RegistryValue::dword(2));
    // Lowers the process's file-size limit while it lives and restores both the limit and the
    // signal handler at the end of its block.
    struct FileSizeLimit {
        rlimit saved{};
        void (*savedHandler)(int) = nullptr;
        explicit FileSizeLimit(rlim_t bytes) {
            ::getrlimit(RLIMIT_FSIZE, &saved);
            // Writing past the limit raises SIGXFSZ, which by default ends the process. With the
            // signal ignored, the write returns an error that the key can report.
            savedHandler = std::signal(SIGXFSZ, SIG_IGN);  // a failed write, not a signal
            rlimit lower = saved;
            // Lowers the soft limit alone. The hard limit stays, so an ordinary process may raise
            // the soft one again in the destructor.
            lower.rlim_cur = bytes;
            EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lower), 0);
        }
        ~FileSizeLimit() {
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, savedHandler);
        }
    };
    // Starts as true, so that only the result of close() can make the check below pass.
    bool closed = true;
    {
        // Sixteen bytes are fewer than the 36 characters of the file's first line, so the save
        // fails early. The block keeps the limit around close() alone, so the checks that follow
        // run without it.
        const FileSizeLimit limit(16);
        closed = key.close();
    }
    EXPECT_FALSE(closed);
    EXPECT_FALSE(key.lastError().empty());
    // A failed close still closes the key, so the caller gets one report and cannot go on writing.
    EXPECT_FALSE(key.isOpen());
    EXPECT_EQ(slurp(file), old);
    // The old file stands alone in the folder, so the unfinished temporary file was removed.
    EXPECT_EQ(entries(dir_), std::vector<std::string>{file.filename().string()});
}

TEST_F(RegistryFile, AReadOnlyFolderReportsAndKeepsTheOldFile) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not stop the superuser";
    }
    const fs::path folder = dir_ / "Korvane";
    fs::create_directory(folder);
    const fs::path file = folder / "Korvane.reg";
    const std::string old = header() + section() + "\"A\"=dword:00000001\n";
    put(file, old);
    // Read and search permission let the key open and read its file, but no new file can be
    // created in the folder, so the save fails. The file itself stays writable; it is the folder
    // that stops it.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    FileRegistryKey key(file.string());
    ASSERT_TRUE(key.open()) << key.lastError();
    key.write("A", RegistryValue::dword(2));
    EXPECT_FALSE(key.close());
    // The message names the settings file, so the user can tell which one was not saved.
    EXPECT_NE(key.lastError().find(file.string()), std::string::npos) << key.lastError();
    EXPECT_EQ(slurp(file), old);
    EXPECT_EQ(entries(folder), std::vector<std::string>{"Korvane.reg"});
}

// A save killed after its temporary file got its name leaves that file; the next start removes
// it and reads the settings file as it was.
TEST_F(RegistryFile, TheNextOpenRemovesATemporaryFileAKilledSaveLeft) {
    const fs::path file = dir_ / "Korvane.reg";
    {
        FileRegistryKey key(file.string());
        ASSERT_TRUE(key.open());
        key.write("A", RegistryValue::dword(1));
        ASSERT_TRUE(key.close());
    }
    // Named as the settings file with a dot and eight more characters. It holds just a header: if
    // it were ever read in place of the real file, A would be missing.
    put(dir_ / "Korvane.reg.Xy12ab9Q", "Windows Registry Editor Version 5.00\n");
    FileRegistryKey key(file.string());
    ASSERT_TRUE(key.open());
    EXPECT_EQ(key.read("A"), RegistryValue::dword(1));
    // The leftover is already gone after open(), before any save.
    EXPECT_EQ(entries(dir_), std::vector<std::string>{"Korvane.reg"});
}

TEST_F(RegistryFile, OpenFailsWhereNoKeyCanBeKept) {
    // Prepares three obstacles: a plain file where a folder is needed, a folder where the file
    // should be, and a file one byte over the largest accepted size.
    put(dir_ / "plainfile", "x");
    fs::create_directory(dir_ / "folder.reg");
    put(dir_ / "huge.reg", std::string(FileRegistryKey::kMaxFileSize + 1, ' '));
    for (const fs::path& p :
         {dir_ / "plainfile" / "Korvane.reg", dir_ / "folder.reg", dir_ / "huge.reg"}) {
        FileRegistryKey key(p.string());
        EXPECT_FALSE(key.open()) << p;
        EXPECT_FALSE(key.isOpen());
        EXPECT_FALSE(key.lastError().empty());
        // After a failed open the key behaves like a closed one, so a caller that missed the error
        // cannot store values that would be lost.
        EXPECT_FALSE(key.write("A", RegistryValue::dword(1)));
    }
}

TEST(ConfigFolder, FollowsXdgConfigHomeOnlyWhenAbsolute) {
    // An absolute XDG_CONFIG_HOME is used as it stands and nothing is added to it. Unset, empty
    // and relative values fall back to .config under the home folder, and a trailing slash on the
    // home folder is not doubled.
    EXPECT_EQ(configFolder("/home/u", "/etc/xdg-u"), "/etc/xdg-u");
    EXPECT_EQ(configFolder("/home/u", nullptr), "/home/u/.config");
    EXPECT_EQ(configFolder("/home/u", ""), "/home/u/.config");
    EXPECT_EQ(configFolder("/home/u/", "relative/cfg"), "/home/u/.config");
}

}  // namespace
}  // namespace korvane::platform
