#include "tools/conf-server/password_hash.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The heap allocations this thread makes, counted at the allocator.
static thread_local long heapAllocations = 0;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer owns the allocator and tells of each allocation (GCC ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*allocated)(const volatile void*, std::size_t),
                                                         void (*released)(const volatile void*));
static void countAllocation(const volatile void*, std::size_t) { ++heapAllocations; }
static void ignoreRelease(const volatile void*) {}
static const bool heapCounted = __sanitizer_install_malloc_and_free_hooks(countAllocation, ignoreRelease) != 0;
#else
// The C library's allocator under its own names: these count, then hand over to it.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);
extern "C" void* malloc(std::size_t size) noexcept {
  ++heapAllocations;
  return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
  ++heapAllocations;
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, std::size_t size) noexcept {
  ++heapAllocations;
  return __libc_realloc(block, size);
}
static const bool heapCounted = true;
#endif

namespace {

using confserver::PasswordHash;

// Few rounds: the tests check the form, not the cost.
constexpr int kFewRounds = 10;

std::string hexOf(const std::string& bytes) {
  std::string out;
  char two[3];
  for (const unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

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

// Hashes kept before, made with OpenSSL's PBKDF2, still take their passwords: the derivation is
// PBKDF2-HMAC-SHA-256 whichever library computes it.
TEST(PasswordHashTest, HashesMadeByAnotherImplementationOfTheMethodStillMatch) {
  struct Case {
    std::string password, salt;
    int rounds;
  };
  const std::vector<Case> cases = {
      {"demo1234", std::string("\x8a\x01\x00\xfe salt of 16 b", 16), 1},
      {"changed99", "0123456789abcdef", 1000},
      {"", "s", 2},
      {std::string(100, 'p'), std::string(64, '\0'), 3},  // a password longer than SHA-256's block
      {"新密码", "NaCl", 4096},
  };
  for (const auto& c : cases) {
    std::string digest(32, '\0');
    ASSERT_EQ(PKCS5_PBKDF2_HMAC(c.password.data(), static_cast<int>(c.password.size()),
                                reinterpret_cast<const unsigned char*>(c.salt.data()), static_cast<int>(c.salt.size()),
                                c.rounds, EVP_sha256(), static_cast<int>(digest.size()),
                                reinterpret_cast<unsigned char*>(digest.data())),
              1);
    const std::string text =
        "pbkdf2-sha256$" + std::to_string(c.rounds) + "$" + hexOf(c.salt) + "$" + hexOf(digest);
    const auto kept = PasswordHash::parse(text);
    ASSERT_TRUE(kept.has_value()) << text;
    EXPECT_TRUE(kept->matches(c.password)) << text;
    EXPECT_FALSE(kept->matches(c.password + "x")) << text;
  }
}

// A check takes no heap allocation per round: under the address sanitizer each one costs
// dearly, and a check of the service's rounds once took seconds of a busy machine, past the
// application's five-second time-out for the sign-in waiting for it.
TEST(PasswordHashTest, ACheckTakesNoHeapAllocationPerRound) {
  ASSERT_TRUE(heapCounted);
  const auto hash = PasswordHash::of("demo1234");
  ASSERT_TRUE(hash.has_value());
  const long before = heapAllocations;
  EXPECT_TRUE(hash->matches("demo1234"));
  EXPECT_FALSE(hash->matches("demo12345"));
  EXPECT_LT(heapAllocations - before, 100) << "over two checks of " << PasswordHash::kRounds << " rounds";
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
