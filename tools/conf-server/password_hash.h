#pragma once

#include <optional>
#include <string>

namespace confserver {

// A password as the service keeps it: salted and stretched (PBKDF2 with HMAC-SHA-256), so a
// copy of the store gives nobody the passwords. Its text form names the method, the rounds,
// the salt and the digest ("pbkdf2-sha256$<rounds>$<salt hex>$<digest hex>"), so a stored
// hash is checked with the rounds it was made with.
class PasswordHash {
 public:
  static constexpr int kRounds = 100000;

  // A new hash of `password` with a fresh random salt; none when no randomness was to be had.
  static std::optional<PasswordHash> of(const std::string& password, int rounds = kRounds);
  // The hash a text form names; none for a text of another shape.
  static std::optional<PasswordHash> parse(const std::string& text);

  bool matches(const std::string& password) const;
  std::string text() const;

  bool operator==(const PasswordHash&) const = default;

 private:
  PasswordHash(int rounds, std::string salt, std::string digest)
      : rounds_(rounds), salt_(std::move(salt)), digest_(std::move(digest)) {}

  int rounds_;
  std::string salt_, digest_;  // raw bytes
};

// A token for a link that proves its holder got the mail it was sent in: 32 random bytes as
// hexadecimal text; none when no randomness was to be had.
std::optional<std::string> newLinkToken();
// What the service keeps in place of a link token (SHA-256, hexadecimal), so that a copy of
// its store follows no link.
std::string linkTokenDigest(const std::string& token);

}  // namespace confserver
