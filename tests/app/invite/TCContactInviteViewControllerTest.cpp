#include "app/invite/TCContactInviteViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include "app/contacts/TCContactTableViewCell.h"
#include "app/contacts/TCContactViewController.h"
#include "app/contacts/TCUnshowContactSearchViewController.h"
#include "app/invite/TCDialPhoneViewController.h"
#include "app/uikit/TCPopupMenu.h"
#include "platform/foundation/indexed_collation.h"
#include "platform/services/address_book.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/animation.h"
#include "platform/ui/navigation_controller.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/renderer.h"
#include "platform/ui/screen.h"
#include "platform/ui/search_bar.h"
#include "tests/app/invite/InviteBackend.h"
#include "tests/support/clear_of_bar.h"
#include "tests/support/drawn_order.h"
#include "tests/support/pixels.h"
#include "tests/support/text_seen.h"

namespace {

using confserver::Reply;
using nlohmann::json;

constexpr const char* kNodePath = "/rest/contacts/organization/getNodeInfoById/";
constexpr const char* kSearchPath = "/rest/contacts/organization/searchContacts";

platform::AddressBookPerson person(const std::string& last, const std::string& first, const std::string& phone,
                                   const std::string& email = {}) {
  platform::AddressBookPerson p;
  p.lastName = last;
  p.firstName = first;
  p.phones = {{platform::AddressBookLabel::kMobile, phone}};
  if (!email.empty()) p.emails = {{platform::AddressBookLabel::kWork, email}};
  return p;
}

PersonCardPtr phoneOnlyCard(const std::string& name, const std::string& phone) {
  auto c = std::make_shared<PersonCard>();
  c->setCompositeName(name);
  c->setPrePhone(phone);
  c->setPreEmail("");
  return c;
}

PersonCardList cards(int n, const std::string& prefix = "客") {
  PersonCardList list;
  for (int i = 0; i < n; ++i) list.push_back(phoneOnlyCard(prefix + std::to_string(i), "1380000" + std::to_string(1000 + i)));
  return list;
}

class TCContactInviteViewControllerTest : public InviteBackendTest {
 protected:
  void SetUp() override {
    InviteBackendTest::SetUp();
    store().set("showContacts", platform::PlistValue(true));
    source->setPeople({person("李", "丽", "13900000012"), person("Li", "Lei", "13900000013"),
                       person("张", "三", "13900000001", "zhangsan@tvbox.example"), person("王", "伟", "010-60000014")});
    web = std::make_unique<TCHttpUtil>(*transport, platform::Reachability::shared(), store());
    web->setNetworkReachabilityStatus(2);
    service = std::make_shared<TCContactService>(*web, book, store());
    opener = std::make_shared<platform::ViewController>();
    nav = std::make_shared<platform::NavigationController>(opener);
    window->setRootViewController(nav);
    window->layoutIfNeeded();
  }
  void TearDown() override {
    nav.reset();
    opener.reset();
    // Closing the transport's connections first lets the server stop at once rather than
    // wait for them to idle out.
    service.reset();
    web.reset();
    transport.reset();
    InviteBackendTest::TearDown();
  }

