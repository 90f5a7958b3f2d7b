/*
 * Checks the about page inside a navigation controller: its header, its four rows and what
 * selecting each row does. The fixture builds a fresh page per test, and the tests then change
 * stored service settings or select rows through the driver. Effects are read from the navigation
 * stack, the presented controller, the mail outbox and the list of opened URLs. Settings and
 * outbox are shared objects, so they are reset around the tests.
 */
#include "app/shell/TCAppAboutViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/account/TCUserFieldCell.h"
#include "app/baselib/UIWebViewController.h"
#include "app/infra/TCServiceSettings.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/system_services.h"
#include "platform/services/mail_composer.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/window.h"
#include "tests/app/uikit/uikit_fixture.h"
#include "tests/support/text_seen.h"

namespace {

class AboutPageTest : public UikitTest {
 protected:
  // The base set-up runs first, and the stored hotline and mail address are removed before the
  // page is created, so its rows start from the default values. The final layout pass comes before
  // the tests read frames and cells.
  void SetUp() override {
    UikitTest::SetUp();
    auto& store = platform::SettingsStore::standard();
    store.remove(TCServiceSettings::kServiceHotlineKey);
    store.remove(TCServiceSettings::kServiceMailKey);
    platform::MailOutbox::shared().clear();
    platform::MailOutbox::shared().setHasMailAccount(true);
    about = std::make_shared<TCAppAboutViewController>();
    navi = std::make_shared<platform::NavigationController>(about);
    window->setRootViewController(navi);
    window->layoutIfNeeded();
    table = about->tableViewMain();
  }
  // A test may switch the mail account off, and the outbox is shared, so the account is restored
  // here for whatever runs next.
  void TearDown() override {
    platform::MailOutbox::shared().setHasMailAccount(true);
    platform::MailOutbox::shared().clear();
    UikitTest::TearDown();
  }
  // Gives null when the table has no cell for the row or the cell is of another class, so callers
  // check the result first. Fetch the cell again after reloadData, since an earlier one may no
  // longer belong to that row.
  std::shared_ptr<TCUserFieldCell> row(int r) {
    return std::dynamic_pointer_cast<TCUserFieldCell>(table->cellForRowAtIndexPath({0, r}));
  }
  // Selecting a row leaves it deselected and the page on top, with nothing presented.
  void expectPageUnchanged() {
    EXPECT_FALSE(table->indexPathForSelectedRow().has_value());
    EXPECT_EQ(navi->viewControllers().size(), 1u);
    EXPECT_EQ(driver.presentedController(), nullptr);
  }

  std::shared_ptr<TCAppAboutViewController> about;
  std::shared_ptr<platform::NavigationController> navi;
  std::shared_ptr<platform::TableView> table;
};

TEST_F(AboutPageTest, HeaderShowsTheIconAndTheVersion) {
  EXPECT_EQ(about->title(), platform::localized("关于朗越云会议"));
  auto header = table->tableHeaderView();
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->frame().height(), 190);
  // The header spans a 375 point wide page, so a centred view has its middle at 187.5, as checked
  // for the icon and the version label below.
  EXPECT_EQ(header->frame().width(), 375);
  EXPECT_NE(about->imageView()->image(), nullptr);
  EXPECT_DOUBLE_EQ(about->imageView()->layer().cornerRadius, 10);
  EXPECT_TRUE(about->imageView()->clipsToBounds());
  EXPECT_DOUBLE_EQ(about->imageView()->frame().midX(), 187.5);

  const auto version = platform::Bundle::main().infoString("CFBundleShortVersionString");
  // Without these two checks, a missing or empty version would let a label showing just the prefix
  // pass.
  ASSERT_TRUE(version.has_value());
  ASSERT_FALSE(version->empty());
  EXPECT_EQ(about->versionLabel()->text(), platform::localized("版本号: ") + *version);
  EXPECT_EQ(about->versionLabel()->font(), platform::Font::boldSystemFontOfSize(14));
  EXPECT_DOUBLE_EQ(about->versionLabel()->frame().minY(), about->imageView()->frame().maxY() + 10);
  EXPECT_DOUBLE_EQ(about->versionLabel()->frame().midX(), 187.5);
}

