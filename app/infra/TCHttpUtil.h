#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/baselib/HttpUtil.h"
#include "platform/foundation/reachability.h"
#include "platform/foundation/settings_store.h"

// The application's entry to the conferencing service's REST servers: the chosen server
// environment and one URL per operation, the reachability gate (offline requests fail at
// once with code 1002 and send nothing), GET and JSON POST through the shared transport with
// one retry, and the common status texts. It bounds its transport's replies by the table of
// TCReplyBounds.
//
// The retry resends a GET after any failure but a cancellation; a POST is resent only when it
// provably never reached the server (the host did not resolve or refused the connection), so
// a reservation, an SMS code or a password reset is never sent twice.
//
// The base URL of the environments can be replaced for tests and the demo: the setting
// "restBaseURL", else the environment variable TVBOX_REST_BASE_URL (e.g.
// "http://127.0.0.1:8080/rest"), replaces whichever is chosen; the setting
// "restServerBaseURLs" (a list of texts) replaces the environments' own addresses entry by
// entry, so each environment of the server chooser can have a server of its own.
// Main thread only.
class TCHttpUtil : public HttpUtil {
 public:
  struct Server {
    std::string id;
    std::string title;
    std::string url;
  };
  static constexpr int kPathCount = 29;
  static constexpr const char* kBaseUrlSetting = "restBaseURL";
  static constexpr const char* kBaseUrlEnvironment = "TVBOX_REST_BASE_URL";
  static constexpr const char* kServerUrlsSetting = "restServerBaseURLs";
  static constexpr int kOfflineCode = 1002;

  // Shows the network warnings; replaceable (tests, console front end).
  using AlertPresenter =
      std::function<void(const std::string& title, const std::string& message, const std::string& button)>;

  // Sends through `transport`, gates on `reachability`, reads the server choice from `store`.
  TCHttpUtil(HttpUtil& transport, platform::Reachability& reachability, platform::SettingsStore& store);
  ~TCHttpUtil() override;

  // The application's instance over the shared transport, monitor and store.
  static TCHttpUtil& sharedHttpUtil();

  // The three environments, in the order the server chooser stores.
  static const std::vector<Server>& serverList();
  // Property names and paths, in declaration order.
  static const std::array<std::pair<const char*, const char*>, kPathCount>& pathTable();
  // Status (decimal text) -> text shown to the user.
  static const std::map<std::string, std::string>& commonStatusTable();
  static std::optional<std::string> commonStatusText(long long status);

  // Rebuilds mainHost and every path from the stored environment (an index outside 0..2 or
  // not a number means 0).
  void resetServer();
  std::string mainHost;

  const std::string& sendInstallPcLinkRequestInterface() const { return paths_[0]; }
  void setSendInstallPcLinkRequestInterface(std::string v) { paths_[0] = std::move(v); }
  const std::string& userLoginInterface() const { return paths_[1]; }
  void setUserLoginInterface(std::string v) { paths_[1] = std::move(v); }
  const std::string& userLogoutInterface() const { return paths_[2]; }
  void setUserLogoutInterface(std::string v) { paths_[2] = std::move(v); }
  const std::string& sendActiveCodeInterface() const { return paths_[3]; }
  void setSendActiveCodeInterface(std::string v) { paths_[3] = std::move(v); }
  const std::string& validActiveCodeInterface() const { return paths_[4]; }
  void setValidActiveCodeInterface(std::string v) { paths_[4] = std::move(v); }
  const std::string& sendResetRequestInterface() const { return paths_[5]; }
  void setSendResetRequestInterface(std::string v) { paths_[5] = std::move(v); }
  const std::string& resetValidActiveCodeInterface() const { return paths_[6]; }
  void setResetValidActiveCodeInterface(std::string v) { paths_[6] = std::move(v); }
  const std::string& resetPasswordInterface() const { return paths_[7]; }
  void setResetPasswordInterface(std::string v) { paths_[7] = std::move(v); }
  const std::string& getVersionInterface() const { return paths_[8]; }
  void setGetVersionInterface(std::string v) { paths_[8] = std::move(v); }
  const std::string& getTimelyconfListInterface() const { return paths_[9]; }
  void setGetTimelyconfListInterface(std::string v) { paths_[9] = std::move(v); }
  const std::string& getConferenceListInterface() const { return paths_[10]; }
  void setGetConferenceListInterface(std::string v) { paths_[10] = std::move(v); }
  const std::string& uploadLogsInterface() const { return paths_[11]; }
  void setUploadLogsInterface(std::string v) { paths_[11] = std::move(v); }
  const std::string& createConference() const { return paths_[12]; }
  void setCreateConference(std::string v) { paths_[12] = std::move(v); }
  const std::string& updateConference() const { return paths_[13]; }
  void setUpdateConference(std::string v) { paths_[13] = std::move(v); }
  const std::string& cancelConference() const { return paths_[14]; }
  void setCancelConference(std::string v) { paths_[14] = std::move(v); }
  const std::string& getContactsListInterface() const { return paths_[15]; }
  void setGetContactsListInterface(std::string v) { paths_[15] = std::move(v); }
  const std::string& get_serverTime() const { return paths_[16]; }
  void setGet_serverTime(std::string v) { paths_[16] = std::move(v); }
  const std::string& roleSetting() const { return paths_[17]; }
  void setRoleSetting(std::string v) { paths_[17] = std::move(v); }
  const std::string& getRoleSetting() const { return paths_[18]; }
  void setGetRoleSetting(std::string v) { paths_[18] = std::move(v); }
  const std::string& enterNowInterface() const { return paths_[19]; }
  void setEnterNowInterface(std::string v) { paths_[19] = std::move(v); }
  const std::string& getMeetingInfoInterface() const { return paths_[20]; }
  void setGetMeetingInfoInterface(std::string v) { paths_[20] = std::move(v); }
  const std::string& resendActiveCodeInterface() const { return paths_[21]; }
  void setResendActiveCodeInterface(std::string v) { paths_[21] = std::move(v); }
  const std::string& mobileAddressInterface() const { return paths_[22]; }
  void setMobileAddressInterface(std::string v) { paths_[22] = std::move(v); }
  const std::string& getoAuthConfigInterface() const { return paths_[23]; }
  void setGetoAuthConfigInterface(std::string v) { paths_[23] = std::move(v); }
  const std::string& uploadUserInfo() const { return paths_[24]; }
  void setUploadUserInfo(std::string v) { paths_[24] = std::move(v); }
  const std::string& getEnterpriseContacts() const { return paths_[25]; }
  void setGetEnterpriseContacts(std::string v) { paths_[25] = std::move(v); }
  const std::string& searchFromEnterpriseContacts() const { return paths_[26]; }
  void setSearchFromEnterpriseContacts(std::string v) { paths_[26] = std::move(v); }
  const std::string& getMobileVersion() const { return paths_[27]; }
  void setGetMobileVersion(std::string v) { paths_[27] = std::move(v); }
  const std::string& getConfLink() const { return paths_[28]; }
  void setGetConfLink(std::string v) { paths_[28] = std::move(v); }