  // A screen as an opener prepares it; `committed` collects what its callback gets.
  std::shared_ptr<TCContactInviteViewController> make(unsigned mode = 2, bool showCheck = true) {
    auto screen = std::make_shared<TCContactInviteViewController>(*service);
    screen->setMode(mode);
    screen->setShowCheck(showCheck);
    screen->setContactInviteBlock([this](const PersonCardList& chosen) {
      committed.push_back(chosen);
      stackAtCommit = nav->viewControllers().size();
    });
    return screen;
  }
  std::shared_ptr<TCContactInviteViewController> show(std::shared_ptr<TCContactInviteViewController> screen) {
    nav->pushViewController(screen, false);
    window->layoutIfNeeded();
    return screen;
  }
  // Shown and loaded: the phone book, and in mode 2 the directory's answer applied (its root
  // unit on the table, or the phone book when there is none), however long a busy machine
  // takes over it.
  std::shared_ptr<TCContactInviteViewController> showLoaded(unsigned mode = 2, bool showCheck = true) {
    const auto asked = [&] { return server->requestsTo(std::string(kNodePath) + "0").size(); };
    const std::size_t askedBefore = asked();
    auto screen = show(make(mode, showCheck));
    EXPECT_TRUE(waitFor([&] { return !screen->HUD() && !screen->arrDataSource().empty(); }));
    if (mode == 2) {
      // A reply is applied in the turn that hands it back, and the directory's answer asks for
      // its root unit in that same turn: with nothing outstanding, both are on the screen.
      EXPECT_TRUE(waitFor([&] { return asked() > askedBefore && transport->manager()->outstanding() == 0; }));
    }
    window->layoutIfNeeded();
    return screen;
  }
  std::vector<std::string> namesIn(platform::TableView& table) {
    std::vector<std::string> names;
    for (int s = 0; s < table.numberOfSections(); ++s) {
      for (int r = 0; r < table.numberOfRowsInSection(s); ++r) {
        auto cell = table.cellForRowAtIndexPath({s, r});
        if (auto row = std::dynamic_pointer_cast<TCContactTableViewCell>(cell)) {
          names.push_back(row->labelName()->text());
        } else if (cell) {
          names.push_back(cell->textLabel()->text());
        }
      }
    }
    return names;
  }
  std::shared_ptr<TCContactTableViewCell> phoneRow(TCContactInviteViewController& screen, const std::string& name) {
    auto& table = *screen.tableViewMain();
    for (int s = 0; s < table.numberOfSections(); ++s) {
      for (int r = 0; r < table.numberOfRowsInSection(s); ++r) {
        table.scrollToRowAtIndexPath({s, r}, platform::TableViewScrollPosition::Middle, false);
        window->layoutIfNeeded();
        auto row = std::dynamic_pointer_cast<TCContactTableViewCell>(table.cellForRowAtIndexPath({s, r}));
        if (row && row->labelName()->text() == name) return row;
      }
    }
    return nullptr;
  }
  static std::vector<std::string> namesOf(const PersonCardList& list) {
    std::vector<std::string> names;
    for (const auto& c : list) names.push_back(c->compositeName().value_or("(none)"));
    return names;
  }

