#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/baselib/FailureRecord.h"
#include "platform/foundation/http_client.h"
#include "platform/runloop/main_loop.h"

namespace platform {
class Image;
}

// The class library's HTTP transport: JSON GET and POST, two multipart POSTs and a logged GET
// over one HTTP client (5 s time-out, JSON replies accepted with status 200..299 and a JSON
// content type). Exactly one callback runs per request, on the main loop; an absent callback
// is skipped. Failures carry the client's code unchanged (-999 cancelled, -1001 timed out).
// Called from the main thread; the client's own queue is thread-safe.
class HttpUtil {
 public:
  using OkBlock = std::function<void(const nlohmann::json&)>;
  using NgBlock = std::function<void(const FailureRecord&)>;

  static constexpr std::chrono::milliseconds kTimeout{5000};

  explicit HttpUtil(platform::MainLoop& loop = platform::MainLoop::shared());
  virtual ~HttpUtil();
  HttpUtil(const HttpUtil&) = delete;
  HttpUtil& operator=(const HttpUtil&) = delete;

  // The process-wide transport; created once, kept until the process ends.
  static HttpUtil& sharedHttpUtil();

  // nullptr for an instance built without a transport of its own.
  platform::HttpClient* manager() const { return manager_.get(); }

  // The most bytes a reply to `url` may hold; a larger one fails unread, as a transport
  // failure (DataLengthExceedsMaximum). Without one, the client's own ceiling holds.
  using ReplyBound = std::function<std::size_t(const std::string& url)>;
  void setReplyBound(ReplyBound bound) { replyBound_ = std::move(bound); }
  std::size_t replyBoundFor(const std::string& url) const;

  virtual void requestUrlOkBlockNgBlock(const std::string& url, OkBlock ok, NgBlock ng);
  // The parameters become the JSON body; they are copied, so the caller may change its own.
  virtual void postRequestUrlParaOkBlockNgBlock(const std::string& url, const nlohmann::json& para, OkBlock ok, NgBlock ng);
  // Multipart: the parameters as form fields and the file under the part name "image".
  virtual void postRequestUrlParaFileOkBlockNgBlock(const std::string& url, const nlohmann::json& para,
                                            const std::string& filePath, OkBlock ok, NgBlock ng);
  // Multipart: the parameters as form fields and the image as PNG under `imageKey`.
  virtual void postRequestUrlParaImageKeyImageOkBlockNgBlock(const std::string& url, const nlohmann::json& para,
                                                     const std::string& imageKey, const platform::Image& image,
                                                     OkBlock ok, NgBlock ng);
  // GET whose failure is written to the console before the failure callback runs.
  virtual void requestHtmlUrlOkBlockNgBlock(const std::string& url, OkBlock ok, NgBlock ng);
  // Every request in the queue fails with -999.
  virtual void cancel();

  // Form fields of a multipart body: texts as they are, other values as compact JSON.
  static std::vector<platform::MultipartPart> formFields(const nlohmann::json& para);
  // Content type of a file part from its name's extension.
  static std::string contentTypeForFile(const std::string& path);

 protected:
  struct WithoutTransport {};
  // For classes that send through the shared transport instead of a copy of their own.
  explicit HttpUtil(WithoutTransport) {}
  void setup(platform::MainLoop& loop);

  static OkBlock orNoop(OkBlock ok);
  static NgBlock orNoop(NgBlock ng);

 private:
  std::unique_ptr<platform::HttpClient> manager_;
  ReplyBound replyBound_;
};