TEST_F(AboutPageTest, FourRowsWithTheServiceSettings) {
  // The hotline alone is stored, so one pass covers both sources: the mail row shows the default
  // and the hotline row the stored number. The reload is needed because the page was already laid
  // out in SetUp.
  platform::SettingsStore::standard().set(TCServiceSettings::kServiceHotlineKey, platform::PlistValue("400-123-4567"));
  table->reloadData();
  window->layoutIfNeeded();
  ASSERT_EQ(table->numberOfRowsInSection(0), 4);
  struct Case {
    std::string label, value;
    bool indicator;
  };
  // The position in this list is the row number, so the order is part of what is checked.
  const std::vector<Case> cases = {
      {platform::localized("功能介绍"), "", true},
      {platform::localized("用户协议"), platform::localized("朗越云会议使用协议"), true},
      {platform::localized("客服邮箱"), TCServiceSettings::kDefaultServiceMail, false},
      {platform::localized("客服热线"), "400-123-4567", false},
  };
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    auto cell = row(r);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->frame().height(), 54);
    EXPECT_EQ(cell->labelKey()->text(), cases[r].label);
    EXPECT_EQ(cell->labelValue()->text(), cases[r].value);
    EXPECT_EQ(cell->labelValue()->textColor(), TCThemeHelper::sharedGTThemeHelper().getFontGray());
    EXPECT_EQ(cell->accessoryType() == platform::TableViewCellAccessoryType::DisclosureIndicator, cases[r].indicator);
  }
  // The address and the number sit 15 points inside the row's right edge, centred.
  for (int r : {2, 3}) {
    auto cell = row(r);
    // Frames are read after the cell's own layout, because the label's position depends on the
    // text it was given.
    cell->layoutIfNeeded();
    const platform::Rect content = cell->contentView()->bounds();
    EXPECT_DOUBLE_EQ(cell->labelValue()->frame().maxX(), content.maxX() - 15) << r;
    EXPECT_DOUBLE_EQ(cell->labelValue()->frame().midY(), content.midY()) << r;
  }
}

// A service address configured longer than the row is cut with "…" right of its whole name,
// 15 points inside the edge.
TEST_F(AboutPageTest, ALongServiceAddressIsCutBesideItsName) {
  platform::SettingsStore::standard().set(TCServiceSettings::kServiceMailKey,
                                          platform::PlistValue("customer.service.of.the.conferencing@subdomain.tvbox.cn"));
  table->reloadData();
  window->layoutIfNeeded();
  auto cell = row(2);
  ASSERT_NE(cell, nullptr);
  const auto key = cell->labelKey()->frame(), value = cell->labelValue()->frame();
  EXPECT_DOUBLE_EQ(key.minX(), 20);
  // The name keeps at least its natural width, so the value alone gives up space. The value must
  // also begin after the name ends, which rules out an overlap.
  EXPECT_GE(key.width(), cell->labelKey()->intrinsicContentSize().width) << "the name is whole";
  EXPECT_GT(value.minX(), key.maxX());
  EXPECT_DOUBLE_EQ(value.maxX(), cell->contentView()->bounds().maxX() - 15);
  // The frame does not tell whether the text fits in it, hence the separate check that the last
  // character does not show.
  EXPECT_FALSE(duvtest::lastCharacterShows(*window, *cell->labelValue())) << "cut with \"…\"";
}

TEST_F(AboutPageTest, FeatureRowOnlyDeselects) {
  ASSERT_TRUE(driver.select(table, 0, 0));
  advance(1);
  expectPageUnchanged();
  // An unchanged page could still have handed something to the system, so the opened URLs and the
  // mail drafts must be empty too.
  EXPECT_TRUE(platform::SystemUrlOpener::shared().openedUrls().empty());
  EXPECT_TRUE(platform::MailOutbox::shared().drafts().empty());
}

