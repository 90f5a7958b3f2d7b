// The replies of the services the application asks outside the REST layer: the version
// check at launch, the push-server sign-in (with its retries on the main loop's clock) and
// the phone-log upload. Each runs whole, through an HTTP client whose replies come from
// the input instead of a network, on a manual clock.
//
// Input: the first byte picks the service; the rest is cut into pieces (fuzz_input.h): the
// first piece is the service's own value (the bundle version, the user id, the archive's
// bytes), each further piece one reply in the order requests go out: a first byte of 0xFF
// is a transport failure, any other picks the status, the rest is the body.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <optional>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/box/services/TBAppVersionCheck.h"
#include "app/box/services/TCTVBoxCache.h"
#include "app/box/services/TVBoxLogUploadService.h"
#include "app/infra/TCHttpUtil.h"
#include "app/shell/push/TCPushMessage.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/quiet_logs.h"
#include "platform/foundation/http_client.h"
#include "platform/foundation/settings_store.h"
#include "platform/foundation/system_services.h"
#include "platform/runloop/main_loop.h"
#include "tests/support/scratch_home.h"

namespace {

using Reply = std::variant<platform::HttpResponse, platform::HttpError>;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "app replies: %s\n", what);
  __builtin_trap();
}

const bool kSetUp = [] {
  platform::SettingsStore::useInMemoryStandard();
  platform::MainLoop::shared().useManualClock();
  return duvtest::useScratchHome("fuzz-app-replies");
}();

Reply replyOf(const fuzzinput::Piece& piece) {
  static constexpr int kStatuses[] = {200, 201, 204, 301, 401, 404, 500, 503};
  if (piece.size > 0 && piece.data()[0] == 0xFF) {
    platform::HttpError error;
    error.code = piece.size > 1 && piece.data()[1] & 1 ? platform::HttpError::Cancelled
                                                       : platform::HttpError::CannotConnectToHost;
    return error;
  }
  platform::HttpResponse response;
  response.status = piece.size > 0 ? kStatuses[piece.data()[0] % 8] : 200;
  if (piece.size > 1) response.body.assign(reinterpret_cast<const char*>(piece.data() + 1), piece.size - 1);
  return response;
}

// Hands out the input's replies in order; a request beyond them cannot connect.
struct Server {
  std::deque<Reply> replies;
  std::vector<platform::HttpRequest> requests;
  Reply answer(const platform::HttpRequest& request) {
    requests.push_back(request);
    if (replies.empty()) {
      platform::HttpError error;
      error.code = platform::HttpError::CannotConnectToHost;
      return error;
    }
    Reply r = std::move(replies.front());
    replies.pop_front();
    return r;
  }
};

std::string text(const fuzzinput::Piece& piece) {
  return std::string(reinterpret_cast<const char*>(piece.data()), piece.size);
}

// Everything queued on the main loop, retries included.
void settle() { platform::MainLoop::shared().advance(std::chrono::seconds(60)); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Nullopt when a percent sign is not followed by two hexadecimal digits.
std::optional<std::string> percentDecoded(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size() || hexValue(s[i + 1]) < 0 || hexValue(s[i + 2]) < 0) return std::nullopt;
    out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
    i += 2;
  }
  return out;
}

// The version document's reply decides whether the upgrade is offered; whatever link is
// then installed, the installation address carries it whole as its query value.
void versionCheck(Server& server, platform::HttpClient& client, const std::string& link) {
  platform::SystemUrlOpener opener;
  const auto check = std::make_shared<TBAppVersionCheck>("https://rest.tvbox.example/rest/rs/boxs/getVersion/app/ios",
                                                         &client, opener);
  check->checkAppNeedUpgrade();
  settle();
  if (server.requests.size() != 1) fail("the version was asked for more than once");
  for (const std::string& candidate : {std::string("https://dl.example/m.plist?a=1&b=2%203#x"), link}) {
    if (!check->upgradeNewestVersion(candidate)) continue;
    const std::string prefix = TBAppVersionCheck::kInstallUrlFormat;
    const std::string url = opener.openedUrls().back();
    if (url.compare(0, prefix.size(), prefix) != 0) fail("an installation address lost its form");
    const std::string value = url.substr(prefix.size());
    if (value.find_first_of("&#? ") != std::string::npos || percentDecoded(value) != candidate) {
      fail("the manifest link was not carried whole");
    }
  }
}

