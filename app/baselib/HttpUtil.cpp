/*
 * Sends JSON and multipart requests through one platform::HttpClient and hands failures on as
 * FailureRecords. The request methods share one pattern: return at once when there is no client,
 * in which case neither callback runs, replace empty callbacks with no-ops, wrap the failure
 * callback with failureTo, and pass the reply bound for the URL. That bound is looked up when the
 * request is made, so setReplyBound affects later requests only.
 */
#include "app/baselib/HttpUtil.h"

#include <algorithm>
#include <cstdio>

#include "engine/base/duv_logging.h"
#include "platform/foundation/current_date.h"
#include "platform/foundation/date_format.h"
#include "platform/foundation/json_util.h"
#include "platform/media/image.h"
#include "platform/media/png_codec.h"

namespace {

// The callback must not be empty, since calling an empty std::function throws; callers pass it
// through orNoop first.
platform::HttpClient::ErrorHandler failureTo(HttpUtil::NgBlock ng) {
  return [ng = std::move(ng)](const platform::HttpError& e) { ng(FailureRecord::fromHttpError(e)); };
}

// A path without a slash is returned whole, and one that ends in a slash gives an empty name.
std::string lastPathComponent(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

HttpUtil::HttpUtil(platform::MainLoop& loop) { setup(loop); }

HttpUtil::~HttpUtil() = default;

HttpUtil& HttpUtil::sharedHttpUtil() {
  static HttpUtil* instance = new HttpUtil();  // kept to the end of the process
  return *instance;
}

void HttpUtil::setup(platform::MainLoop& loop) {
  // Calling setup again destroys the earlier client and starts with a new one.
  manager_ = std::make_unique<platform::HttpClient>(loop);
  manager_->setDefaultTimeout(kTimeout);
}

HttpUtil::OkBlock HttpUtil::orNoop(OkBlock ok) {
  return ok ? std::move(ok) : OkBlock([](const nlohmann::json&) {});
}

HttpUtil::NgBlock HttpUtil::orNoop(NgBlock ng) {
  return ng ? std::move(ng) : NgBlock([](const FailureRecord&) {});
}

std::size_t HttpUtil::replyBoundFor(const std::string& url) const {
  return replyBound_ ? replyBound_(url) : platform::HttpRequest::kMostBodyBytes;
}

void HttpUtil::requestUrlOkBlockNgBlock(const std::string& url, OkBlock ok, NgBlock ng) {
  if (!manager_) return;
  manager_->getJson(url, orNoop(std::move(ok)), failureTo(orNoop(std::move(ng))), replyBoundFor(url));
}

void HttpUtil::postRequestUrlParaOkBlockNgBlock(const std::string& url, const nlohmann::json& para, OkBlock ok,
                                                NgBlock ng) {
  if (!manager_) return;
  // A missing dictionary is an empty body object, never the text "null".
  const nlohmann::json body = para.is_null() ? nlohmann::json::object() : para;
  manager_->postJson(url, body, orNoop(std::move(ok)), failureTo(orNoop(std::move(ng))), replyBoundFor(url));
}

// Anything but an object, null included, gives no fields. {"kind":"log","n":5} gives the parts
// kind = log, without quotes, and n = 5.
std::vector<platform::MultipartPart> HttpUtil::formFields(const nlohmann::json& para) {
  std::vector<platform::MultipartPart> parts;
  if (!para.is_object()) return parts;
  for (const auto& [key, value] : para.items()) {
    platform::MultipartPart part;
    part.name = key;
    part.data = value.is_string() ? value.get<std::string>() : platform::dumpJson(value);
    parts.push_back(std::move(part));
  }
  return parts;
}

// The dot is sought in the last path component only, so a folder such as a.zip/readme does not
// count. The extension is put in lower case before the lookup: photo.JPG gives image/jpeg, while a
// missing or unknown extension gives the general binary type.
std::string HttpUtil::contentTypeForFile(const std::string& path) {
  const auto name = lastPathComponent(path);
  const auto dot = name.find_last_of('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const std::pair<const char*, const char*> kTypes[] = {
      {"zip", "application/zip"}, {"png", "image/png"},   {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
      {"txt", "text/plain"},      {"log", "text/plain"},  {"json", "application/json"}, {"gif", "image/gif"},
  };
  for (const auto& [e, type] : kTypes) {
    if (ext == e) return type;
  }
  return "application/octet-stream";
}

void HttpUtil::postRequestUrlParaFileOkBlockNgBlock(const std::string& url, const nlohmann::json& para,
                                                    const std::string& filePath, OkBlock ok, NgBlock ng) {
  if (!manager_) return;
  auto parts = formFields(para);
  platform::MultipartPart file;
  file.name = "image";
  file.filename = lastPathComponent(filePath);
  file.contentType = contentTypeForFile(filePath);
  // Only the path is handed to the client; this method does not open the file, so a missing one is
  // not noticed here.
  file.filePath = filePath;
  parts.push_back(std::move(file));
  manager_->postMultipart(url, std::move(parts), orNoop(std::move(ok)), failureTo(orNoop(std::move(ng))), kTimeout,
                          replyBoundFor(url));
}

// The image is encoded and its bytes are copied into the part before the request is handed over,
// so the request does not refer to the caller's image. The encoding runs on the calling thread.
void HttpUtil::postRequestUrlParaImageKeyImageOkBlockNgBlock(const std::string& url, const nlohmann::json& para,
                                                             const std::string& imageKey, const platform::Image& image,
                                                             OkBlock ok, NgBlock ng) {
  if (!manager_) return;
  auto parts = formFields(para);
  const auto png = platform::png::encode(image);
  platform::MultipartPart part;
  part.name = imageKey;
  part.filename = "image_" + platform::formatDate(platform::currentDate(), "yyyy-MM-dd HH:mm:ss xx") + ".png";
  part.contentType = "image/png";
  part.data.assign(png.begin(), png.end());
  parts.push_back(std::move(part));
  manager_->postMultipart(url, std::move(parts), orNoop(std::move(ok)), failureTo(orNoop(std::move(ng))), kTimeout,
                          replyBoundFor(url));
}

// Despite its name this goes through getJson, just like requestUrlOkBlockNgBlock, so the reply is
// still handled as JSON. Only the logging of failures differs.
void HttpUtil::requestHtmlUrlOkBlockNgBlock(const std::string& url, OkBlock ok, NgBlock ng) {
  if (!manager_) return;
  // Made non-empty first and then captured by value, so the handler can call it without a check
  // after this method has returned.
  auto fail = orNoop(std::move(ng));
  manager_->getJson(
      url, orNoop(std::move(ok)),
      [fail](const platform::HttpError& e) {
        std::fprintf(stderr, "Error: %d %s\n", e.code, duv::LogExcerptOf(e.message).c_str());
        std::fprintf(stderr, "Error: %s\n", duv::LogExcerptOf(e.body).c_str());
        fail(FailureRecord::fromHttpError(e));
      },
      replyBoundFor(url));
}

void HttpUtil::cancel() {
  if (manager_) manager_->cancelAll();
}
