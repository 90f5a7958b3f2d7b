/*
 * Supplies the box screens with helpers that keep no state of their own; what lasts is in the
 * settings store, the box history file and the log folder. Layout values are fractions of the
 * screen, adjusted at a height threshold. The object request wraps the general JSON request, whose
 * outcome is posted to the caller's loop. The box history is read whole, changed in memory and
 * written back whole, and a name lookup reads the file afresh.
 */
#include "app/infra/Tool.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/baselib/NSStringAddition.h"
#include "app/baselib/NSStringRegular.h"
#include "app/baselib/ResourceManager.h"
#include "app/infra/NSStringStringRegular.h"
#include "engine/base/duv_fileutils.h"
#include "engine/base/duv_logfile.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/json_util.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/stored_dictionary.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/system_services.h"
#include "platform/media/system_sound.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/screen.h"

namespace {

// Two small-screen tests, as the box screens were laid out: fonts shrink below 569 points,
// sizes at 567 points and less (so a 568-point screen has small fonts at normal sizes).
bool smallFonts(platform::Size s) { return std::floor(s.height) < 569; }
// The height is floored first, so 567.5 still counts as small.
bool smallSizes(platform::Size s) { return std::floor(s.height) <= 567; }

// Splits at the dots into at most four numbers and ignores whatever follows the fourth. "1.2b3.4"
// gives 1, 2 and 4, because a part ends at its first non-digit. A part without leading digits is
// 0, and an empty text still gives one part, 0.
std::vector<long long> versionParts(std::string_view v) {
  std::vector<long long> parts;
  std::size_t start = 0;
  while (parts.size() < 4) {
    const auto dot = v.find('.', start);
    const auto part = v.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    long long n = 0;
    for (const char c : part) {
      if (!std::isdigit(static_cast<unsigned char>(c))) break;
      // Once n has twelve digits, further ones are dropped, so it stays below 1000000000000 and
      // cannot overflow. Longer parts therefore compare by their first twelve digits, leading
      // zeros aside.
      n = n < 100000000000LL ? n * 10 + (c - '0') : n;  // absurdly long parts saturate
    }
    parts.push_back(n);
    if (dot == std::string_view::npos) break;
    // After a trailing dot start equals the text's size, which substr still accepts: "1." gives 1
    // and 0.
    start = dot + 1;
  }
  return parts;
}

}  // namespace

platform::Size Tool::mainScreenSize() { return platform::Screen::mainScreen().bounds().size; }

double Tool::navigationButtonFontSize(platform::Size s) { return smallFonts(s) ? 15 : 16; }
double Tool::ratioFontSize(platform::Size s) { return smallFonts(s) ? 10 : 16; }
// The width follows the screen's height, not its width: about 263.9 at 667 points, and 189.9 times
// 0.9, about 170.9, at 480.
double Tool::rockerWidth(platform::Size s) { return s.height * 760 / 1921 * (smallSizes(s) ? 0.9 : 1.0); }
double Tool::focusWidth(platform::Size s) { return s.width * 344 / 1080 * (smallSizes(s) ? 0.8 : 1.0); }
double Tool::focusHeight(platform::Size s) { return s.height * 191 / 1921 * (smallSizes(s) ? 0.8 : 1.0); }
platform::Size Tool::currentFocusSize(platform::Size s) {
  const double k = smallSizes(s) ? 0.8 : 1.0;
  return {s.width * 617 / 1080 * k, s.height * 136 / 1921 * k};
}
double Tool::ratioTopMargin(platform::Size s) { return s.height * (smallSizes(s) ? 20 : 25) / 1921; }
// Small screens take the larger share here, unlike the sizes above, which keeps the rows nearly
// equal: about 52.5 points at a height of 480 and 55.6 at 667.
double Tool::cellHeight(platform::Size s) { return s.height * (smallSizes(s) ? 210 : 160) / 1921; }

