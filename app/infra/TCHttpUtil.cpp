/*
 * Sends requests through a wrapped HttpUtil and adds a network gate, a single retry and the choice
 * of server. resetServer settles the host and builds the full addresses from a fixed path table,
 * while the reachability observer keeps the status that the gate reads. A plain GET or POST that
 * the gate refuses fails at once with the offline record; otherwise it goes to the transport and
 * may be sent a second time. Uploads and HTML fetches make their own network test and are not
 * retried here. The helpers at the end escape addresses and build query strings.
 */
#include "app/infra/TCHttpUtil.h"

#include <cstdlib>
#include <memory>

#include "app/infra/TCLog.h"
#include "app/infra/TCReplyBounds.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/alert_controller.h"

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Writes the high half of the byte, then the low half: 0xE4 gives 14 and 4, hence "%E4".
void appendEscaped(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// Transport failures after which the request certainly never reached the server.
bool neverReachedServer(int code) {
  // This list decides which POSTs are sent twice. A code that can also occur after the server has
  // received the request, such as a timeout, must stay out of it.
  return code == platform::HttpError::CannotFindHost || code == platform::HttpError::CannotConnectToHost ||
         code == platform::HttpError::BadUrl || code == platform::HttpError::UnsupportedUrl;
}

void defaultAlert(const std::string& title, const std::string& message, const std::string& button) {
  auto alert = std::make_shared<platform::AlertView>(title, message, std::weak_ptr<platform::AlertViewDelegate>(),
                                                     button, std::vector<std::string>{});
  alert->show();
}

}  // namespace

TCHttpUtil::TCHttpUtil(HttpUtil& transport, platform::Reachability& reachability, platform::SettingsStore& store)
    : HttpUtil(WithoutTransport{}),
      transport_(transport),
      reachability_(reachability),
      store_(store),
      alertPresenter_(defaultAlert) {
  // Each request's reply is bounded by what its caller reads of it.
  transport_.setReplyBound([](const std::string& url) { return TCReplyBounds::forUrl(url); });
  // Fills mainHost and paths_, so full addresses are ready as soon as the object exists.
  resetServer();
}

TCHttpUtil::~TCHttpUtil() {
  // The observer's callback captures this, so it is taken off before the members go away.
  if (observer_) reachability_.removeObserver(observer_);
  *alive_ = false;
}

TCHttpUtil& TCHttpUtil::sharedHttpUtil() {
  // Created on first use and never deleted, so the destructor does not run for this instance at
  // program exit.
  static TCHttpUtil* instance =
      new TCHttpUtil(HttpUtil::sharedHttpUtil(), platform::Reachability::shared(), platform::SettingsStore::standard());
  return *instance;
}

const std::vector<TCHttpUtil::Server>& TCHttpUtil::serverList() {
  // The stored setting "indexOfChoseServer" is a position in this list. Reordering the rows would
  // send existing installations to another server; the first row is also the fallback.
  static const std::vector<Server> kServers = {
      {"online", "线上E环境", "https://rest.tvbox-online.example/rest"},
      {"single", "线下D单套部署", "https://single.tvbox-deploy.example/rest"},
      {"ptest", "平台测试环境", "https://ptest.tvbox-platform.example/rest"},
  };
  return kServers;
}

