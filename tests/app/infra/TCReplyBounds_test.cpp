/*
 * Checks the table that gives each request the largest reply it may bring. The rows are compared
 * in turn with the path table of the REST layer, with the limits other components keep, and with
 * the table printed in the documentation, so a change to one has to be carried to the others. The
 * small parsing helpers in the middle turn a documentation row back into a path and a byte count.
 * The last test resolves whole URLs to a bound.
 */
#include "app/infra/TCReplyBounds.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "app/infra/TCHttpUtil.h"
#include "platform/services/image_loader.h"
#include "tests/support/test_paths.h"

namespace {

// Every operation of the REST layer has its row, under its property's name and with its path;
// two operations of one path (the user-info pair) have one bound, as a URL cannot tell them apart.
TEST(ReplyBoundsTest, EveryRestOperationHasItsRowWithTheLayersPath) {
  // Holds pointers into the table, so the table has to outlive the map.
  std::map<std::string, const TCReplyBound*> byName;
  for (const auto& row : TCReplyBounds::table()) {
    EXPECT_TRUE(byName.emplace(row.request, &row).second) << "two rows of " << row.request;
    EXPECT_GT(row.bytes, 0u) << row.request;
  }
  std::map<std::string, std::size_t> byPath;
  for (const auto& [property, path] : TCHttpUtil::pathTable()) {
    const auto it = byName.find(property);
    ASSERT_NE(it, byName.end()) << property << " has no bound";
    EXPECT_STREQ(it->second->path, path) << property;
    // For a path met before, emplace inserts nothing and returns the earlier entry; the two bounds
    // must then agree.
    const auto [seen, fresh] = byPath.emplace(path, it->second->bytes);
    EXPECT_TRUE(fresh || seen->second == it->second->bytes) << path;
  }
  for (const char* outside : {TCReplyBounds::kPushSignIn, TCReplyBounds::kPushMessages, TCReplyBounds::kPushMessageRead,
                              TCReplyBounds::kVersionCheck, TCReplyBounds::kLogUpload, TCReplyBounds::kPictures,
                              TCReplyBounds::kWebPages}) {
    EXPECT_TRUE(byName.count(outside)) << outside;
  }
  // A row that is neither in the path table nor one of the seven names above makes the count too
  // large.
  EXPECT_EQ(byName.size(), TCHttpUtil::pathTable().size() + 7);
  EXPECT_EQ(TCReplyBounds::forRequest(TCReplyBounds::kPictures), platform::ImageLoaderLimits{}.maxReplyBytes)
      << "the image loader keeps its own bound, which the table shows";
  EXPECT_EQ(TCReplyBounds::forRequest(TCReplyBounds::kWebPages), platform::HttpRequest::kMostBodyBytes);
}

// "64 KiB", "4 MiB" -> bytes; 0 for anything else.
std::size_t bytesOf(const std::string& text) {
  std::istringstream in(text);
  std::size_t n = 0;
  std::string unit;
  if (!(in >> n >> unit)) return 0;
  // The shifts multiply by 1024 and by 1024 squared: 64 KiB gives 65536 and 4 MiB gives 4194304.
  if (unit == "KiB") return n << 10;
  if (unit == "MiB") return n << 20;
  return 0;
}

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  const auto e = s.find_last_not_of(' ');
  // Text made of spaces alone has no first character to keep, so it is answered before substr
  // could be called with npos, which would throw.
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// A code cell's text; "" for a cell of plain words.
std::string code(const std::string& cell) {
  const std::string t = trimmed(cell);
  // A lone backquote is both front and back; without the length test, size() - 2 would wrap
  // around.
  return t.size() >= 2 && t.front() == '`' && t.back() == '`' ? t.substr(1, t.size() - 2) : std::string();
}

// docs/replies.md shows the code's table, row for row.
TEST(ReplyBoundsTest, TheDocumentsTableIsTheCodes) {
  std::ifstream doc(std::string(duvtest::sourceDir()) + "/docs/replies.md");
  ASSERT_TRUE(doc) << "docs/replies.md";
  struct Row {
    std::string path;
    std::size_t bytes;
  };
  std::map<std::string, Row> shown;
  std::string line;
  while (std::getline(doc, line)) {
    // With position 0, rfind matches only at the start of the line, so lines whose first cell does
    // not open with a backquote are skipped.
    if (line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    // Dropping the leading bar makes the request name cells[0], followed by the path and the size.
    std::stringstream in(line.substr(1));
    for (std::string cell; std::getline(in, cell, '|');) cells.push_back(cell);
    // This stops the test before the cells are indexed on a short row.
    ASSERT_GE(cells.size(), 4u) << line;
    EXPECT_TRUE(shown.emplace(code(cells[0]), Row{code(cells[1]), bytesOf(trimmed(cells[2]))}).second) << line;
  }
  // Equal counts, together with the lookup of each code row below, leave no room for a surplus row
  // in the document.
  EXPECT_EQ(shown.size(), TCReplyBounds::table().size());
  for (const auto& row : TCReplyBounds::table()) {
    const auto it = shown.find(row.request);
    ASSERT_NE(it, shown.end()) << row.request << " is not in docs/replies.md";
    EXPECT_EQ(it->second.path, row.path) << row.request;
    EXPECT_EQ(it->second.bytes, row.bytes) << row.request;
  }
}

TEST(ReplyBoundsTest, AUrlTakesTheBoundOfTheLongestRowItsPathHolds) {
  struct Case {
    const char* url;
    std::size_t bytes;
  };
  // Host, port and query do not matter, and segments after a known path are allowed, as in
  // getClientDate/6/12/7/1/zh. A URL that matches no row falls back to kRecord.
  const std::vector<Case> cases = {
      {"https://rest.tvbox-online.example/rest/user/login/loginAccount", TCReplyBounds::kRecord},
      {"http://127.0.0.1:8080/rest/conference/business/getConferenceList", TCReplyBounds::kList},
      {"http://127.0.0.1:8080/rest/conference/business/getTimelyconfList", TCReplyBounds::kList},
      {"http://h/rest/conference/business/getClientDate/6/12/7/1/zh", TCReplyBounds::kMeeting},
      {"http://h/rest/contacts/organization/getNodeInfoById/n%201?wqz_p=b&user_id=7", TCReplyBounds::kList},
      {"http://h/rest/contacts/organization/searchContacts?wqz_p=b&keyword=x", TCReplyBounds::kList},
      {"http://h/rest/conference/conference/getConfLinkToUC?", TCReplyBounds::kRecord},
      {"http://h/rest/user/setting/userInfo", TCReplyBounds::kRecord},
      // Only whole segments count, and never the query.
      {"http://h/rest/conference/business/getConferenceListOfAll", TCReplyBounds::kRecord},
      {"http://h/rest/x?next=/conference/business/getConferenceList", TCReplyBounds::kRecord},
      {"http://h/rest/unknown/path", TCReplyBounds::kRecord},
      {"not a url", TCReplyBounds::kRecord},
      {"", TCReplyBounds::kRecord},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TCReplyBounds::forUrl(c.url), c.bytes) << c.url;
  }
  EXPECT_EQ(TCReplyBounds::forRequest("no such request"), TCReplyBounds::kRecord);
}

}  // namespace