int Tool::isMobileNumber(std::string_view text) {
  // Eleven digits beginning with 13x, 145, 147, 150 to 153, 155 to 159, 170, 176 to 178 or 18x. No
  // text matches both patterns, since this one starts with 1 and the next with 0.
  if (NSStringRegular::matchesWhole(text, R"(^1(3[0-9]|4[57]|5[0-35-9]|8[0-9]|7[06-8])\d{8}$)")) return 2;
  // A 0, then the area code 10, 20 to 25, 27 to 29 or any three digits, then seven or eight
  // digits. Hyphens and spaces do not match.
  if (NSStringRegular::matchesWhole(text, R"(^0(10|2[0-5789]|\d{3})\d{7,8}$)")) return 1;
  return 0;
}

bool Tool::isPureInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t digits = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  // The first test demands at least one digit after the sign, the second that nothing follows:
  // "+7" passes, "-" and "7 " do not. The number is never converted, so its length has no limit.
  return i > digits && i == text.size();
}

std::optional<std::string> Tool::commonErrorKey(long code) {
  switch (code) {
    case 0: return "commonCodeNoneError";
    case 1: return "commonCodeUnknowError";
    case 2: return "commonCodeVersionError";
    case 3: return "commonCodeParamError";
    case 4: return "commonCodeLogicError";
    case 5: return "commonCodeNetWorkError";
    case 6: return "commonCodeStatusError";
    case 7: return "commonCodeLoginError";
    case 1000: return "commonCodeGetCallStringError";
    case 1015: return "commonCodeEnterConferenceError";
    default: return std::nullopt;
  }
}

std::string Tool::getCommonErrorByCode(long code) {
  // Only codes with a key are translated; 1001, which has none, gives "error:1001".
  if (const auto key = commonErrorKey(code)) return platform::localized(*key);
  return platform::format("error:%ld", code);
}

std::optional<std::string> Tool::decodeString(std::string_view text) { return NSStringAddition::URLDecodedString(text); }

std::optional<std::string> Tool::getControlVersion() { return platform::Bundle::main().infoString("CFBundleVersion"); }

// Without a bundle version the result is just "V".
std::string Tool::versionString() { return platform::format("V%@", getControlVersion().value_or("")); }

bool Tool::vibrate() {
  platform::SystemSound::play(platform::SystemSound::kVibrate);
  return true;
}

void Tool::openSettingWifi() { platform::SystemUrlOpener::shared().openUrl("prefs:root=WIFI"); }

platform::Image Tool::imageWithColor(platform::Image::Rgba color) { return platform::image_ops::imageWithColor(color, 1, 1); }

std::optional<std::string> Tool::DataTOjsonString(const nlohmann::json& value) {
  if (!value.is_object() && !value.is_array()) return std::nullopt;
  return platform::dumpJson(value, 2);
}

// The queue is held by reference until the reply arrives, so it must outlive the request. Each
// outcome is delivered as either a value or an error text, never both.
void Tool::JSONWithAsyncRequestQueueCompletionHandler(platform::HttpRequest request, platform::MainLoop& queue,
                                                      JsonCompletion completion, platform::HttpClient& client) {
  // Calling an empty std::function throws, and here that would happen later, on the queue; a
  // completion that does nothing takes its place.
  if (!completion) completion = [](std::optional<nlohmann::json>, std::optional<std::string>) {};
  // The client calls back on its own loop; hop to the caller's queue for the completion.
  auto deliver = [&queue, completion](std::optional<nlohmann::json> v, std::optional<std::string> e) {
    // Handed on, never copied: a reply's tree can be many times the size of its text.
    queue.post([completion, v = std::move(v), e = std::move(e)]() mutable { completion(std::move(v), std::move(e)); });
  };
  client.send(
      std::move(request),
      [deliver](const platform::HttpResponse& r) {
        // The status is judged before the body, so a 404 that carries JSON still reports "404".
        // Other success codes, such as 204, are errors here too.
        if (r.status != 200) return deliver(std::nullopt, std::to_string(r.status));
        if (r.body.empty()) return deliver(std::nullopt, std::string("No data was returned"));
        auto v = platform::parseJson(r.body);
        if (!v) {
          return deliver(std::nullopt,
                         platform::format(platform::localized("Error creating JSON object: %@"), "malformed JSON"));
        }
        deliver(std::move(v), std::nullopt);
      },
      [deliver](const platform::HttpError& e) {
        deliver(std::nullopt, platform::format(platform::localized("Error sending URL request: %@"), e.message));
      });
}