  std::shared_ptr<platform::InMemoryAddressBookSource> source = std::make_shared<platform::InMemoryAddressBookSource>();
  platform::AddressBook book{source};
  // The screens' own transport, so that what it has outstanding is theirs alone.
  std::unique_ptr<HttpUtil> transport = std::make_unique<HttpUtil>();
  std::unique_ptr<TCHttpUtil> web;
  std::shared_ptr<TCContactService> service;
  std::shared_ptr<platform::ViewController> opener;
  std::shared_ptr<platform::NavigationController> nav;
  std::vector<PersonCardList> committed;
  std::size_t stackAtCommit = 0;
};

// The search bar and the first rows show below the bar, opaque (the theme's, as the menu
// opens the contacts) or translucent.
TEST_F(TCContactInviteViewControllerTest, SearchBarAndFirstRowsShowBelowTheBar) {
  for (const bool translucent : {false, true}) {
    SCOPED_TRACE(translucent ? "translucent" : "opaque");
    nav->popToRootViewController(false);
    nav->navigationBar()->setTranslucent(translucent);
    auto screen = showLoaded(2, false);
    auto search = driver.find<platform::SearchBar>();
    ASSERT_NE(search, nullptr);
    EXPECT_TRUE(showsBelowTheBar(*window, *nav->navigationBar(), *search));
    auto first = screen->tableViewMain()->cellForRowAtIndexPath({0, 0});
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(showsBelowTheBar(*window, *nav->navigationBar(), *first));
  }
}

TEST_F(TCContactInviteViewControllerTest, DirectoryRootLeadsToItsFirstUnitUnderThePhoneBookRow) {
  auto screen = showLoaded();
  ASSERT_TRUE(waitFor([&] { return server->requestsTo(std::string(kNodePath) + "10").size() == 1; }));
  ASSERT_TRUE(waitFor([&] { return screen->tableViewMain()->dataSource() == screen->enterpriseTableView(); }));
  window->layoutIfNeeded();
  EXPECT_EQ(server->requestsTo(std::string(kNodePath) + "0").size(), 1u);
  EXPECT_TRUE(screen->hasEnterprise());
  EXPECT_EQ(namesIn(*screen->tableViewMain()), (std::vector<std::string>{"张三", "李四"}));
  EXPECT_FALSE(screen->contactRow()->isHidden());
  EXPECT_EQ(screen->tableViewMain()->tableHeaderView()->frame().height(), 104);
  EXPECT_EQ(screen->title(), "会议邀请");
}

TEST_F(TCContactInviteViewControllerTest, EmptyDirectoryShowsThePhoneBookWithIndexedSections) {
  server->reply("GET", std::string(kNodePath) + "0", Reply::json({{"status", 0}, {"result", {{"nodes", {{"nodes", json::array()}}}}}}));
  auto screen = showLoaded();
  ASSERT_TRUE(waitFor([&] { return screen->tableViewMain()->numberOfSections() > 0; }));
  EXPECT_FALSE(screen->hasEnterprise());
  EXPECT_EQ(screen->tableViewMain()->dataSource().get(), static_cast<platform::TableViewDataSource*>(screen.get()));
  auto& table = *screen->tableViewMain();
  const auto& collation = platform::IndexedCollation::current();
  ASSERT_EQ(table.numberOfSections(), static_cast<int>(collation.sectionTitles().size()));
  // Only sections with contacts carry their letter.
  std::vector<std::string> titled;
  for (int s = 0; s < table.numberOfSections(); ++s) {
    const auto title = screen->tableViewTitleForHeaderInSection(table, s);
    ASSERT_TRUE(title.has_value());
    if (table.numberOfRowsInSection(s) == 0) {
      EXPECT_EQ(*title, "") << s;
    } else {
      titled.push_back(*title);
    }
  }
  EXPECT_EQ(titled, (std::vector<std::string>{"L", "W", "Z"}));
  EXPECT_EQ(table.sectionIndexTitles().front(), platform::IndexedCollation::kSearchIndexTitle);

  // The search entry goes to the very top; a letter goes to its section.
  table.setContentOffset({0, 300});
  EXPECT_EQ(screen->tableViewSectionForSectionIndexTitleAtIndex(table, platform::IndexedCollation::kSearchIndexTitle, 0), -1);
  EXPECT_EQ(table.contentOffset().y, -table.contentInset().top);
  EXPECT_EQ(screen->tableViewSectionForSectionIndexTitleAtIndex(table, "L", 12), collation.sectionForSectionIndexTitleAtIndex(12));

  // A row shows the contact's box, on exactly when chosen; a tap opens its details.
  auto li = phoneRow(*screen, "李丽");
  ASSERT_TRUE(li);
  EXPECT_TRUE(li->btnCheckShow());
  EXPECT_FALSE(li->checkBox()->on());
  ASSERT_TRUE(driver.tap(li->checkBox()));
  EXPECT_EQ(namesOf(screen->selectedPeople()), (std::vector<std::string>{"李丽"}));
  EXPECT_EQ(namesOf(screen->chosedContactView()->arrDataSource()), (std::vector<std::string>{"李丽"}));
  li = phoneRow(*screen, "李丽");
  EXPECT_TRUE(li->checkBox()->on());
  const auto ip = table.indexPathForCell(*li);
  ASSERT_TRUE(ip);
  // (A tap at the row's leading edge would land on its box.)
  ASSERT_TRUE(table.userSelectRow(*ip));
  advance(1);
  auto details = std::dynamic_pointer_cast<TCContactViewController>(nav->topViewController());
  ASSERT_TRUE(details);
  EXPECT_EQ(details->contact()->compositeName(), "李丽");
  EXPECT_FALSE(table.indexPathForSelectedRow().has_value());
}

// The letters without contacts are titled with the empty text and take no room: the first
// letter with contacts stands right under the search bar, with no empty band above it.
TEST_F(TCContactInviteViewControllerTest, LettersWithoutContactsLeaveNoBand) {
  auto screen = showLoaded(0, false);
  auto& table = *screen->tableViewMain();
  ASSERT_GT(table.numberOfSections(), 0);
  const auto& titles = platform::IndexedCollation::current().sectionTitles();
  const auto first = std::find(titles.begin(), titles.end(), "L");
  ASSERT_NE(first, titles.end());
  const int l = static_cast<int>(first - titles.begin());
  ASSERT_GT(l, 0) << "letters without contacts come before L";
  auto header = table.headerViewForSection(l);
  ASSERT_NE(header, nullptr);
  const platform::Rect top = table.tableHeaderView()->frameInWindow(), band = header->frameInWindow();
  EXPECT_EQ(band.minY(), top.maxY());
  EXPECT_TRUE(driver.findAll([](const platform::View& v) {
                      return v.kind() == "TableHeaderFooterView" && v.displayText().empty();
                    }).empty())
      << driver.dump();
  // The band under the search bar shows the letter: dark ink on the header's light grey.
  const platform::Image shot = platform::render(*window, 2);
  EXPECT_GT(duvtest::countPixels(shot, band, 2, [](platform::Image::Rgba p) { return p.r < 100 && p.g < 100 && p.b < 100; }), 20);
}

TEST_F(TCContactInviteViewControllerTest, SideIndexIsDrawnInTheMainColourOverTheRowsShowingThrough) {
  server->reply("GET", std::string(kNodePath) + "0", Reply::json({{"status", 0}, {"result", {{"nodes", {{"nodes", json::array()}}}}}}));
  auto screen = showLoaded();
  ASSERT_TRUE(waitFor([&] { return screen->tableViewMain()->numberOfSections() > 0; }));
  window->layoutIfNeeded();
  auto& table = *screen->tableViewMain();
  const auto main = TCThemeHelper::sharedGTThemeHelper().getAppMainColor();
  const platform::Rect index = table.convertRectToView(table.sectionIndexFrame(), nullptr);
  ASSERT_GT(index.width(), 0);
  const platform::Image shot = platform::render(*window, 2);
  const int all = duvtest::countPixels(shot, index, 2, [](platform::Image::Rgba) { return true; });
  // The letters (A to Z and #) in the main colour; around them the clear background lets
  // the white rows show.
  EXPECT_GT(duvtest::countLike(shot, index, 2, main, 30), 150);
  EXPECT_EQ(duvtest::countLike(shot, index, 2, platform::Color::systemBlue(), 6), 0);
  EXPECT_GT(duvtest::countLike(shot, index, 2, platform::Color::whiteColor(), 12), all / 2);
}

TEST_F(TCContactInviteViewControllerTest, HeaderHeightFollowsWeChatAndTheDirectory) {
  struct Case {
    bool wechat, directory;
    double height;
  };
  for (const Case c : {Case{false, false, 44}, Case{true, false, 104}, Case{false, true, 104}, Case{true, true, 164}}) {
    SCOPED_TRACE(std::to_string(c.wechat) + std::to_string(c.directory));
    platform::WeChatKit::shared().setAppInstalled(c.wechat);
    json units = json::array();
    if (c.directory) units.push_back({{"name", "研发部"}, {"node_id", "10"}, {"number", 2}});
    server->reply("GET", std::string(kNodePath) + "0",
                  Reply::json({{"status", 0}, {"result", {{"nodes", {{"nodes", units}}}}}}));
    auto screen = showLoaded();
    if (c.directory) {
      ASSERT_TRUE(waitFor([&] { return screen->tableViewMain()->dataSource() == screen->enterpriseTableView(); }));
    }
    window->layoutIfNeeded();
    const auto header = screen->tableViewMain()->tableHeaderView();
    EXPECT_EQ(header->frame().height(), c.height);
    EXPECT_EQ(screen->wxRow()->isHidden(), !c.wechat);
    EXPECT_EQ(screen->contactRow()->isHidden(), !c.directory);
    EXPECT_EQ(screen->searchController()->searchBar()->frame().height(), 44);
    EXPECT_EQ(screen->contactRow()->frame().origin.y, c.wechat ? 104 : 44);
    nav->popToRootViewController(false);
  }
}

TEST_F(TCContactInviteViewControllerTest, SideMenuOpensThePlainAddressBookByName) {
  // What the application's entry registers, and what the side menu does with it.
  TCScreenRegistry::registerScreen("TCContactInviteViewController",
                                   [] { return std::make_shared<TCContactInviteViewController>(); });
  auto made = TCScreenRegistry::makeScreen("TCContactInviteViewController");
  TCScreenRegistry::registerScreen("TCContactInviteViewController", {});
  auto* book = dynamic_cast<TCContactInviteScreen*>(made.get());
  ASSERT_TRUE(book);
  book->setStrTitle("通讯录");
  book->setShowOther(false);
  book->setShowCheck(false);
  nav->pushViewController(made, false);
  window->layoutIfNeeded();
  auto screen = std::dynamic_pointer_cast<TCContactInviteViewController>(made);
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->title(), "通讯录");
  EXPECT_TRUE(screen->btnOther()->isHidden());
  EXPECT_TRUE(screen->chosedContactView()->isHidden());
}

