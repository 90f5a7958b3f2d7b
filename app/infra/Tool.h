#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/current_date.h"
#include "platform/foundation/date_format.h"
#include "platform/foundation/http_client.h"
#include "platform/foundation/reachability.h"
#include "platform/foundation/settings_store.h"
#include "platform/media/image.h"
#include "platform/runloop/main_loop.h"
#include "platform/ui/color.h"
#include "platform/ui/font.h"
#include "platform/ui/geometry.h"

namespace platform {
class ProgressHUD;
class View;
}  // namespace platform

// An object that lists its declared properties by name, for Tool::getObjectData.
class PropertyListing {
 public:
  // Nothing (null), a plain JSON value, a nested object or a list of values.
  struct Value {
    std::variant<std::monostate, nlohmann::json, std::shared_ptr<const PropertyListing>, std::vector<Value>> v;
  };
  virtual ~PropertyListing() = default;
  virtual std::vector<std::pair<std::string, Value>> declaredProperties() const = 0;
};

// Tool functions shared by the box screens: screen-relative sizes, dialled-number checks,
// the texts of the box's common result codes, the asynchronous JSON request and version
// comparison of the upgrade check, and small conversions. Sizes take the screen's size in
// points (the main screen's by default). Main thread for the request; the rest is pure.
class Tool {
 public:
  static platform::Size mainScreenSize();

  static double navigationButtonFontSize(platform::Size screen = mainScreenSize());
  static double ratioFontSize(platform::Size screen = mainScreenSize());
  static double cellSmallFontSize() { return 14; }
  static double cellBigFontSize() { return 16; }
  static double navigationTitleFontSize() { return 18; }
  static double cellHeight(platform::Size screen = mainScreenSize());
  static double rockerWidth(platform::Size screen = mainScreenSize());
  static double focusWidth(platform::Size screen = mainScreenSize());
  static double focusHeight(platform::Size screen = mainScreenSize());
  static platform::Size currentFocusSize(platform::Size screen = mainScreenSize());
  static double ratioTopMargin(platform::Size screen = mainScreenSize());

  // 2 mobile number, 1 landline, 0 neither.
  static int isMobileNumber(std::string_view text);
  // One integer (after optional leading white space) and nothing after it.
  static bool isPureInt(std::string_view text);
  // The localised text of a common result code's key, or "error:<code>" for other codes.
  static std::string getCommonErrorByCode(long code);
  static std::optional<std::string> commonErrorKey(long code);
  static bool isEqualWith(const nlohmann::json& a, const nlohmann::json& b) { return a == b; }
  // Percent escapes replaced by their UTF-8 characters; nothing when an escape is malformed.
  static std::optional<std::string> decodeString(std::string_view text);
  static std::string versionString();  // "V" + the bundle's CFBundleVersion
  static void openSettingWifi();
  static void openSetting() { openSettingWifi(); }
  static std::optional<std::string> getControlVersion();  // the bundle's CFBundleVersion
  static bool haveNetworkAvailable() { return true; }
  // One vibration (system sound 4095); recorded by the system-sound stand-in.
  static bool vibrate();
  static platform::Image imageWithColor(platform::Image::Rgba color);
  // Pretty-printed JSON text; nothing for a value that is not an object or array.
  static std::optional<std::string> DataTOjsonString(const nlohmann::json& value);

  static platform::Color darkAsNightGrey() { return platform::Color::rgb(0, 80, 130); }
  static platform::Color textFieldPlaceholderGrey() { return platform::Color::rgb(144, 174, 194); }
  static platform::Color whisperGrey() { return platform::Color::rgb(82, 122, 148); }

