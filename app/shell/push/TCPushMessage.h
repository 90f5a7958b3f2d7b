#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace platform {
class HttpClient;
class MainLoop;
class SettingsStore;
}  // namespace platform

// Signs the phone in at the service's message server, which answers with the address and
// credentials of the user's message channel ("sub_url", "cname", "token", kept in the
// settings with "seq" "0"). Started by the account side after an SMS activation or a reset by
// phone; it shows nothing and tells its caller nothing. The long poll, the read-message
// request and the notification registration exist but nothing calls them.
//
// A failed sign-in (no reply, a reply without "cb", a braced part that is no JSON object or
// a value that is no text or is past its bound) is tried again at most kMaxRetries times, after 2, 4 and 8 s on
// the main loop's clock, then given up silently. A reply without a braced part is dropped.
// The channel token and the device token are never logged.
// Main thread only: requests are started there and their replies handled there.
class TCPushMessage {
 public:
  static constexpr int kMaxRetries = 3;
  static constexpr double kFirstRetrySeconds = 2;
  static constexpr const char* kSignInPath = "/message/message/signMessage";
  // The message server's own REST base, for reading a message when no sign URL was stored.
  static constexpr const char* kDefaultMessageBaseUrl = "https://msg.tvbox.example/rest";

  // What became of one sign-in reply.
  enum class ReplyOutcome {
    Stored,   // the three keys stored (absent ones removed) and "seq" "0"
    Dropped,  // no braced part: nothing changed, nothing retried
    Failed,   // a failed sign-in: nothing changed, retried
  };

  static void appRegisterPushMsg();
  // The sign-in; `signUrl` is the base address of the chosen REST server.
  static void startPushMsgServerUserIdSignUrl(const std::string& userId, const std::optional<std::string>& signUrl);
  static void getMessageFromServer();
  static void handlePushMessage(const nlohmann::json& payload);

  // The sign-in request's URL; the values are percent-encoded.
  static std::string signInUrl(const std::string& signUrl, const std::string& userId,
                               const std::optional<std::string>& deviceToken);
  // Reads one sign-in reply body and stores what it gives. A value past its bound
  // (TCReplyTextLimits) fails the sign-in as a value that is no text does.
  static ReplyOutcome handleSignInReply(const std::string& body, platform::SettingsStore& store);
  // The sequence number the long poll asks for after the stored one: one more, or 1 when the
  // stored one is negative or the largest there is.
  static std::int64_t nextSeq(std::int64_t stored);

  // Tests: the client, loop and store used (empty restores the process's own).
  static void setHttpClient(platform::HttpClient* client);
  static void setSettingsStore(platform::SettingsStore* store);

 private:
  static void signIn(const std::string& userId, const std::optional<std::string>& signUrl, int attempt);
};
