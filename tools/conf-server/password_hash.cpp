/*
 * Makes, stores and checks password hashes, and makes the tokens for mailed links.
 * PasswordHash::of draws a salt and stretches the password with it; text() and parse() carry
 * rounds, salt and digest to the store and back; matches() repeats the derivation with the stored
 * salt and rounds and compares the results. Tokens go out as hexadecimal text, and linkTokenDigest
 * gives the value that is kept and looked up in their place.
 */
#include "tools/conf-server/password_hash.h"

#include <nettle/pbkdf2.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdint>
#include <cstdlib>

namespace confserver {
namespace {

constexpr const char* kMethod = "pbkdf2-sha256";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kDigestBytes = 32;
// Far beyond what the service makes; it bounds the work a damaged store can ask for.
constexpr int kMostRounds = 10000000;

// Nettle's PBKDF2 keeps its HMAC state on the stack. OpenSSL's copies its HMAC contexts to
// the heap in every round, and under the address sanitizer those 300,000 allocations made one
// check take seconds of a busy machine, past the application's five-second time-out for the
// sign-in that waits for it.
std::string digestOf(const std::string& password, const std::string& salt, int rounds) {
  std::string digest(kDigestBytes, '\0');
  pbkdf2_hmac_sha256(password.size(), reinterpret_cast<const std::uint8_t*>(password.data()),
                     static_cast<unsigned>(rounds), salt.size(), reinterpret_cast<const std::uint8_t*>(salt.data()),
                     digest.size(), reinterpret_cast<std::uint8_t*>(digest.data()));
  return digest;
}

std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    // c is unsigned so that a byte from 0x80 up still gives an index from 0 to 15: 0xaf becomes
    // "af".
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::optional<std::string> unhex(const std::string& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = nibble(text[i]), low = nibble(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
  }
  return out;
}

}  // namespace

std::optional<PasswordHash> PasswordHash::of(const std::string& password, int rounds) {
  std::string salt(kSaltBytes, '\0');
  if (rounds < 1 || rounds > kMostRounds ||
      RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1) {
    return std::nullopt;
  }
  auto digest = digestOf(password, salt, rounds);
  return PasswordHash(rounds, std::move(salt), std::move(digest));
}

std::optional<PasswordHash> PasswordHash::parse(const std::string& text) {
  // method $ rounds $ salt $ digest
  std::string parts[4];
  std::size_t from = 0;
  for (int i = 0; i < 4; ++i) {
    // The last part runs to the end of the text, so a further '$' lands in the digest, where unhex
    // refuses it.
    const std::size_t end = i < 3 ? text.find('$', from) : text.size();
    if (end == std::string::npos) return std::nullopt;
    parts[i] = text.substr(from, end - from);
    from = end + 1;
  }
  // At most eight digits keep the number within an int for atoi (99999999 at the most); the range
  // test below then narrows it to kMostRounds.
  if (parts[0] != kMethod || parts[1].empty() || parts[1].size() > 8 ||
      parts[1].find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const int rounds = std::atoi(parts[1].c_str());
  auto salt = unhex(parts[2]);
  auto digest = unhex(parts[3]);
  // matches() compares digest_.size() bytes against a fresh digest of kDigestBytes, so a digest of
  // another length must not get past here.
  if (rounds < 1 || rounds > kMostRounds || !salt || salt->empty() || !digest || digest->size() != kDigestBytes) {
    return std::nullopt;
  }
  return PasswordHash(rounds, std::move(*salt), std::move(*digest));
}

bool PasswordHash::matches(const std::string& password) const {
  const auto digest = digestOf(password, salt_, rounds_);
  // The time CRYPTO_memcmp takes does not depend on where the digests differ.
  return CRYPTO_memcmp(digest.data(), digest_.data(), digest_.size()) == 0;
}

std::string PasswordHash::text() const {
  return std::string(kMethod) + "$" + std::to_string(rounds_) + "$" + hex(salt_) + "$" + hex(digest_);
}

std::optional<std::string> newLinkToken() {
  std::string bytes(32, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) != 1) return std::nullopt;
  return hex(bytes);
}

std::string linkTokenDigest(const std::string& token) {
  std::string digest(SHA256_DIGEST_LENGTH, '\0');
  // Hashes the token's hexadecimal text, not the 32 bytes behind it, so the text from a followed
  // link gives the same digest. There is no salt, as the digest must come out the same each time
  // to serve as a key.
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), reinterpret_cast<unsigned char*>(digest.data()));
  return hex(digest);
}

}  // namespace confserver
