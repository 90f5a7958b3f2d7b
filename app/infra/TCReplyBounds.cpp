/*
 * Sets how many bytes a reply may hold, looked up by URL or by request name. The table is built
 * once, on first use, by joining the REST operations' bounds with the paths from
 * TCHttpUtil::pathTable() and appending the requests outside that layer. forUrl() compares paths
 * and forRequest() compares names; both fall back to kRecord when no row fits.
 */
#include "app/infra/TCReplyBounds.h"

#include <string>

#include "app/infra/TCHttpUtil.h"
#include "platform/foundation/http_client.h"

namespace {

struct Bound {
  const char* request;
  std::size_t bytes;
};

// The REST layer's operations, by property (their paths are the layer's own).
constexpr Bound kRestReplies[] = {
    {"sendInstallPcLinkRequestInterface", TCReplyBounds::kRecord},
    {"userLoginInterface", TCReplyBounds::kRecord},
    {"userLogoutInterface", TCReplyBounds::kRecord},
    {"sendActiveCodeInterface", TCReplyBounds::kRecord},
    {"validActiveCodeInterface", TCReplyBounds::kRecord},
    {"sendResetRequestInterface", TCReplyBounds::kRecord},
    {"resetValidActiveCodeInterface", TCReplyBounds::kRecord},
    {"resetPasswordInterface", TCReplyBounds::kRecord},
    {"getVersionInterface", TCReplyBounds::kRecord},
    {"getTimelyconfListInterface", TCReplyBounds::kList},
    {"getConferenceListInterface", TCReplyBounds::kList},
    {"uploadLogsInterface", TCReplyBounds::kRecord},
    {"createConference", TCReplyBounds::kMeeting},
    {"updateConference", TCReplyBounds::kMeeting},
    {"cancelConference", TCReplyBounds::kRecord},
    {"getContactsListInterface", TCReplyBounds::kList},
    {"get_serverTime", TCReplyBounds::kRecord},
    {"roleSetting", TCReplyBounds::kRecord},
    {"getRoleSetting", TCReplyBounds::kRecord},
    {"enterNowInterface", TCReplyBounds::kMeeting},
    {"getMeetingInfoInterface", TCReplyBounds::kMeeting},
    {"resendActiveCodeInterface", TCReplyBounds::kRecord},
    {"mobileAddressInterface", TCReplyBounds::kList},
    {"getoAuthConfigInterface", TCReplyBounds::kRecord},
    {"uploadUserInfo", TCReplyBounds::kRecord},
    {"getEnterpriseContacts", TCReplyBounds::kList},
    {"searchFromEnterpriseContacts", TCReplyBounds::kList},
    {"getMobileVersion", TCReplyBounds::kRecord},
    {"getConfLink", TCReplyBounds::kRecord},
};

// Path of a URL: after the scheme and the host, before the query.
std::string_view pathOf(std::string_view url) {
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
    const auto slash = url.find('/');
    url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
  }
  return url.substr(0, url.find_first_of("?#"));
}

}  // namespace

const std::vector<TCReplyBound>& TCReplyBounds::table() {
  static const std::vector<TCReplyBound> kTable = [] {
    std::vector<TCReplyBound> rows;
    for (const auto& [request, bytes] : kRestReplies) {
      const char* path = "";
      // Rows are joined by property name, so a path changed in TCHttpUtil needs no edit here. A
      // name that pathTable() lacks keeps the empty path, and forUrl() then passes over its row.
      for (const auto& [property, p] : TCHttpUtil::pathTable()) {
        if (std::string_view(property) == request) path = p;
      }
      rows.push_back({request, path, bytes});
    }
    const TCReplyBound outside[] = {
        {kPushSignIn, "/message/message/signMessage", kRecord},
        {kPushMessages, "", 1u << 20},  // looked through for a word, never built as a tree
        {kPushMessageRead, "/message/mobile/readMsgbyId/", kRecord},
        {kVersionCheck, "/rs/boxs/getVersion/app/ios", kRecord},
        {kLogUpload, "/log/formhandle.php", kRecord},
        {kPictures, "", 8u << 20},
        {kWebPages, "", platform::HttpRequest::kMostBodyBytes},
    };
    rows.insert(rows.end(), std::begin(outside), std::end(outside));
    return rows;
  }();
  return kTable;
}

std::size_t TCReplyBounds::forUrl(std::string_view url) {
  const std::string_view path = pathOf(url);
  std::size_t bound = kRecord, longest = 0;
  for (const auto& row : table()) {
    std::string_view rowPath(row.path);
    // pathOf() has cut the query off, so a row path ending in "?" could not match with that
    // character left on.
    if (!rowPath.empty() && rowPath.back() == '?') rowPath.remove_suffix(1);
    // Starting from 0, this skips rows with an empty path, which forRequest() alone can find. It
    // also lets a longer path win whatever the row order; among equal lengths the earlier row
    // stays.
    if (rowPath.size() <= longest) continue;
    // The row's path whole, as the URL's path or a start of it segment by segment.
    for (auto at = path.find(rowPath); at != std::string_view::npos; at = path.find(rowPath, at + 1)) {
      // The match may begin after a base such as "/rest" but must end at a segment boundary:
      // "/log/formhandle.php" does not fit "/log/formhandle.phpx". A row ending in "/" brings its
      // own boundary, so "/message/mobile/readMsgbyId/" fits with an identifier behind it. When
      // the boundary fails, the search goes on, since a later occurrence may still fit.
      const std::size_t end = at + rowPath.size();
      if (end == path.size() || path[end] == '/' || rowPath.back() == '/') {
        bound = row.bytes;
        longest = rowPath.size();
        break;
      }
    }
  }
  return bound;
}

// Names are compared exactly, including case. This is the way to the bounds of rows without a
// path, such as kPictures and kWebPages.
std::size_t TCReplyBounds::forRequest(std::string_view request) {
  for (const auto& row : table()) {
    if (request == row.request) return row.bytes;
  }
  return kRecord;
}