void Tool::JSONObjectFromRequestQueueCompletionHandler(platform::HttpRequest request, platform::MainLoop& queue,
                                                       JsonCompletion completion, platform::HttpClient& client) {
  // This test cannot be left to the inner request: it would see the wrapper passed below, which is
  // not empty, and the wrapper would then call the caller's empty completion.
  if (!completion) completion = [](std::optional<nlohmann::json>, std::optional<std::string>) {};
  JSONWithAsyncRequestQueueCompletionHandler(
      std::move(request), queue,
      [completion](std::optional<nlohmann::json> v, std::optional<std::string> e) {
        // Errors of the inner request pass through unchanged, and only a decoded value meets the
        // object test, so a reply of [1] fails here. This already runs on the caller's queue and
        // needs no second hop.
        if (e) return completion(std::nullopt, std::move(e));
        if (!v || !v->is_object()) return completion(std::nullopt, platform::localized("JSON Result is not object type"));
        completion(std::move(v), std::nullopt);
      },
      client);
}

// Parts compare as numbers, not as text: "1.10" against "1.9" gives 1 because 10 is more than 9.
// "1.2" and "1.2.0" are equal, as are versions that differ only in a fifth part.
int Tool::compareWithVersionVersion(std::string_view a, std::string_view b) {
  const auto pa = versionParts(a), pb = versionParts(b);
  const std::size_t n = std::max(pa.size(), pb.size());
  for (std::size_t i = 0; i < n; ++i) {
    const long long x = i < pa.size() ? pa[i] : 0;
    const long long y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

void Tool::showHUDAndViewAndHUD(const std::string& text, platform::View& view,
                                const std::shared_ptr<platform::ProgressHUD>& hud) {
  // Without an overlay the view is left untouched. Nothing here hides the overlay again; that is
  // up to whoever holds it.
  if (!hud) return;
  view.addSubview(hud);
  hud->setLabelText(text);
  hud->setSquare(true);
  hud->show(true);
}

std::shared_ptr<platform::ProgressHUD> Tool::toastViewHideAfterDelay(const std::string& text, platform::View& view,
                                                                    double delay) {
  auto hud = platform::ProgressHUD::showHUDAddedTo(view, true);
  hud->setMode(platform::ProgressHUDMode::Text);
  hud->setDetailsLabelFont(platform::Font::systemFontOfSize(15));
  hud->setDetailsLabelText(text);
  // Takes the overlay out of the view once it is hidden, so that repeated toasts do not pile up
  // there.
  hud->setRemoveFromSuperViewOnHide(true);
  hud->hideAfterDelay(true, delay);
  return hud;
}

// The first network name an interface reports; on this machine the one set by the setting
// "wifiName" or DUV_WIFI_NAME (empty when neither is).
std::string Tool::getCurrentConnectedWifiName() {
  return getCurrentConnectedWifiName(platform::interfaceNetworkNames());
}

std::string Tool::getCurrentConnectedWifiName(const std::vector<std::optional<std::string>>& interfaceNetworkNames) {
  for (const auto& name : interfaceNetworkNames) {
    // Only interfaces without a name are passed over; one that reports an empty name ends the
    // search with "".
    if (name) return *name;
  }
  return {};
}

// The result tells only that the notification was posted, not that anything observes it.
bool Tool::sendNotificationObject(const std::string& name, const void* object) {
  platform::NotificationCenter::defaultCenter().post(name, object);
  return true;
}

void Tool::setDefaultsValue(const std::string& key, const std::string& value, platform::SettingsStore& store) {
  store.set(key, value);
  store.synchronize();
}

std::string Tool::getDefaultsValue(const std::string& key, platform::SettingsStore& store) {
  return store.string(key).value_or("");
}

// Only emptiness is tested, so a stored "0" or "false" counts as scanned too.
bool Tool::isScanned(platform::SettingsStore& store) { return !getDefaultsValue("Scanned", store).empty(); }

std::string Tool::historyInfoPath() { return ResourceManager::appDocumentsDirectory() + "/HistoryInfo.plist"; }

namespace {
constexpr const char* kScannedBox = "ScannedBox";

// Both callers compare the result with a plain id. An empty optional equals no id, not even an
// empty one, so text that does not parse is passed over.
std::optional<std::string> boxIDOf(const std::string& entry) {
  const auto json = platform::parseJson(entry);
  return json ? platform::jsonString(*json, "boxID") : std::nullopt;
}
}  // namespace

bool Tool::updateSaveBoxNameWithIDBoxName(const std::string& boxID, const std::string& boxName,
                                          const std::string& path) {
  // A history that does not read is kept aside, or left where it is: never written over with
  // this one box.
  auto [history, mayWrite] = platform::readStoredDictionary(path, "box history");
  if (!mayWrite) return false;
  platform::PlistValue::Array boxes;
  // A missing list, or a value of another type, starts as an empty list. The list is a copy that
  // is put back below, and the dictionary's other keys stay as they were read.
  if (auto it = history.find(kScannedBox); it != history.end() && it->second.array()) boxes = *it->second.array();

  bool found = false;
  // There is no break after a match: all entries with this id are renamed, so a duplicate cannot
  // keep the old name.
  for (auto& entry : boxes) {
    const std::string* text = entry.string();
    if (!text || boxIDOf(*text) != boxID) continue;
    // The second parse cannot fail, since boxIDOf has just read the id from the same text. Only
    // boxName is replaced, so the Wi-Fi fields survive a rename.
    auto json = *platform::parseJson(*text);
    json["boxName"] = boxName;
    entry = platform::PlistValue(platform::dumpJson(json));
    found = true;
  }
  if (!found) {
    // A new box carries all four fields from the start, the Wi-Fi ones blank.
    const nlohmann::json json = {{"boxID", boxID}, {"boxName", boxName}, {"wifiName", ""}, {"wifiPassword", ""}};
    boxes.emplace_back(platform::dumpJson(json));
  }
  history[kScannedBox] = platform::PlistValue(std::move(boxes));
  return platform::writeStoredDictionary(path, history, "box history", 0600);
}

std::optional<std::string> Tool::getBoxNameWithID(const std::string& boxID, const std::string& path) {
  const auto stored = platform::readPlistFile(path);
  const platform::PlistValue* boxes = stored ? stored->find(kScannedBox) : nullptr;
  if (!boxes || !boxes->array()) return std::nullopt;
  for (const auto& entry : *boxes->array()) {
    const std::string* text = entry.string();
    if (!text || boxIDOf(*text) != boxID) continue;
    // The first entry with the id decides: if it has no usable boxName the answer is nothing, and
    // later duplicates are not tried.
    return platform::jsonString(*platform::parseJson(*text), "boxName");
  }
  return std::nullopt;
}

bool Tool::validateIP(std::string_view text) {
  return NSStringRegular::matchesWhole(
      text, R"(^((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(/(3[0-2]|[12]?\d))?$)");
}

std::string Tool::getDaysLater(int days, platform::Date now) {
  return platform::formatDate(platform::Calendar().addDays(now, days), "yyyy年MM月dd日");
}

// The tests rely on their ascending order: up to 567, exactly 568, 569 to 735, then 736 and more.
// A height of 600 thus gets the 667h image.
std::string Tool::getLanuchImageName(platform::Size s) {
  const double h = std::floor(s.height);
  if (h <= 567) return "LaunchImage-700";
  if (h == 568) return "LaunchImage-700-568h";
  if (h < 736) return "LaunchImage-800-667h";
  return "LaunchImage-800-Portrait-736h";
}

// Only these two heights count: a 15-point font becomes 17 at 667 and 18 at 736, and stays 15 at
// 700 or 812. The caller's font is not changed.
platform::Font Tool::adjustFont(const platform::Font& font, platform::Size s) {
  platform::Font out = font;
  const double h = std::floor(s.height);
  if (h == 667) out.pointSize += 2;
  if (h == 736) out.pointSize += 3;
  return out;
}

namespace {
constexpr int kMaxObjectDepth = 32;

// Declared ahead because the two functions call each other.
nlohmann::json objectData(const PropertyListing& object, int depth);

nlohmann::json valueData(const PropertyListing::Value& value, int depth) {
  // A nested object or a list element adds one level, a property of the same object none. An
  // object that holds itself is therefore written out at depths 0 to 32 and becomes null at 33.
  if (depth > kMaxObjectDepth) return nullptr;
  if (const auto* json = std::get_if<nlohmann::json>(&value.v)) return *json;
  if (const auto* nested = std::get_if<std::shared_ptr<const PropertyListing>>(&value.v)) {
    return *nested ? objectData(**nested, depth + 1) : nlohmann::json(nullptr);
  }
  if (const auto* list = std::get_if<std::vector<PropertyListing::Value>>(&value.v)) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& element : *list) out.push_back(valueData(element, depth + 1));
    return out;
  }
  // Reached by a value that holds nothing, which keeps its name in the result with null.
  return nullptr;
}

nlohmann::json objectData(const PropertyListing& object, int depth) {
  if (depth > kMaxObjectDepth) return nullptr;
  // Made an object explicitly, because a default json is null; an object without properties gives
  // {}.
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [name, value] : object.declaredProperties()) out[name] = valueData(value, depth);
  return out;
}
}  // namespace

