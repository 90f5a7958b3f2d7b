#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// The most bytes each request's reply may hold, in proportion to what its caller reads of it:
// a parsed reply costs some forty bytes of memory a byte, so a sign-in record may not come as
// thirty megabytes. A reply past its bound fails unread, as a transport failure does. Every
// request the application sends takes its bound from this one table (docs/replies.md shows it).
struct TCReplyBound {
  const char* request;  // the REST layer's property, or the name of a request outside it
  const char* path;     // where it goes after its server's base ("" when the server names it)
  std::size_t bytes;
};

class TCReplyBounds {
 public:
  static constexpr std::size_t kRecord = 64u << 10;  // a status, a user record, a code, a link
  static constexpr std::size_t kMeeting = 1u << 20;  // one meeting with its attendees
  static constexpr std::size_t kList = 4u << 20;     // lists of meetings or contacts

  // Requests outside the REST layer.
  static constexpr const char* kPushSignIn = "pushSignIn";
  static constexpr const char* kPushMessages = "pushMessages";
  static constexpr const char* kPushMessageRead = "pushMessageRead";
  static constexpr const char* kVersionCheck = "versionCheck";
  static constexpr const char* kLogUpload = "logUpload";
  static constexpr const char* kPictures = "pictures";
  static constexpr const char* kWebPages = "webPages";

  static const std::vector<TCReplyBound>& table();

  // A REST request's bound by its URL: the row whose path the URL's path holds (the longest
  // such), kRecord when none does.
  static std::size_t forUrl(std::string_view url);
  // A request's bound by its name in the table; kRecord for a name it lacks.
  static std::size_t forRequest(std::string_view request);
};