void pushSignIn(Server& server, platform::HttpClient& client, const std::string& userId) {
  platform::SettingsStore store{platform::SettingsStore::InMemory{}};
  store.set("token", platform::PlistValue(std::string("previous")));
  TCPushMessage::setHttpClient(&client);
  TCPushMessage::setSettingsStore(&store);
  const std::string signUrl = "https://rest.tvbox.example/rest";
  // Each reply on its own first: a reply that is dropped or failed leaves the store alone.
  for (const Reply& r : server.replies) {
    const auto* response = std::get_if<platform::HttpResponse>(&r);
    if (!response) continue;
    platform::SettingsStore scratch{platform::SettingsStore::InMemory{}};
    scratch.set("token", platform::PlistValue(std::string("previous")));
    const auto before = scratch.dictionaryRepresentation();
    const auto outcome = TCPushMessage::handleSignInReply(response->body, scratch);
    if (outcome != TCPushMessage::ReplyOutcome::Stored && scratch.dictionaryRepresentation() != before) {
      fail("a refused reply changed the settings");
    }
    if (outcome == TCPushMessage::ReplyOutcome::Stored && scratch.string("seq") != "0") fail("no fresh sequence");
  }
  TCPushMessage::startPushMsgServerUserIdSignUrl(userId, signUrl);
  settle();
  TCPushMessage::setHttpClient(nullptr);
  TCPushMessage::setSettingsStore(nullptr);
  if (server.requests.empty() || server.requests.size() > 1 + TCPushMessage::kMaxRetries) fail("retries unbounded");
  const std::string expected = TCPushMessage::signInUrl(signUrl, userId, std::nullopt);
  for (const auto& request : server.requests) {
    if (request.url != expected) fail("a retry asked for something else");
  }
  static const std::set<std::string> kKeys = {"kRequestHostURL", "sub_url", "cname", "token", "seq"};
  for (const auto& [key, value] : store.dictionaryRepresentation()) {
    if (!kKeys.count(key) || !value.string()) fail("the sign-in stored something else");
  }
}

struct UploadListener : LogUploadDelegate {
  std::vector<long> states;
  const TVBoxLogUploadService* service = nullptr;
  void uploadLogStateChangeNotify() override { states.push_back(service->uploadLocalLogActionStateFlag()); }
};

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void logUpload(Server& server, platform::HttpClient& client, const std::string& archive) {
  const std::string folder = platform::SystemFolders::home() + "/log";
  std::filesystem::create_directories(folder);
  TVBoxLogUploadService::Options options;
  options.logFolder = folder;
  options.uploadUrl = "http://meeting.tvbox.example/log/formhandle.php?wqz_p=c";
  options.sessionKey = "TVBOXPHONELOGFORMACCESS";
  options.client = &client;
  const auto service = std::make_shared<TVBoxLogUploadService>(options);
  const auto listener = std::make_shared<UploadListener>();
  listener->service = service.get();
  service->setDelegate(listener);
  service->setZipfile("BVIOSControl_2026_12_15_10_00_00.zip");
  std::ofstream(service->getZipFileNamePath(), std::ios::binary) << archive;
  const Reply first = server.replies.empty() ? Reply(platform::HttpError{}) : server.replies.front();
  if (!service->uploadLocalLog()) fail("the upload did not start");
  settle();
  long expected = TVBoxLogUploadService::kFailed;
  if (const auto* response = std::get_if<platform::HttpResponse>(&first)) {
    if (upper(response->body) == TVBoxLogUploadService::kSuccessReply) expected = TVBoxLogUploadService::kDone;
  }
  if (listener->states != std::vector<long>{TVBoxLogUploadService::kRunning, expected}) fail("wrong upload states");
  if (server.requests.size() != 1 || server.requests[0].body.find(archive) == std::string::npos) {
    fail("the archive did not go out whole");
  }
  if (std::filesystem::exists(service->getZipFileNamePath())) fail("the archive stayed after the reply");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || !kSetUp) return 0;
  auto pieces = fuzzinput::split(data + 1, size - 1, 8);
  const std::string value = pieces.empty() ? std::string() : text(pieces.front());
  Server server;
  for (std::size_t i = 1; i < pieces.size(); ++i) server.replies.push_back(replyOf(pieces[i]));
  platform::HttpClient client(platform::MainLoop::shared(),
                              [&server](const platform::HttpRequest& r) { return server.answer(r); });
  switch (data[0] % 3) {
    case 0: versionCheck(server, client, value); break;
    case 1: pushSignIn(server, client, value); break;
    default: logUpload(server, client, value); break;
  }
  return 0;
}