TEST_F(TCContactInviteViewControllerTest, WithoutSelectionItIsThePlainAddressBook) {
  auto screen = showLoaded(0, false);
  EXPECT_EQ(screen->title(), "通讯录");
  EXPECT_TRUE(screen->chosedContactView()->isHidden());
  EXPECT_EQ(screen->chosedContactView()->frame().height(), 0);
  auto row = phoneRow(*screen, "李丽");
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->btnCheckShow());
  // No directory was asked for in the phone-book mode.
  EXPECT_TRUE(server->requestsTo(std::string(kNodePath) + "0").empty());

  auto titled = make(0, true);
  titled->setStrTitle("选择参会人");
  show(titled);
  EXPECT_EQ(titled->title(), "选择参会人");
  EXPECT_FALSE(titled->chosedContactView()->isHidden());
  EXPECT_EQ(titled->chosedContactView()->frame().height(), 54);
}

// Searching hides the navigation bar: the search bar then stands below the status bar, its
// typed text shows there whole, and its cancel button speaks the application's language.
TEST_F(TCContactInviteViewControllerTest, SearchingBarStandsBelowTheStatusBarWithItsCancelInChinese) {
  auto screen = showLoaded(0, false);
  auto bar = screen->searchController()->searchBar();
  ASSERT_TRUE(driver.type(bar->textField(), "li"));
  window->layoutIfNeeded();
  ASSERT_TRUE(nav->isNavigationBarHidden());
  EXPECT_GE(bar->frameInWindow().minY(), platform::Screen::kStatusBarHeight);
  // Drawn alone the bar leaves the window, which ends its field's editing and takes its caret
  // away: the keyboard is closed first, so that only what covers the bar tells the pictures apart.
  ASSERT_TRUE(bar->textField()->resignFirstResponder());
  EXPECT_EQ(duvtest::pixelsCovering(*window, *bar), 0) << "neither the rows nor the results lie over the bar";
  EXPECT_TRUE(duvtest::lastCharacterShows(*window, *bar->textField()));
  EXPECT_EQ(bar->cancelButton()->currentTitle(), "取消");
  ASSERT_TRUE(driver.tap(bar->cancelButton()));
  window->layoutIfNeeded();
  EXPECT_FALSE(nav->isNavigationBarHidden());
  EXPECT_TRUE(showsBelowTheBar(*window, *nav->navigationBar(), *bar)) << "back in its place";
}