// resetServer fills paths_ by position from this table, so moving a row changes the address that
// each index yields.
const std::array<std::pair<const char*, const char*>, TCHttpUtil::kPathCount>& TCHttpUtil::pathTable() {
  static const std::array<std::pair<const char*, const char*>, kPathCount> kPaths = {{
    {"sendInstallPcLinkRequestInterface", "/account/mobile/sendPCUrl"},
    {"userLoginInterface", "/user/login/loginAccount"},
    {"userLogoutInterface", "/user/logout/logoutAccount"},
    {"sendActiveCodeInterface", "/account/mobile/sendRegistActiveCode"},
    {"validActiveCodeInterface", "/account/mobile/validRegistActiveCode"},
    {"sendResetRequestInterface", "/account/mobile/sendResetRequest"},
    {"resetValidActiveCodeInterface", "/account/mobile/validActiveCode"},
    {"resetPasswordInterface", "/account/mobile/resetPassword"},
    {"getVersionInterface", "/user/setting/getVersion"},
    {"getTimelyconfListInterface", "/conference/business/getTimelyconfList"},
    {"getConferenceListInterface", "/conference/business/getConferenceList"},
    {"uploadLogsInterface", "/account/mobile/uploadBugFiles"},
    {"createConference", "/conference/conference/reservConference"},
    {"updateConference", "/conference/conference/updateReservConference"},
    {"cancelConference", "/conference/conference/cancelReservConference"},
    {"getContactsListInterface", "/contacts/contacts/getContactsList"},
    {"get_serverTime", "/rs/web/getSysTime"},
    {"roleSetting", "/conference/setting/RoleSetting"},
    {"getRoleSetting", "/conference/setting/getRoleSetting"},
    {"enterNowInterface", "/conference/conference/joinConference"},
    {"getMeetingInfoInterface", "/conference/business/getClientDate"},
    {"resendActiveCodeInterface", "/user/setting/userInfo"},
    {"mobileAddressInterface", "/contacts/contacts/import"},
    {"getoAuthConfigInterface", "/user/login/getoAuthConfig"},
    {"uploadUserInfo", "/user/setting/userInfo"},
    {"getEnterpriseContacts", "/contacts/organization/getNodeInfoById/"},
    {"searchFromEnterpriseContacts", "/contacts/organization/searchContacts?"},
    {"getMobileVersion", "/account/mobile/getVersion/"},
    {"getConfLink", "/conference/conference/getConfLinkToUC?"}
  }};
  return kPaths;
}

const std::map<std::string, std::string>& TCHttpUtil::commonStatusTable() {
  // Keys are status numbers in decimal text, as std::to_string writes them. The "-1" row must
  // stay, because offlineFailure dereferences its text without a test.
  static const std::map<std::string, std::string> kTable = {
      {"50101", "朗越服务器出了小问题，等等再试…"},
      {"50102", "朗越服务器出了小问题，等等再试…"},
      {"50104", "朗越服务器出了小问题，等等再试…"},
      {"50401", "验证码不正确"},
      {"50402", "输入的账号与密码不匹配"},
      {"50403", "帐号未激活"},
      {"50405", "帐号已在其他移动设备上登录"},
      {"50409", "简约版用户不能登录"},
      {"-1", "你的网络连接有问题，检查后再重连…"},
  };
  return kTable;
}

std::optional<std::string> TCHttpUtil::commonStatusText(long long status) {
  const auto& table = commonStatusTable();
  // Status 50402 is looked up as "50402" and finds its text; a status without a row, such as 0,
  // gives nothing.
  const auto it = table.find(std::to_string(status));
  if (it == table.end()) return std::nullopt;
  return it->second;
}

FailureRecord TCHttpUtil::offlineFailure() {
  return FailureRecord::make(kOfflineCode, *commonStatusText(-1), NSURLErrorKey);
}

// Goes from the weakest source to the strongest, each replacing the host set before it: the
// built-in row, the stored address at the same index, then an override. Call it again after
// changing any of these settings, since nothing here watches them.
void TCHttpUtil::resetServer() {
  std::size_t index = 0;
  if (const auto stored = store_.string("indexOfChoseServer")) {
    char* end = nullptr;
    // A stored "1" selects the second row; "3" fails the size test and text without digits leaves
    // end at the start, so both keep index 0.
    const long v = std::strtol(stored->c_str(), &end, 10);
    // Anything but 0..2 (an older installation, a damaged file) falls back to the first.
    if (end != stored->c_str() && v >= 0 && static_cast<std::size_t>(v) < serverList().size()) {
      index = static_cast<std::size_t>(v);
    }
  }
  mainHost = serverList()[index].url;
  // A stored list that is too short, or whose entry is empty or not text, leaves the built-in
  // address in place.
  if (const auto urls = store_.object(kServerUrlsSetting); urls && urls->array() && index < urls->array()->size()) {
    const auto* url = (*urls->array())[index].string();
    if (url && !url->empty()) mainHost = *url;
  }
  // The environment variable counts only when the override setting is missing or empty.
  if (const auto over = store_.string(kBaseUrlSetting); over && !over->empty()) {
    mainHost = *over;
  } else if (const char* env = std::getenv(kBaseUrlEnvironment); env && *env) {
    mainHost = env;
  }
  // Has to come last, because each entry is a finished string holding its own copy of the host.
  for (int i = 0; i < kPathCount; ++i) paths_[i] = mainHost + pathTable()[i].second;
}