  // -1 not yet known, 0 not reachable, 1 mobile network, 2 Wi-Fi.
  int networkReachabilityStatus() const { return networkReachabilityStatus_; }
  void setNetworkReachabilityStatus(int status) { networkReachabilityStatus_ = status; }
  void startNetWorkMonitor();
  // Whether a GET or JSON POST goes out now; otherwise it fails at once as offline.
  bool gateOpen() const;
  void setAlertPresenter(AlertPresenter presenter) { alertPresenter_ = std::move(presenter); }

  void requestUrlOkBlockNgBlock(const std::string& url, OkBlock ok, NgBlock ng) override;
  void postRequestUrlParaOkBlockNgBlock(const std::string& url, const nlohmann::json& para, OkBlock ok,
                                        NgBlock ng) override;
  // Multipart uploads: nothing at all happens while offline; no retry. The file goes under
  // the part name "FILE" as "application/zip".
  void postRequestUrlParaFileOkBlockNgBlock(const std::string& url, const nlohmann::json& para,
                                            const std::string& filePath, OkBlock ok, NgBlock ng) override;
  void postRequestUrlParaImageKeyImageOkBlockNgBlock(const std::string& url, const nlohmann::json& para,
                                                     const std::string& imageKey, const platform::Image& image,
                                                     OkBlock ok, NgBlock ng) override;
  // Forwarded only while the monitor reports anything but "not reachable".
  void requestHtmlUrlOkBlockNgBlock(const std::string& url, OkBlock ok, NgBlock ng) override;
  void cancel() override;

  // Escapes what may not stand in a URL (blanks, non-ASCII, quotes...) as UTF-8 percent
  // sequences; an existing "%XX" sequence is kept, so a built URL is never escaped twice.
  static std::string escapeUrl(std::string_view url);
  // Escapes one query name or value: everything but unreserved characters, so a caller's
  // text can never add or override a query item ("&", "=", "#", "?", "+" all escaped).
  static std::string percentEncodeQueryComponent(std::string_view text);
  // "a=1&b=x%26y" from name/value pairs, each component escaped.
  static std::string queryString(const std::vector<std::pair<std::string, std::string>>& items);

  // The record of a request refused while offline.
  static FailureRecord offlineFailure();

 private:
  void onReachability(platform::ReachabilityStatus status);

  HttpUtil& transport_;
  platform::Reachability& reachability_;
  platform::SettingsStore& store_;
  std::array<std::string, kPathCount> paths_;
  int networkReachabilityStatus_ = 0;
  platform::Reachability::ObserverId observer_ = 0;
  AlertPresenter alertPresenter_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // seen by queued reachability reports
};