// The bar's white tint stays on its cancel button, white on the bar's grey; the caret in the
// white search field takes the theme's main colour, so it can be seen where the text goes.
TEST_F(TCContactInviteViewControllerTest, TheSearchFieldsCaretShowsOnItsWhiteField) {
  auto screen = showLoaded(0, false);
  auto bar = screen->searchController()->searchBar();
  ASSERT_TRUE(driver.type(bar->textField(), "li"));
  window->layoutIfNeeded();
  const auto main = TCThemeHelper::sharedGTThemeHelper().getAppMainColor();
  const platform::Image shot = platform::render(*window, 2);
  const auto& field = *bar->textField();
  ASSERT_TRUE(field.isEditing());
  EXPECT_GT(duvtest::countLike(shot, field.frameInWindow(), 2, main, 30), 20) << "the caret";
  EXPECT_EQ(bar->tintColor(), platform::Color::whiteColor());
  EXPECT_GT(duvtest::countLike(shot, bar->cancelButton()->frameInWindow(), 2, platform::Color::whiteColor(), 12), 20)
      << "the cancel button's title";
}

TEST_F(TCContactInviteViewControllerTest, SearchListsMatchingPhoneContactsAndAsksTheDirectory) {
  auto screen = showLoaded(0);
  auto bar = screen->searchController()->searchBar();
  bar->setText("li");
  const auto results = screen->resultsTableViewController();
  ASSERT_TRUE(waitFor([&] { return !server->requestsTo(kSearchPath).empty(); }));
  auto names = namesOf(results->contactDataSource());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Lei Li", "李丽"}));
  const auto search = server->requestsTo(kSearchPath).back();
  EXPECT_EQ(search.params.find("limit")->second, "10");

  // A tick in the results toggles the contact in the choice.
  const auto lili = results->contactDataSource().back();
  screen->addSeletcedContact(lili);
  EXPECT_EQ(screen->selectedPeople().size(), 1u);
  EXPECT_EQ(results->selectedPeople().size(), 1u);
  screen->addSeletcedContact(lili);
  EXPECT_TRUE(screen->selectedPeople().empty());
  EXPECT_TRUE(results->selectedPeople().empty());
}