// Any status above 0 opens the gate, and so does -2; 0 and -1 close it. Since startNetWorkMonitor
// sets -1, plain GET and POST requests fail as offline from that call until an opening status is
// reported.
bool TCHttpUtil::gateOpen() const { return networkReachabilityStatus_ > 0 || networkReachabilityStatus_ == -2; }

void TCHttpUtil::startNetWorkMonitor() {
  // Set before monitoring starts; done afterwards, it could overwrite a status that had already
  // been reported.
  networkReachabilityStatus_ = -1;
  // Calling this method again restarts the status but adds no second observer, which would show
  // every notice twice.
  if (!observer_) {
    // The callback holds only a weak reference to alive_. A call that comes after this object is
    // gone finds it expired and leaves the captured this untouched.
    std::weak_ptr<bool> alive = alive_;
    observer_ = reachability_.addObserver([this, alive](platform::ReachabilityStatus s) {
      if (alive.lock()) onReachability(s);
    });
  }
  reachability_.startMonitoring();
}

void TCHttpUtil::onReachability(platform::ReachabilityStatus status) {
  // The status is recorded whatever the notice setting says; that setting controls only the
  // alerts.
  networkReachabilityStatus_ = static_cast<int>(status);
  const bool notice = store_.boolean("networkNoticeConfig");
  switch (status) {
    case platform::ReachabilityStatus::ViaWiFi:
      TC_FLOG << "当前网络状态为Wifi";
      break;
    case platform::ReachabilityStatus::NotReachable:
      if (notice && alertPresenter_) {
        alertPresenter_(platform::localized("提示"), platform::localized("你正处于离线状态"), "确定");
      }
      TC_FLOG << "当前网络状态不可达";
      break;
    default:
      // An unknown status says nothing about mobile data: no warning for it.
      if (notice && alertPresenter_ && status == platform::ReachabilityStatus::ViaWWAN) {
        alertPresenter_(platform::localized("提示"),
                        platform::localized("你正在使用移动网络开会，可能会被运营商收取流量费用"), "确定");
      }
      TC_FLOG << "当前网络状态为移动网络";
      break;
  }
}

namespace {

// One request with its caller's callbacks, held by its first attempt's handlers and its
// retry: the callbacks are not copied for every attempt.
struct Request {
  // Held by reference, so the transport must outlive every request that is still waiting for its
  // reply.
  HttpUtil& transport;
  // Already escaped for a GET, but exactly as the caller gave it for a POST.
  std::string url;
  nlohmann::json para;  // POST only
  HttpUtil::OkBlock ok;
  HttpUtil::NgBlock ng;
};

HttpUtil::OkBlock passOn(const std::shared_ptr<const Request>& request) {
  return [request](const nlohmann::json& reply) { request->ok(reply); };
}

}  // namespace

void TCHttpUtil::requestUrlOkBlockNgBlock(const std::string& url, OkBlock ok, NgBlock ng) {
  // Wrapped before the gate is tested, because the refusal just below calls it directly.
  ng = orNoop(std::move(ng));
  std::string escaped = escapeUrl(url);
  if (!gateOpen()) {
    ng(offlineFailure());
    return;
  }
  const auto request = std::make_shared<const Request>(
      Request{transport_, std::move(escaped), nullptr, orNoop(std::move(ok)), std::move(ng)});
  // The first attempt's failure is not reported: it starts the same GET once more. That second
  // attempt carries the caller's own callbacks, so its outcome is final and no third attempt
  // follows.
  transport_.requestUrlOkBlockNgBlock(request->url, passOn(request), [request](const FailureRecord& e) {
    // A cancelled first attempt ends here, with neither a retry nor a call to either callback.
    if (e.code == platform::HttpError::Cancelled) return;
    request->transport.requestUrlOkBlockNgBlock(request->url, request->ok, request->ng);
  });
}

void TCHttpUtil::postRequestUrlParaOkBlockNgBlock(const std::string& url, const nlohmann::json& para, OkBlock ok,
                                                  NgBlock ng) {
  ng = orNoop(std::move(ng));
  if (!gateOpen()) {
    ng(offlineFailure());
    return;
  }
  // Keeps copies of the address and parameters, since a retry runs after this method has returned
  // and the caller's arguments may be gone.
  const auto request =
      std::make_shared<const Request>(Request{transport_, url, para, orNoop(std::move(ok)), std::move(ng)});
  transport_.postRequestUrlParaOkBlockNgBlock(request->url, request->para, passOn(request),
                                              [request](const FailureRecord& e) {
    if (e.code == platform::HttpError::Cancelled) return;
    // A POST that may have reached the server is not sent again: it may have taken effect.
    if (!neverReachedServer(e.code)) {
      request->ng(e);
      return;
    }
    request->transport.postRequestUrlParaOkBlockNgBlock(request->url, request->para, request->ok, request->ng);
  });
}

