// The settings password's hash, its recognition and its matching.
#include <gtest/gtest.h>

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
    EXPECT_FALSE(passwordMatches("$argon2id$", "$argon2id$"));
    EXPECT_FALSE(passwordMatches("$argon2id$" + std::string(300, 'x'), "Secret"));
}

// An administrator types a plain password into the file: it works, and the first save replaces
// it by a hash that still accepts it. Later saves keep that hash.
TEST_F(Password, APlainPasswordIsReplacedByAHashAtTheFirstSave) {
    R r;
    ASSERT_TRUE(load(r));
    replaceLine("PassWord", "\"PassWord\"=\"Open Sesame\"");

    R loaded;
    ASSERT_TRUE(load(loaded));
    EXPECT_TRUE(isPasswordRequired(loaded.m_PassWord));
    EXPECT_TRUE(passwordMatches(loaded.m_PassWord, "Open Sesame"));
    EXPECT_FALSE(passwordMatches(loaded.m_PassWord, "open sesame"));

    ASSERT_TRUE(save(loaded));
    EXPECT_EQ(fileText().find("Open Sesame"), std::string::npos);
    EXPECT_TRUE(isPasswordHash(loaded.m_PassWord));
    const auto stored = this->stored("PassWord");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, RegistryValue::text(loaded.m_PassWord));

    R again;
    ASSERT_TRUE(load(again));
    EXPECT_EQ(again.m_PassWord, loaded.m_PassWord);
    EXPECT_TRUE(passwordMatches(again.m_PassWord, "Open Sesame"));
    EXPECT_FALSE(passwordMatches(again.m_PassWord, "Open Sesam"));

    const std::string hash = again.m_PassWord;
    ASSERT_TRUE(save(again));
    EXPECT_EQ(this->stored("PassWord"), RegistryValue::text(hash));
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