TEST_F(TCContactInviteViewControllerTest, OnePersonFromPhoneBookAndDirectoryCountsOnce) {
  auto screen = showLoaded(0);
  auto zhang = phoneRow(*screen, "张三");
  ASSERT_TRUE(zhang);
  ASSERT_TRUE(driver.tap(zhang->checkBox()));
  ASSERT_EQ(screen->selectedPeople().size(), 1u);
  auto person = EnterpriseContact::initWithDictionary(
      {{"user_id", 1001}, {"name", "张三"}, {"mobile", "13900000001"}, {"email", "zhangsan@tvbox.example"}});
  ASSERT_TRUE(person);
  // Ticking the same person in the directory unticks them: one person, one entry.
  screen->didTapEnterpriseCheckBlock(person);
  EXPECT_TRUE(screen->selectedPeople().empty());
  screen->didTapEnterpriseCheckBlock(person);
  screen->addSeletcedContacts({zhang->userInfo()});
  EXPECT_EQ(screen->selectedPeople().size(), 1u);
}

TEST_F(TCContactInviteViewControllerTest, CommitHandsACopyOfAtMostThirtyAndTheOpenersListStaysAsItWas) {
  const PersonCardList openers = cards(29);
  for (int extra : {1, 2}) {
    SCOPED_TRACE(extra);
    committed.clear();
    auto screen = make(0);
    screen->setSelectedPeople(openers);
    show(screen);
    ASSERT_TRUE(waitFor([&] { return !screen->HUD(); }));
    window->layoutIfNeeded();
    for (const auto& c : cards(extra, "新")) screen->addSeletcedContact(c);
    ASSERT_TRUE(driver.tap(screen->chosedContactView()->btnInvite()));
    advance(1);
    if (extra == 1) {
      ASSERT_EQ(committed.size(), 1u);
      EXPECT_EQ(committed[0].size(), 30u);
      EXPECT_EQ(stackAtCommit, 2u);  // heard before the screen goes
      EXPECT_EQ(nav->topViewController(), opener);
    } else {
      EXPECT_TRUE(committed.empty());
      auto alert = driver.alert();
      ASSERT_TRUE(alert);
      EXPECT_EQ(alert->alertTitle(), "邀请已超过30人");
      EXPECT_EQ(alert->message(), "一下呼叫这么多人好累啊，先减少一些，稍后再呼叫其他人吧~");
      ASSERT_TRUE(driver.choose("确定"));
      EXPECT_EQ(screen->selectedPeople().size(), 31u);
      EXPECT_EQ(nav->topViewController(), screen);
      nav->popToRootViewController(false);
    }
  }
  EXPECT_EQ(openers.size(), 29u);
}

// An opener that asks for it hears the whole choice after every change made on the screen,
// by whichever road; a sub-screen's ticks reach it only with the sub-screen's commit.
TEST_F(TCContactInviteViewControllerTest, OpenerHearsEveryChangeOfTheChoice) {
  auto screen = make(0);
  std::vector<std::vector<std::string>> heard;
  screen->setChoiceChangedBlock([&](const PersonCardList& choice) { heard.push_back(namesOf(choice)); });
  show(screen);
  ASSERT_TRUE(waitFor([&] { return !screen->HUD() && !screen->arrDataSource().empty(); }));
  window->layoutIfNeeded();
  using Names = std::vector<std::string>;

  auto zhang = phoneRow(*screen, "张三");
  ASSERT_TRUE(zhang);
  ASSERT_TRUE(driver.tap(zhang->checkBox()));
  ASSERT_EQ(heard, (std::vector<Names>{{"张三"}}));

  auto person = EnterpriseContact::initWithDictionary(
      {{"user_id", 1002}, {"name", "李四"}, {"mobile", "13900000002"}, {"email", "lisi@tvbox.example"}});
  ASSERT_TRUE(person);
  screen->didTapEnterpriseCheckBlock(person);
  EXPECT_EQ(heard.back(), (Names{"张三", "李四"}));

  screen->didSelectedContact(zhang->userInfo());  // its avatar tapped in the strip
  EXPECT_EQ(heard.back(), (Names{"李四"}));

  // A sub-screen (the phone book again): its own ticks stay with it until it commits, which
  // merges them here.
  screen->actionShowContact();
  advance(1);
  auto sub = std::dynamic_pointer_cast<TCContactInviteViewController>(nav->topViewController());
  ASSERT_TRUE(sub && sub != screen);
  const auto before = heard.size();
  sub->addSeletcedContact(phoneOnlyCard("甲", "1"));
  EXPECT_EQ(heard.size(), before);
  sub->didCommitChose();
  advance(1);
  ASSERT_EQ(nav->topViewController(), screen);
  EXPECT_EQ(heard.back(), (Names{"李四", "甲"}));

  // Committing hands the same choice once more, through the commit.
  window->layoutIfNeeded();
  ASSERT_TRUE(waitFor([&] { return driver.tap(screen->chosedContactView()->btnInvite()); }));
  advance(1);
  ASSERT_EQ(committed.size(), 1u);
  EXPECT_EQ(namesOf(committed[0]), (Names{"李四", "甲"}));
}