TEST_F(AboutPageTest, AgreementOpensTheBundledPage) {
  ASSERT_TRUE(driver.select(table, 0, 1));
  advance(1);
  EXPECT_FALSE(table->indexPathForSelectedRow().has_value());
  auto web = std::dynamic_pointer_cast<UIWebViewController>(navi->viewControllers().back());
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(web->fileName(), std::optional<std::string>("default.bundle/files/agreement"));
  EXPECT_EQ(web->view()->backgroundColor(), TCThemeHelper::sharedGTThemeHelper().getAppMainBg());
  // The page reads as the agreement: its headings and the start of its first paragraph.
  const std::string outline = driver.dump();
  // The last entry has no closing quote on purpose: it matches a text that merely starts with
  // these words, while the headings must match in full.
  for (const char* text : {"Heading \"朗越云会议使用协议\"", "Heading \"一、帐号\"", "Heading \"四、服务变更\"",
                           "Text \"欢迎使用朗越云会议"}) {
    EXPECT_NE(outline.find(text), std::string::npos) << text << "\n" << outline;
  }
}

TEST_F(AboutPageTest, MailRowWritesToTheServiceAndComesBack) {
  // Without a mail account there is no composer and nothing changes.
  platform::MailOutbox::shared().setHasMailAccount(false);
  ASSERT_TRUE(driver.select(table, 0, 2));
  advance(1);
  expectPageUnchanged();

  platform::MailOutbox::shared().setHasMailAccount(true);
  platform::SettingsStore::standard().set(TCServiceSettings::kServiceMailKey, platform::PlistValue("help@tvbox.cn"));
  // Sending and cancelling must both close the composer and bring the page back with the row
  // deselected, so the second pass can select the same row again.
  for (auto result : {platform::MailComposeResult::Sent, platform::MailComposeResult::Cancelled}) {
    SCOPED_TRACE(platform::toString(result));
    ASSERT_TRUE(driver.select(table, 0, 2));
    advance(1);
    auto* composer = dynamic_cast<platform::MailComposeViewController*>(driver.presentedController());
    ASSERT_NE(composer, nullptr);
    EXPECT_EQ(composer->draft().toRecipients, std::vector<std::string>{"help@tvbox.cn"});
    EXPECT_EQ(composer->draft().subject, "");
    EXPECT_EQ(composer->draft().body, "");
    EXPECT_FALSE(composer->draft().bodyIsHTML);
    // Stands in for the user ending the composer; the page has to dismiss it in response.
    composer->finish(result);
    advance(1);
    expectPageUnchanged();
  }
  // Both composers leave a draft and the attempt without an account leaves none, which makes 2.
  // Just one of them ended as Sent.
  ASSERT_EQ(platform::MailOutbox::shared().drafts().size(), 2u);
  EXPECT_EQ(platform::MailOutbox::shared().sent().size(), 1u);
}

TEST_F(AboutPageTest, HotlineAsksTheSystemToCall) {
  ASSERT_TRUE(driver.select(table, 0, 3));
  // Nothing is stored yet, so the default number is dialled. The whole list is compared, which
  // also shows that a single selection opens a single URL.
  EXPECT_EQ(platform::SystemUrlOpener::shared().openedUrls(),
            std::vector<std::string>{std::string("telprompt://") + TCServiceSettings::kDefaultServiceHotline});
  // The table is not reloaded after this change, so the new number can be dialled only if it is
  // read when the row is selected. The opened URLs accumulate, which is why the last one is
  // checked.
  platform::SettingsStore::standard().set(TCServiceSettings::kServiceHotlineKey, platform::PlistValue("400-123-4567"));
  ASSERT_TRUE(driver.select(table, 0, 3));
  EXPECT_EQ(platform::SystemUrlOpener::shared().openedUrls().back(), "telprompt://400-123-4567");
  advance(1);
  expectPageUnchanged();
}

}  // namespace