  // Adds `hud` to `view` with the label and a square box, and shows it.
  static void showHUDAndViewAndHUD(const std::string& text, platform::View& view,
                                   const std::shared_ptr<platform::ProgressHUD>& hud);
  // A text-only overlay over `view` with the text as its 15-point detail, gone after `delay` s.
  static std::shared_ptr<platform::ProgressHUD> toastViewHideAfterDelay(const std::string& text, platform::View& view,
                                                                       double delay);
  // The network name of the first interface that reports one; "" when none does.
  static std::string getCurrentConnectedWifiName();
  static std::string getCurrentConnectedWifiName(const std::vector<std::optional<std::string>>& interfaceNetworkNames);
  static bool isEnableWIFI(const platform::Reachability& reachability = platform::Reachability::shared()) {
    return reachability.isReachableViaWiFi();
  }
  static bool sendNotificationObject(const std::string& name, const void* object);

  // A text setting, written to disk at once; the empty text when the key is missing.
  static void setDefaultsValue(const std::string& key, const std::string& value,
                               platform::SettingsStore& store = platform::SettingsStore::standard());
  static std::string getDefaultsValue(const std::string& key,
                                      platform::SettingsStore& store = platform::SettingsStore::standard());
  // Whether "Scanned" holds a non-empty value.
  static bool isScanned(platform::SettingsStore& store = platform::SettingsStore::standard());

  // Box names remembered in the list "ScannedBox" of "HistoryInfo.plist" (documents folder),
  // one JSON text per box with boxID, boxName, wifiName and wifiPassword. The file is
  // readable by the user only: it may hold Wi-Fi passwords.
  static std::string historyInfoPath();
  // Renames the box or adds it; entries that are not ours are kept as they are. False when
  // the file could not be written, or was neither read nor kept aside (left as it was).
  static bool updateSaveBoxNameWithIDBoxName(const std::string& boxID, const std::string& boxName,
                                             const std::string& path = historyInfoPath());
  static std::optional<std::string> getBoxNameWithID(const std::string& boxID,
                                                     const std::string& path = historyInfoPath());

  static bool isNullOrEmpty(const std::optional<std::string>& text) { return !text || text->empty(); }
  // Does nothing: attendee records are the remote-control model's to keep.
  static void cacheAttendeeInfo(const nlohmann::json& /*attendeeInfo*/) {}
  // An IPv4 address, optionally followed by "/" and a prefix length of 0 to 32.
  static bool validateIP(std::string_view text);
  // The day `days` from now as "yyyy年MM月dd日".
  static std::string getDaysLater(int days, platform::Date now = platform::currentDate());
  static std::string getLanuchImageName(platform::Size screen = mainScreenSize());
  // 2 points larger on 667-point screens, 3 on 736-point ones.
  static platform::Font adjustFont(const platform::Font& font, platform::Size screen = mainScreenSize());
  // The declared properties as an object, nested objects the same way, missing values null.
  // Nesting deeper than a sane depth (a cycle) ends in null instead of recursing for ever.
  static nlohmann::json getObjectData(const PropertyListing& object);
  // Deletes the log files whose date stamp in the name ("..._yyyy_MM_dd...") is at least
  // `days` calendar days before `now`; returns how many went.
  static int deleteLastLog(int days, const std::string& logFolder = defaultLogFolder(),
                           platform::Date now = platform::currentDate());
  static std::string defaultLogFolder();

  // Completion with the decoded value, or nothing and an error text: the transport error,
  // the HTTP status as decimal text when it is not 200, "No data was returned", or the
  // parse failure. Runs on `queue`.
  using JsonCompletion = std::function<void(std::optional<nlohmann::json>, std::optional<std::string>)>;
  static void JSONWithAsyncRequestQueueCompletionHandler(platform::HttpRequest request, platform::MainLoop& queue,
                                                         JsonCompletion completion,
                                                         platform::HttpClient& client = platform::HttpClient::shared());
  // As above; a value that is not an object becomes the error "JSON Result is not object type".
  static void JSONObjectFromRequestQueueCompletionHandler(platform::HttpRequest request, platform::MainLoop& queue,
                                                          JsonCompletion completion,
                                                          platform::HttpClient& client = platform::HttpClient::shared());
  // -1, 0 or 1 comparing dotted versions part by part (at most four parts, each by its
  // leading digits); a missing part counts as 0, so "1.2" is older than "1.2.0.1".
  static int compareWithVersionVersion(std::string_view a, std::string_view b);
};
