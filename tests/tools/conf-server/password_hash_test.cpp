#include "tools/conf-server/password_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using confserver::PasswordHash;

// Few rounds: the tests check the form, not the cost.
constexpr int kFewRounds = 10;

TEST(PasswordHashTest, AStoredHashTakesItsPasswordAndNoOther) {
  const auto hash = PasswordHash::of("demo1234", kFewRounds);
  ASSERT_TRUE(hash.has_value());
  const auto again = PasswordHash::parse(hash->text());
  ASSERT_TRUE(again.has_value()) << hash->text();
  EXPECT_TRUE(again->matches("demo1234"));
  for (const std::string other : {"demo12345", "demo123", "Demo1234", ""}) EXPECT_FALSE(again->matches(other)) << other;
  EXPECT_EQ(hash->text().find("demo1234"), std::string::npos);
  // Salted: the same password gives another hash each time.
  EXPECT_NE(PasswordHash::of("demo1234", kFewRounds)->text(), hash->text());
  EXPECT_EQ(PasswordHash::of("demo1234")->text().find("pbkdf2-sha256$100000$"), 0u);
}

TEST(PasswordHashTest, TextsOfAnotherShapeAreNoHash) {
  const std::string good = PasswordHash::of("x", kFewRounds)->text();
  const std::string salt = good.substr(good.find('$', 15) + 1, 32);
  const std::string digest = good.substr(good.rfind('$') + 1);
  const std::vector<std::string> bad = {
      "",
      "demo1234",
      "md5$10$" + salt + "$" + digest,
      "pbkdf2-sha256$0$" + salt + "$" + digest,
      "pbkdf2-sha256$99999999$" + salt + "$" + digest,  // more work than any hash of ours asks
      "pbkdf2-sha256$-5$" + salt + "$" + digest,
      "pbkdf2-sha256$10$$" + digest,
      "pbkdf2-sha256$10$" + salt + "$" + digest.substr(2),
      "pbkdf2-sha256$10$" + salt + "$" + digest + "00",
      "pbkdf2-sha256$10$" + salt + "$" + digest + "$",
      "pbkdf2-sha256$10$" + salt + "Q$" + digest,
      "pbkdf2-sha256$10$" + salt,
  };
  for (const auto& text : bad) EXPECT_FALSE(PasswordHash::parse(text).has_value()) << text;
  EXPECT_TRUE(PasswordHash::parse(good).has_value());
}

}  // namespace