void TCHttpUtil::postRequestUrlParaFileOkBlockNgBlock(const std::string& url, const nlohmann::json& para,
                                                      const std::string& filePath, OkBlock ok, NgBlock ng) {
  // Stricter than gateOpen: here -2 does not pass. When the test fails, the method returns without
  // calling either callback.
  if (networkReachabilityStatus_ <= 0 || !transport_.manager()) return;
  auto parts = formFields(para);
  platform::MultipartPart file;
  file.name = "FILE";
  // "/tmp/logs.zip" is sent under the name "logs.zip"; a path without a slash is used whole.
  const auto slash = filePath.find_last_of('/');
  file.filename = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
  file.contentType = "application/zip";
  file.filePath = filePath;
  parts.push_back(std::move(file));
  auto fail = orNoop(std::move(ng));
  // Goes to the manager directly, not through the transport's request methods, so the timeout, the
  // reply bound and the conversion of the error to a FailureRecord are all supplied here.
  transport_.manager()->postMultipart(
      url, std::move(parts), orNoop(std::move(ok)),
      [fail](const platform::HttpError& e) { fail(FailureRecord::fromHttpError(e)); }, kTimeout,
      TCReplyBounds::forUrl(url));
}

void TCHttpUtil::postRequestUrlParaImageKeyImageOkBlockNgBlock(const std::string& url, const nlohmann::json& para,
                                                               const std::string& imageKey,
                                                               const platform::Image& image, OkBlock ok, NgBlock ng) {
  if (networkReachabilityStatus_ <= 0) return;
  transport_.postRequestUrlParaImageKeyImageOkBlockNgBlock(url, para, imageKey, image, std::move(ok), std::move(ng));
}

void TCHttpUtil::requestHtmlUrlOkBlockNgBlock(const std::string& url, OkBlock ok, NgBlock ng) {
  // Asks the reachability object directly instead of reading the recorded status, so the result
  // does not depend on startNetWorkMonitor having run. Only NotReachable stops the fetch; an
  // unknown status lets it through.
  if (reachability_.status() == platform::ReachabilityStatus::NotReachable) return;
  transport_.requestHtmlUrlOkBlockNgBlock(url, std::move(ok), std::move(ng));
}

void TCHttpUtil::cancel() { transport_.cancel(); }

// Escapes a whole address while leaving its structure and existing escapes alone: "a b%20c%zz"
// becomes "a%20b%20c%25zz". Running it over its own output changes nothing. Text outside ASCII is
// escaped byte by byte, so "é" becomes "%C3%A9".
std::string TCHttpUtil::escapeUrl(std::string_view url) {
  static const std::string_view kReserved = ":/?#[]@!$&'()*+,;=";
  std::string out;
  out.reserve(url.size());
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    // The length test comes first, so a percent sign among the last two characters is not read
    // past the end and becomes "%25". For a complete escape only the sign is added here; its two
    // digits pass as unreserved characters in the next rounds.
    if (c == '%' && i + 2 < url.size() && isHex(url[i + 1]) && isHex(url[i + 2])) {
      out += '%';
    } else if (isUnreserved(c) || kReserved.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

// Escapes reserved characters and percent signs too, so a value cannot break up the query: "a=1&b"
// becomes "a%3D1%26b". Give it raw text and apply it once, since "%20" would turn into "%2520".
std::string TCHttpUtil::percentEncodeQueryComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out += ch;
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

// {"q", "a b"} and {"n", ""} give "q=a%20b&n=": order is kept, and an empty value still gets its
// equals sign. The result passes through escapeUrl unchanged, so it can be part of an address
// given to the GET method.
std::string TCHttpUtil::queryString(const std::vector<std::pair<std::string, std::string>>& items) {
  std::string out;
  for (const auto& [name, value] : items) {
    if (!out.empty()) out += '&';
    out += percentEncodeQueryComponent(name);
    out += '=';
    out += percentEncodeQueryComponent(value);
  }
  return out;
}
