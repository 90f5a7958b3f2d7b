#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/foundation/http_client.h"
#include "platform/media/image.h"
#include "platform/runloop/main_loop.h"
#include "platform/ui/geometry.h"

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
  static bool haveNetworkAvailable() { return true; }
  static bool vibrate() { return true; }  // the device has no vibration motor here
  static platform::Image imageWithColor(platform::Image::Rgba color);
  // Pretty-printed JSON text; nothing for a value that is not an object or array.
  static std::optional<std::string> DataTOjsonString(const nlohmann::json& value);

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