TEST_F(TCContactInviteViewControllerTest, SubScreensAddTheirCommitAndBackHandsNothing) {
  auto screen = showLoaded();
  ASSERT_TRUE(waitFor([&] { return screen->tableViewMain()->dataSource() == screen->enterpriseTableView(); }));
  window->layoutIfNeeded();
  const auto kept = phoneOnlyCard("甲", "1"), dropped = phoneOnlyCard("乙", "2");
  screen->addSeletcedContacts({kept, dropped});

  // The phone book under the directory: unticking there does not untick here.
  ASSERT_TRUE(driver.tap(screen->contactRow()));
  advance(1);
  auto book = std::dynamic_pointer_cast<TCContactInviteViewController>(nav->topViewController());
  ASSERT_TRUE(book);
  EXPECT_EQ(book->mode(), 0u);
  EXPECT_FALSE(book->showOther());
  EXPECT_TRUE(book->btnOther()->isHidden());
  ASSERT_TRUE(waitFor([&] { return book->tableViewMain()->numberOfSections() > 0; }));
  window->layoutIfNeeded();
  book->addSeletcedContact(dropped);
  // The book may still reload as its entries arrive, moving the row off the cell found
  // first; a cell off screen takes no touch, so find and tap again until one lands.
  ASSERT_TRUE(waitFor([&] {
    auto li = phoneRow(*book, "李丽");
    return li && driver.tap(li->checkBox());
  }));
  // The strip takes the new choice from the main loop; its button answers once it has.
  ASSERT_TRUE(waitFor([&] { return driver.tap(book->chosedContactView()->btnInvite()); }));
  advance(1);
  EXPECT_EQ(nav->topViewController(), screen);
  EXPECT_EQ(namesOf(screen->selectedPeople()), (std::vector<std::string>{"甲", "乙", "李丽"}));
  EXPECT_TRUE(committed.empty());

  // Back from a sub-screen hands nothing.
  // A unit whose member count is 0 still opens.
  screen->didSelectNode(Nodes::fromDictionary({{"name", "研发部"}, {"node_id", "10"}, {"number", 0}}));
  advance(1);
  auto unit = std::dynamic_pointer_cast<TCContactInviteViewController>(nav->topViewController());
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->title(), "研发部");
  EXPECT_EQ(unit->mode(), 1u);
  unit->addSeletcedContact(phoneOnlyCard("丙", "3"));
  nav->popViewController(false);
  EXPECT_EQ(screen->selectedPeople().size(), 3u);

  // A unit without a member count does not open.
  screen->didSelectNode(Nodes::fromDictionary({{"name", "空"}, {"node_id", "30"}}));
  advance(1);
  EXPECT_EQ(nav->topViewController(), screen);
}

// A unit's name from the directory titles its screen in order on the bar's one line.
TEST_F(TCContactInviteViewControllerTest, AUnitsNameTitlesItsScreenInOrderOnOneLine) {
  auto screen = showLoaded();
  screen->didSelectNode(Nodes::fromDictionary({{"name", "研\u202E发\u2028部"}, {"node_id", "10"}, {"number", 3}}));
  advance(1);
  auto unit = std::dynamic_pointer_cast<TCContactInviteViewController>(nav->topViewController());
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->title(), "研发 部");
  EXPECT_TRUE(duvtest::drawnInOrderOnOneLine(unit->title(), platform::Font::boldSystemFontOfSize(17)));
}

