// The HTTP client's handling of a reply: its header lines as the transport hands them over
// (interim replies and redirects included) and the acceptance of a JSON reply. Input: the
// status (2 bytes), the length of the header block (2 bytes), the header block (lines
// ending in "\n"), then the body.
//
// Header names come out lower-cased and values trimmed; the JSON acceptance calls exactly
// one of its two callbacks, the success one only for a 2xx status, a JSON content type and
// a body that is JSON nested at most as deep as replies are read, and the failure one with
// the reply's status and body.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/http_client.h"
#include "platform/foundation/json_util.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "http reply: %s\n", what);
  __builtin_trap();
}

bool trimmed(const std::string& s) {
  auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  return s.empty() || (!blank(s.front()) && !blank(s.back()));
}

// The deepest nesting of arrays and objects in `value`, walked without recursion.
int depthOf(const nlohmann::json& value) {
  int deepest = 0;
  std::vector<std::pair<const nlohmann::json*, int>> open = {{&value, 0}};
  while (!open.empty()) {
    const auto [v, depth] = open.back();
    open.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& member : *v) open.emplace_back(&member, depth + 1);
  }
  return deepest;
}

bool lowerCase(const std::string& s) {
  for (const unsigned char c : s) {
    if (std::isupper(c)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  platform::HttpResponse response;
  response.status = (data[0] | data[1] << 8) % 1000;
  const std::size_t headerLength = std::min<std::size_t>(data[2] | data[3] << 8, size - 4);
  const std::string_view block(reinterpret_cast<const char*>(data + 4), headerLength);
  for (std::size_t at = 0; at < block.size();) {
    const std::size_t end = block.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? block.size() : end + 1;
    response.addHeaderLine(block.substr(at, next - at));
    at = next;
  }
  response.body.assign(reinterpret_cast<const char*>(data + 4 + headerLength), size - 4 - headerLength);

  for (const auto& [name, value] : response.headers) {
    if (!trimmed(name) || !lowerCase(name) || !trimmed(value)) fail("a header kept blanks or capitals");
  }
  const std::string type = response.contentType();
  if (!trimmed(type) || !lowerCase(type) || type.find(';') != std::string::npos) fail("a content type kept its dressing");

  const auto json = platform::parseJson(response.body);
  const bool good = response.status >= 200 && response.status <= 299 &&
                    (type == "application/json" || type == "text/json" || type == "text/javascript") && json;
  int calls = 0;
  bool accepted = false;
  auto reply = platform::HttpClient::jsonReply(
      [&](const nlohmann::json& value) {
        ++calls;
        accepted = true;
        if (!json || value != *json) fail("the body changed");
        if (depthOf(value) > platform::kJsonMostDepth) fail("a reply nested past the bound was handed over");
      },
      [&](const platform::HttpError& error) {
        ++calls;
        if (error.httpStatus != response.status || error.body != response.body) fail("the failure lost the reply");
        if (error.code != platform::HttpError::BadServerResponse &&
            error.code != platform::HttpError::CannotDecodeContentData &&
            error.code != platform::HttpError::CannotParseResponse) {
          fail("the failure has no reply's code");
        }
      },
      "https://rest.tvbox.example/rest/user/login/loginAccount");
  reply(response);
  if (calls != 1) fail("not exactly one callback");
  if (accepted != good) fail(good ? "a good reply was refused" : "a bad reply was accepted");
  return 0;
}