nlohmann::json Tool::getObjectData(const PropertyListing& object) { return objectData(object, 0); }

// The log manager's folder comes first; only when it is empty is "log" under the application data
// folder used. An empty result makes deleteLastLog do nothing.
std::string Tool::defaultLogFolder() {
  std::string folder = duv::LogFileManager::LogFolder();
  if (!folder.empty()) return folder;
  duv::FilePath path;
  if (!duv::Filesystem().ApplicationDataFolder(&path)) return {};
  path.AppendFolder("log");
  return path.pathname();
}

int Tool::deleteLastLog(int days, const std::string& logFolder, platform::Date now) {
  namespace fs = std::filesystem;
  if (logFolder.empty()) return 0;
  const platform::Calendar calendar;
  int deleted = 0;
  std::error_code ec;
  for (fs::directory_iterator it(logFolder, ec), end; !ec && it != end; it.increment(ec)) {
    // Folders are skipped even with a date in their name, and the listing does not go down into
    // them.
    if (!it->is_regular_file(ec)) continue;
    const std::string name = it->path().filename().string();
    const auto stamp = NSStringStringRegular::searchStringByRegular(name, R"(\d{4}_\d{2}_\d{2})");
    if (!stamp) continue;
    // The match gives a start and a length, just as substr takes them.
    const auto day = platform::parseDate(std::string_view(name).substr(stamp->first, stamp->second), "yyyy_MM_dd");
    // With days at 7, a stamp seven days old goes and one six days old stays. With 0, today's log
    // goes as well.
    if (!day || calendar.daysBetween(*day, now) < days) continue;
    std::error_code removeError;
    // A file that cannot be removed is not counted, and the loop carries on with the next one.
    if (fs::remove(it->path(), removeError)) ++deleted;
  }
  return deleted;
}
