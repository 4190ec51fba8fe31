// The settings password's hash, its recognition and its matching.
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>

#include "settings/settings_store.h"
#include "store_fixture.h"

namespace korvane::settings {
namespace {

using platform::RegistryValue;
using R = SettingsRecord;
using Password = testing::StoreFixture;

TEST(PasswordCheck, APlainPasswordMatchesItselfOnly) {
    EXPECT_TRUE(passwordMatches("Secret", "Secret"));
    for (const char* typed : {"secret", "SECRET", "Secre", "Secret ", "", "Secret\n"}) {
        EXPECT_FALSE(passwordMatches("Secret", typed)) << typed;
    }
}

TEST(PasswordCheck, NoneOrEmptyMeansNoPassword) {
    EXPECT_FALSE(isPasswordRequired("None"));
    EXPECT_FALSE(isPasswordRequired(""));
    EXPECT_TRUE(isPasswordRequired("none"));
    EXPECT_TRUE(isPasswordRequired(" "));
}

TEST(PasswordCheck, AHashIsSaltedAndVerifiesOnlyItsPassword) {
    const auto a = hashPassword("Secret");
    const auto b = hashPassword("Secret");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(isPasswordHash(*a));
    EXPECT_NE(*a, *b);  // salted: the same password never gives the same text
    EXPECT_EQ(a->find("Secret"), std::string::npos);
    EXPECT_TRUE(passwordMatches(*a, "Secret"));
    EXPECT_TRUE(passwordMatches(*b, "Secret"));
    EXPECT_FALSE(passwordMatches(*a, "secret"));
    EXPECT_FALSE(passwordMatches(*a, ""));
    // The hash text itself is not the password.
    EXPECT_FALSE(passwordMatches(*a, *a));
}

TEST(PasswordCheck, ADamagedHashMatchesNothing) {
    const auto h = hashPassword("Secret");
    ASSERT_TRUE(h);
    EXPECT_FALSE(passwordMatches(h->substr(0, h->size() - 4), "Secret"));
    EXPECT_FALSE(passwordMatches("$argon2id$" + std::string(300, 'x'), "Secret"));
}

// Only the whole encoded form of a hash is a hash. Any other text, however much of a hash's
// beginning it has, is a plain password an administrator typed: it matches itself, and the next
// save hashes it.
TEST(PasswordCheck, TextThatOnlyLooksLikeAHashIsAPlainPassword) {
    const auto h = hashPassword("Secret");
    ASSERT_TRUE(h);
    const std::string lookalikes[] = {
        "$argon2id$",
        "$argon2id$Open Sesame",
        "$argon2id$v=19$m=65536,t=2,p=1$",
        h->substr(0, h->rfind('$')),  // the hash itself cut off
        *h + " ",                     // something after the hash
        h->substr(0, 10) + "v=19" + h->substr(14) + "$",
    };
    for (const std::string& stored : lookalikes) {
        SCOPED_TRACE(stored);
        EXPECT_FALSE(isPasswordHash(stored));
        EXPECT_TRUE(isPasswordRequired(stored));
        EXPECT_TRUE(passwordMatches(stored, stored));
        EXPECT_FALSE(passwordMatches(stored, "Secret"));
    }
    EXPECT_TRUE(isPasswordHash(*h));
}

// A hash whose cost parameters exceed what the station makes is not verified at all: verifying
// it could take the station's memory or hold it for minutes.
TEST(PasswordCheck, AHashCostlierThanTheStationMakesIsNeverVerified) {
    const auto h = hashPassword("Secret");
    ASSERT_TRUE(h);
    EXPECT_FALSE(isPasswordHashTooCostly(*h));
    EXPECT_FALSE(isPasswordHashTooCostly("Secret"));
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = *h;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    const std::string memory = "m=" + std::to_string(crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024);
    const std::string passes = "t=" + std::to_string(crypto_pwhash_OPSLIMIT_INTERACTIVE);
    for (const std::string& stored :
         {replaced(memory, "m=4194304"), replaced(memory, "m=65537"), replaced(passes, "t=100000"),
          replaced(passes + ",p=1", passes + ",p=2")}) {
        SCOPED_TRACE(stored);
        ASSERT_TRUE(isPasswordHash(stored));
        EXPECT_TRUE(isPasswordHashTooCostly(stored));
        EXPECT_FALSE(passwordMatches(stored, "Secret"));
    }
}

// A stored password that is there but cannot be read keeps the sheet locked: it never loads as
// "None", and saves keep it unreadable until an administrator mends it.
TEST_F(Password, AnUnreadablePasswordFailsClosedAndStaysSo) {
    const auto h = hashPassword("Secret");
    ASSERT_TRUE(h);
    std::string costly = *h;
    costly.replace(costly.find("m="), costly.find(',') - costly.find("m="), "m=4194304");
    const struct {
        const char* label;
        std::string line;
    } cases[] = {
        {"another type", "\"PassWord\"=dword:00000001"},
        {"damaged line", "\"PassWord\"=\"Secret"},
        {"no terminating NUL", "\"PassWord\"=hex(1):53,65"},
        {"an inner NUL", "\"PassWord\"=hex(1):53,00,65,00"},
        {"no bytes", "\"PassWord\"=hex(1):"},
        {"over-long", "\"PassWord\"=\"" + std::string(255, 'x') + "\""},
        {"a costly hash", "\"PassWord\"=\"" + costly + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(file_);
        R first;
        ASSERT_TRUE(load(first));
        replaceLine("PassWord", c.line);
        for (int start = 0; start < 3; ++start) {
            R r;
            ASSERT_TRUE(load(r));
            EXPECT_TRUE(r.m_PassWordUnreadable) << "start " << start;
            EXPECT_NE(r.m_PassWord, "None");
            ASSERT_TRUE(save(r));
        }
    }
    // A readable one, of the longest length, loads as it is.
    std::filesystem::remove(file_);
    R first;
    ASSERT_TRUE(load(first));
    replaceLine("PassWord", "\"PassWord\"=\"" + std::string(254, 'x') + "\"");
    R r;
    ASSERT_TRUE(load(r));
    EXPECT_FALSE(r.m_PassWordUnreadable);
    EXPECT_EQ(r.m_PassWord, std::string(254, 'x'));
}

// An administrator types a plain password into the file: it works, and the first save replaces
// it by a hash that still accepts it. Later saves keep that hash.
struct PlainCase {
    const char* stored;  // as the administrator typed it into the file
    const char* password;
    const char* near;  // a wrong password close to it
};

TEST_F(Password, APlainPasswordIsReplacedByAHashAtTheFirstSave) {
    const PlainCase cases[] = {
        {"\"PassWord\"=\"Open Sesame\"", "Open Sesame", "Open Sesam"},
        {"\"PassWord\"=\"$argon2id$Open Sesame\"", "$argon2id$Open Sesame", "Open Sesame"},
    };
    for (const PlainCase& c : cases) {
        SCOPED_TRACE(c.stored);
        R r;
        ASSERT_TRUE(load(r));
        replaceLine("PassWord", c.stored);

        R loaded;
        ASSERT_TRUE(load(loaded));
        EXPECT_TRUE(isPasswordRequired(loaded.m_PassWord));
        EXPECT_TRUE(passwordMatches(loaded.m_PassWord, c.password));
        EXPECT_FALSE(passwordMatches(loaded.m_PassWord, c.near));

        ASSERT_TRUE(save(loaded));
        EXPECT_EQ(fileText().find("Open Sesame"), std::string::npos);
        EXPECT_TRUE(isPasswordHash(loaded.m_PassWord));
        const auto stored = this->stored("PassWord");
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, RegistryValue::text(loaded.m_PassWord));

        R again;
        ASSERT_TRUE(load(again));
        EXPECT_EQ(again.m_PassWord, loaded.m_PassWord);
        EXPECT_TRUE(passwordMatches(again.m_PassWord, c.password));
        EXPECT_FALSE(passwordMatches(again.m_PassWord, c.near));

        const std::string hash = again.m_PassWord;
        ASSERT_TRUE(save(again));
        EXPECT_EQ(this->stored("PassWord"), RegistryValue::text(hash));
    }
}

// The longest password the store can read is whole after a save: its hash accepts all of it and
// nothing shorter.
TEST_F(Password, TheLongestPasswordSurvivesASave) {
    R r;
    ASSERT_TRUE(load(r));
    std::string longest;
    for (int i = 0; i < 254; ++i) {
        longest.push_back(static_cast<char>('!' + i % 90));
    }
    // Written into the file as an administrator would, with its quotes and backslashes escaped.
    std::string escaped;
    for (char c : longest) {
        if (c == '"' || c == '\\') {
            escaped.push_back('\\');
        }
        escaped.push_back(c);
    }
    replaceLine("PassWord", "\"PassWord\"=\"" + escaped + "\"");
    R loaded;
    ASSERT_TRUE(load(loaded));
    ASSERT_EQ(loaded.m_PassWord, longest);
    ASSERT_TRUE(save(loaded));
    R again;
    ASSERT_TRUE(load(again));
    EXPECT_TRUE(passwordMatches(again.m_PassWord, longest));
    EXPECT_FALSE(passwordMatches(again.m_PassWord, longest.substr(0, 253)));
}

TEST_F(Password, NoPasswordStaysAsItIs) {
    for (const char* none : {"None", ""}) {
        R r;
        ASSERT_TRUE(load(r));
        r.m_PassWord = none;
        ASSERT_TRUE(save(r));
        EXPECT_EQ(stored("PassWord"), RegistryValue::text(none));
    }
}

}  // namespace
}  // namespace korvane::settings
