/*
 * Signs the user in to a push channel over HTTP and uses the stored channel data to ask for
 * messages. signIn sends the request, handleSignInReply checks the reply and writes sub_url,
 * cname, token and seq to the settings store, and getMessageFromServer reads them back for its
 * long poll. If that poll is refused, it starts a new sign-in with the host URL saved by an
 * earlier one. handlePushMessage stands apart: it reports a message as read from a notification's
 * payload.
 */
#include "app/shell/push/TCPushMessage.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <utility>

#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/infra/TCHttpUtil.h"
#include "app/infra/TCLog.h"
#include "app/infra/TCReplyTextLimits.h"
#include "app/infra/TCReplyBounds.h"
#include "platform/foundation/http_client.h"
#include "platform/foundation/json_util.h"
#include "platform/foundation/settings_store.h"
#include "platform/runloop/main_loop.h"
#include "platform/ui/application.h"

namespace {

// Replacements for the shared client and the standard store; null selects the default. They are
// not owned here, so a replacement must outlive its use, including by replies still on their way.
std::atomic<platform::HttpClient*> g_client{nullptr};
std::atomic<platform::SettingsStore*> g_store{nullptr};

platform::HttpClient& client() {
  auto* c = g_client.load();
  return c ? *c : platform::HttpClient::shared();
}

platform::SettingsStore& store() {
  auto* s = g_store.load();
  return s ? *s : platform::SettingsStore::standard();
}

// The end of the JSON object that opens at `open`: the brace that closes it, braces inside
// texts not counted. npos when it never closes.
std::size_t matchingBrace(const std::string& text, std::size_t open) {
  // The scan starts on the opening brace, which raises the depth to 1, so the first return to 0 is
  // its partner. In {"a":"}"} the brace inside the text is skipped and the last one is returned.
  int depth = 0;
  bool inText = false;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (inText) {
      if (c == '\\') {
        // Steps over the escaped character, so that an escaped quote does not end the text.
        ++i;
      } else if (c == '"') {
        inText = false;
      }
      continue;
    }
    if (c == '"') {
      inText = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return i;
    }
  }
  return std::string::npos;
}

}  // namespace

void TCPushMessage::setHttpClient(platform::HttpClient* c) { g_client = c; }
void TCPushMessage::setSettingsStore(platform::SettingsStore* s) { g_store = s; }

void TCPushMessage::appRegisterPushMsg() {
  // Badge, sound and alert.
  platform::Application::shared().registerUserNotificationSettings(7);
}

std::string TCPushMessage::signInUrl(const std::string& signUrl, const std::string& userId,
                                     const std::optional<std::string>& deviceToken) {
  std::string url = signUrl + kSignInPath + "?cb=cb&cname=" + TCHttpUtil::percentEncodeQueryComponent(userId);
  // The dt parameter is left out altogether when no device token is stored.
  if (deviceToken) url += "&dt=" + TCHttpUtil::percentEncodeQueryComponent(*deviceToken);
  return url;
}

void TCPushMessage::startPushMsgServerUserIdSignUrl(const std::string& userId,
                                                     const std::optional<std::string>& signUrl) {
  signIn(userId, signUrl, 0);
}

// attempt counts from 0, and each retry comes back here with the next number. The device token is
// read anew each time, so a token that arrives between attempts is used by the next one.
void TCPushMessage::signIn(const std::string& userId, const std::optional<std::string>& signUrl, int attempt) {
  NSUserDefaultsTCUserDefaults defaults(store());
  const auto deviceToken = defaults.devicetoken();
  // Saved before the request goes out, because a later renewal of the channel and the read report
  // take their host from here. Without a URL the saved one stays as it is.
  if (signUrl) defaults.setRequestHostURL(platform::PlistValue(*signUrl));
  platform::HttpRequest request;
  request.url = signInUrl(signUrl.value_or(""), userId, deviceToken);
  request.maxBodyBytes = TCReplyBounds::forRequest(TCReplyBounds::kPushSignIn);
  TC_FLOG << "push sign-in, attempt " << attempt + 1;

  // Captures copies, since it runs from callbacks after signIn has returned. The wait doubles each
  // time: kFirstRetrySeconds times 1, 2, 4 and so on. The first request is not a retry, so at most
  // kMaxRetries + 1 requests are sent.
  auto retry = [userId, signUrl, attempt] {
    if (attempt >= kMaxRetries) {
      TC_FLOG << "push sign-in given up";
      return;
    }
    const auto delay = std::chrono::duration<double>(kFirstRetrySeconds * (1 << attempt));
    platform::MainLoop::shared().postDelayed(
        std::chrono::duration_cast<platform::MainLoop::Duration>(delay),
        [userId, signUrl, attempt] { signIn(userId, signUrl, attempt + 1); });
  };
  client().send(
      std::move(request),
      [retry](const platform::HttpResponse& response) {
        // Only a Failed reply is tried again; Stored and Dropped both end the sign-in.
        if (handleSignInReply(response.body, store()) == ReplyOutcome::Failed) retry();
      },
      [retry](const platform::HttpError& error) {
        TC_FLOG << "push sign-in failed: " << error.code;
        // A cancelled request was stopped deliberately, so it is not repeated.
        if (error.code != platform::HttpError::Cancelled) retry();
      });
}