TEST_F(TCContactInviteViewControllerTest, ListsSwitchedOffPresentThePickerAndReadNoAddressBook) {
  store().set("showContacts", platform::PlistValue(false));
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit);
    committed.clear();
    platform::AnimationLog::shared().clear();
    auto screen = make();
    screen->setSelectedPeople({phoneOnlyCard("甲", "1")});
    show(screen);
    auto* container = dynamic_cast<platform::NavigationController*>(driver.presentedController());
    ASSERT_TRUE(container);
    auto picker = std::dynamic_pointer_cast<TCUnshowContactSearchViewController>(container->topViewController());
    ASSERT_TRUE(picker);
    for (const auto& r : platform::AnimationLog::shared().records()) EXPECT_NE(r.kind, "present");
    EXPECT_EQ(picker->selectedPeople().size(), 1u);
    if (commit) {
      picker->addSeletcedContact(picker->selectedPeople().front());  // unticks: an empty choice
      picker->didCommitChose();
    } else {
      picker->actionCancel();
    }
    advance(1);
    EXPECT_EQ(nav->topViewController(), opener);
    if (commit) {
      ASSERT_EQ(committed.size(), 1u);
      EXPECT_TRUE(committed[0].empty());
      EXPECT_EQ(stackAtCommit, 2u);
    } else {
      EXPECT_TRUE(committed.empty());
    }
  }
  EXPECT_EQ(source->readCount(), 0);
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(TCContactInviteViewControllerTest, OtherWaysShareOwnRoomAndDialledNumbersJoinTheChoice) {
  platform::WeChatKit::shared().setAppInstalled(true);
  platform::QQKit::shared().setAppInstalled(true);
  auto screen = showLoaded(0);
  ASSERT_FALSE(screen->wxRow()->isHidden());
  ASSERT_TRUE(driver.tap(screen->wxRow()));
  ASSERT_EQ(platform::WeChatKit::shared().sent().size(), 1u);
  EXPECT_EQ(platform::WeChatKit::shared().sent()[0].message.title, "朗越云会议");

  ASSERT_TRUE(driver.tap(screen->btnOther()));
  advance(0.3);
  auto menu = screen->popupMenu();
  ASSERT_TRUE(menu && menu->isVisible());
  EXPECT_EQ(menu->arrowDirection(), 1u);
  EXPECT_EQ(menu->menuType(), 0u);
  EXPECT_EQ(menu->cornerRadius(), 3);
  EXPECT_EQ(menu->popupMenuInsets(), (platform::EdgeInsets{10, 40, 10, 20}));
  EXPECT_EQ(menu->highlightedColor(), (platform::Color{0, 0.478, 1, 0.8}));
  ASSERT_EQ(menu->items().size(), 2u);
  EXPECT_EQ(menu->items()[0]->title(), "QQ 邀 请");
  EXPECT_EQ(menu->items()[1]->title(), "拨号邀请");
  ASSERT_TRUE(driver.tap(menu->itemViews()[0]->button()));
  advance(1);
  ASSERT_EQ(platform::QQKit::shared().sent().size(), 1u);
  EXPECT_EQ(platform::QQKit::shared().sent()[0].news.description,
            platform::WeChatKit::shared().sent()[0].message.description);

  ASSERT_TRUE(driver.tap(screen->btnOther()));
  advance(0.3);
  ASSERT_TRUE(driver.tap(screen->popupMenu()->itemViews()[1]->button()));
  advance(1);
  auto dial = std::dynamic_pointer_cast<TCDialPhoneViewController>(nav->topViewController());
  ASSERT_TRUE(dial);
  EXPECT_TRUE(dial->hidesBottomBarWhenPushed());
  ASSERT_TRUE(dial->dialPhone());
  dial->dialPhone()("13912345678");
  nav->popViewController(false);
  ASSERT_EQ(screen->selectedPeople().size(), 1u);
  EXPECT_EQ(screen->selectedPeople()[0]->prePhone(), "13912345678");
  EXPECT_EQ(screen->selectedPeople()[0]->compositeName(), "13912345678");
  EXPECT_EQ(namesOf(screen->chosedContactView()->arrDataSource()), (std::vector<std::string>{"13912345678"}));
}

TEST_F(TCContactInviteViewControllerTest, OwnRoomShareThatCannotBeMadeShowsANotice) {
  auto screen = showLoaded(0);
  ASSERT_TRUE(driver.tap(screen->btnOther()));
  ASSERT_TRUE(driver.tap(screen->popupMenu()->itemViews()[0]->button()));
  advance(0.5);
  EXPECT_TRUE(platform::QQKit::shared().sent().empty());
  auto hud = platform::ProgressHUD::HUDForView(*window);
  if (!hud) hud = platform::ProgressHUD::HUDForView(*screen->view());
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->detailsLabelText(), "您还没有安装QQ");

  // Without selection there is nothing a dialled number could join.
  auto plain = showLoaded(0, false);
  plain->actionInvite();
  ASSERT_EQ(plain->popupMenu()->items().size(), 1u);
  EXPECT_EQ(plain->popupMenu()->items()[0]->title(), "QQ 邀 请");
}

}  // namespace
