/*
 * Checks that the URL opener logs each address it is asked to open, even one it answers false for,
 * and that the pasteboard keeps the latest text while counting each write.
 */
#include "platform/foundation/system_services.h"

#include <gtest/gtest.h>

using platform::Pasteboard;
using platform::SystemUrlOpener;

namespace {

TEST(SystemUrlOpenerTest, RecordsEveryUrlAndAnswersWhetherThePhoneCouldOpenIt) {
  SystemUrlOpener opener;
  std::vector<std::string> shown;
  opener.setObserver([&](const std::string& u) { shown.push_back(u); });
  struct Case {
    std::string url;
    bool canOpen;
  };
  const std::vector<Case> cases = {
      {"telprompt://4008001234", true},
      {"tel:4008001234", true},
      {"prefs:root=WIFI", true},
      {"itms-services://?action=download-manifest&url=https://x/y.plist", true},
      {"weixin://app", false},
      {"no scheme", false},
  };
  std::vector<std::string> urls;
  for (const auto& c : cases) {
    EXPECT_EQ(opener.openUrl(c.url), c.canOpen) << c.url;
    urls.push_back(c.url);
  }
  EXPECT_EQ(opener.openedUrls(), urls);
  EXPECT_EQ(shown, urls);
  opener.registerScheme("weixin");
  // Registered in lower case and asked in upper case, so the scheme has to match regardless of
  // case.
  EXPECT_TRUE(opener.canOpenUrl("WEIXIN://app"));
  opener.clear();
  EXPECT_TRUE(opener.openedUrls().empty());
}

TEST(PasteboardTest, HoldsTheLastTextAndCountsChanges) {
  Pasteboard& board = Pasteboard::general();
  board.clear();
  // The general pasteboard is a shared object, so the test counts from here instead of expecting
  // to start at zero.
  const auto before = board.changeCount();
  EXPECT_FALSE(board.string().has_value());
  board.setString("123456");
  board.setString("654321");
  EXPECT_EQ(board.string(), "654321");
  EXPECT_EQ(board.changeCount(), before + 2);
}

}  // namespace
