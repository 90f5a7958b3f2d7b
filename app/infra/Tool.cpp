#include "app/infra/Tool.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/baselib/NSStringAddition.h"
#include "app/baselib/NSStringRegular.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/json_util.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/system_services.h"
#include "platform/ui/screen.h"

namespace {

// Two small-screen tests, as the box screens were laid out: fonts shrink below 569 points,
// sizes at 567 points and less (so a 568-point screen has small fonts at normal sizes).
bool smallFonts(platform::Size s) { return std::floor(s.height) < 569; }
bool smallSizes(platform::Size s) { return std::floor(s.height) <= 567; }

std::vector<long long> versionParts(std::string_view v) {
  std::vector<long long> parts;
  std::size_t start = 0;
  while (parts.size() < 4) {
    const auto dot = v.find('.', start);
    const auto part = v.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    long long n = 0;
    for (const char c : part) {
      if (!std::isdigit(static_cast<unsigned char>(c))) break;
      n = n < 100000000000LL ? n * 10 + (c - '0') : n;  // absurdly long parts saturate
    }
    parts.push_back(n);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

}  // namespace

platform::Size Tool::mainScreenSize() { return platform::Screen::mainScreen().bounds().size; }

double Tool::navigationButtonFontSize(platform::Size s) { return smallFonts(s) ? 15 : 16; }
double Tool::ratioFontSize(platform::Size s) { return smallFonts(s) ? 10 : 16; }
double Tool::rockerWidth(platform::Size s) { return s.height * 760 / 1921 * (smallSizes(s) ? 0.9 : 1.0); }
double Tool::focusWidth(platform::Size s) { return s.width * 344 / 1080 * (smallSizes(s) ? 0.8 : 1.0); }
double Tool::focusHeight(platform::Size s) { return s.height * 191 / 1921 * (smallSizes(s) ? 0.8 : 1.0); }
platform::Size Tool::currentFocusSize(platform::Size s) {
  const double k = smallSizes(s) ? 0.8 : 1.0;
  return {s.width * 617 / 1080 * k, s.height * 136 / 1921 * k};
}
double Tool::ratioTopMargin(platform::Size s) { return s.height * (smallSizes(s) ? 20 : 25) / 1921; }

int Tool::isMobileNumber(std::string_view text) {
  if (NSStringRegular::matchesWhole(text, R"(^1(3[0-9]|4[57]|5[0-35-9]|8[0-9]|7[06-8])\d{8}$)")) return 2;
  if (NSStringRegular::matchesWhole(text, R"(^0(10|2[0-5789]|\d{3})\d{7,8}$)")) return 1;
  return 0;
}

bool Tool::isPureInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t digits = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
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
  if (const auto key = commonErrorKey(code)) return platform::localized(*key);
  return platform::format("error:%ld", code);
}

std::optional<std::string> Tool::decodeString(std::string_view text) { return NSStringAddition::URLDecodedString(text); }

std::string Tool::versionString() {
  return platform::format("V%@", platform::Bundle::main().infoString("CFBundleVersion").value_or(""));
}

void Tool::openSettingWifi() { platform::SystemUrlOpener::shared().openUrl("prefs:root=WIFI"); }

platform::Image Tool::imageWithColor(platform::Image::Rgba color) { return platform::image_ops::imageWithColor(color, 1, 1); }

std::optional<std::string> Tool::DataTOjsonString(const nlohmann::json& value) {
  if (!value.is_object() && !value.is_array()) return std::nullopt;
  return platform::dumpJson(value, 2);
}

void Tool::JSONWithAsyncRequestQueueCompletionHandler(platform::HttpRequest request, platform::MainLoop& queue,
                                                      JsonCompletion completion, platform::HttpClient& client) {
  if (!completion) completion = [](std::optional<nlohmann::json>, std::optional<std::string>) {};
  // The client calls back on its own loop; hop to the caller's queue for the completion.
  auto deliver = [&queue, completion](std::optional<nlohmann::json> v, std::optional<std::string> e) {
    queue.post([completion, v = std::move(v), e = std::move(e)] { completion(v, e); });
  };
  client.send(
      std::move(request),
      [deliver](const platform::HttpResponse& r) {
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
  if (!completion) completion = [](std::optional<nlohmann::json>, std::optional<std::string>) {};
  JSONWithAsyncRequestQueueCompletionHandler(
      std::move(request), queue,
      [completion](std::optional<nlohmann::json> v, std::optional<std::string> e) {
        if (e) return completion(std::nullopt, std::move(e));
        if (!v || !v->is_object()) return completion(std::nullopt, platform::localized("JSON Result is not object type"));
        completion(std::move(v), std::nullopt);
      },
      client);
}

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