TCPushMessage::ReplyOutcome TCPushMessage::handleSignInReply(const std::string& body, platform::SettingsStore& s) {
  // The request asks for the callback name cb, so a reply that lacks those letters is not an
  // answer to it.
  if (body.find("cb") == std::string::npos) return ReplyOutcome::Failed;
  const std::size_t open = body.find('{');
  const std::size_t firstClose = body.find('}');
  // A body with no opening brace, no closing brace, or a closing brace ahead of the first opening
  // one is dropped without a retry. An object that has braces but does not close or parse counts
  // as failed.
  if (open == std::string::npos || firstClose == std::string::npos || firstClose < open) {
    return ReplyOutcome::Dropped;
  }
  const std::size_t close = matchingBrace(body, open);
  if (close == std::string::npos) return ReplyOutcome::Failed;
  const auto parsed = platform::parseJson(std::string_view(body).substr(open, close - open + 1));
  if (!parsed || !parsed->is_object()) return ReplyOutcome::Failed;
  const nlohmann::json& object = *parsed;
  using TCReplyTextLimits::Kind;
  static constexpr std::pair<const char*, Kind> kMembers[] = {
      {"sub_url", Kind::Url}, {"cname", Kind::Identifier}, {"token", Kind::Secret}};
  // Checks all three members before the first write, so a reply that fails here leaves the stored
  // channel untouched. A missing member is accepted; a member that is not text or does not fit its
  // limit is not.
  for (const auto& [key, kind] : kMembers) {
    const auto it = object.find(key);
    if (it == object.end()) continue;
    if (!it->is_string() || !TCReplyTextLimits::fits(*it, kind)) return ReplyOutcome::Failed;
  }
  for (const auto& [key, kind] : kMembers) {
    const auto it = object.find(key);
    if (it == object.end()) {
      // Removes what an earlier sign-in left, so that old and new channel data are never mixed.
      // getMessageFromServer then returns early until the member is stored again.
      s.remove(key);
    } else {
      s.set(key, platform::PlistValue(it->get<std::string>()));
    }
  }
  // A new channel starts its count afresh: nextSeq turns a stored 0 into 1 for the first request.
  s.set("seq", platform::PlistValue(std::string("0")));
  TC_FLOG << "push sign-in stored the channel";
  return ReplyOutcome::Stored;
}

void TCPushMessage::getMessageFromServer() {
  auto& s = store();
  const auto subUrl = s.string("sub_url");
  const auto cname = s.string("cname");
  const auto token = s.string("token");
  // Until a sign-in has stored all three values there is no channel to ask.
  if (!subUrl || !cname || !token) return;
  platform::HttpRequest request;
  request.url = *subUrl + "?cname=" + TCHttpUtil::percentEncodeQueryComponent(*cname) +
                "&seq=" + std::to_string(nextSeq(s.integer("seq"))) + "&noop=0&token=" + TCHttpUtil::percentEncodeQueryComponent(*token);
  request.timeout = std::chrono::seconds(3600);
  request.deadline = request.timeout;  // a long poll: the channel answers when it has news
  request.maxBodyBytes = TCReplyBounds::forRequest(TCReplyBounds::kPushMessages);
  client().send(
      std::move(request),
      [name = *cname](const platform::HttpResponse& response) {
        // Both conditions are needed: a proper JSON reply may contain the digits 401 in its
        // content and must not cause a new sign-in.
        if (!platform::acceptJson(response.body) && response.body.find("401") != std::string::npos) {
          // The channel no longer knows us: sign in again under the channel's name.
          const auto host = NSUserDefaultsTCUserDefaults(store()).requestHostURL();
          std::optional<std::string> signUrl;
          if (host && host->string()) signUrl = *host->string();
          startPushMsgServerUserIdSignUrl(name, signUrl);
        }
      },
      [](const platform::HttpError&) {});
}

std::int64_t TCPushMessage::nextSeq(std::int64_t stored) {
  // A channel numbers its messages from 1; a number it cannot have handed out starts over.
  if (stored < 0 || stored == std::numeric_limits<std::int64_t>::max()) return 1;
  return stored + 1;
}

// Expects the id at custom.data.msgId and returns quietly if a level is missing or is not an
// object. Nothing is sent while the application is active.
void TCPushMessage::handlePushMessage(const nlohmann::json& payload) {
  if (platform::Application::shared().state() == platform::ApplicationState::Active) return;
  if (!payload.is_object()) return;
  const auto custom = payload.find("custom");
  if (custom == payload.end() || !custom->is_object()) return;
  const auto data = custom->find("data");
  if (data == custom->end() || !data->is_object()) return;
  const auto id = data->find("msgId");
  long long msgId = 0;
  // The id may come as a number or as text. Text is read up to its first non-digit, so "12ab"
  // gives 12 and "abc" gives 0.
  if (id != data->end() && id->is_number_integer()) {
    msgId = id->get<long long>();
  } else if (id != data->end() && id->is_string()) {
    // Saturates where atoll would be undefined.
    msgId = std::strtoll(id->get<std::string>().c_str(), nullptr, 10);
  }
  // Zero stands for an id that is missing or unreadable, so nothing is reported for it.
  if (msgId == 0) return;
  const auto host = NSUserDefaultsTCUserDefaults(store()).requestHostURL();
  const std::string base = host && host->string() ? *host->string() : std::string(kDefaultMessageBaseUrl);
  platform::HttpRequest request;
  request.url = base + "/message/mobile/readMsgbyId/" + std::to_string(msgId);
  request.maxBodyBytes = TCReplyBounds::forRequest(TCReplyBounds::kPushMessageRead);
  // Sent once with empty handlers: a failed report is neither noticed nor repeated.
  client().send(std::move(request), [](const platform::HttpResponse&) {}, [](const platform::HttpError&) {});
}
