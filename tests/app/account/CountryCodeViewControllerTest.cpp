/*
 * Drives the country-code list on a navigation stack and checks the button that carries a code.
 * The list tests read countryCodes.plist themselves, so their expected rows follow the data file.
 * Choosing a row reports through a block into `chosen` and then takes the screen off the stack;
 * the block is optional.
 */
#include "app/account/CountryCodeViewController.h"

#include "app/account/TCCountryNumButton.h"
#include "platform/foundation/property_list.h"
#include "platform/ui/table_view_cell.h"
#include "tests/app/account/account_screen_fixture.h"

namespace accounttest {
namespace {

class CountryCodeTest : public AccountScreenTest {
 protected:
  std::shared_ptr<CountryCodeViewController> open(bool withCallback) {
    auto list = std::make_shared<CountryCodeViewController>();
    // Appends on each call, so a row that reported twice would leave two entries in `chosen` and
    // fail the comparison.
    if (withCallback) list->setCountryCodeBlock([this](const std::string& code) { chosen.push_back(code); });
    nav->pushViewController(list, false);
    return list;
  }
  std::vector<std::string> chosen;
};

TEST_F(CountryCodeTest, ListShowsTheFilesCountriesInOrderWithTheirCodes) {
  const auto file = platform::readPlistFile(std::string(duvtest::sourceDir()) +
                                            "/resources/default.bundle/files/countryCodes.plist");
  ASSERT_TRUE(file && file->array());
  const auto& entries = *file->array();
  // With a single row the order check below would prove nothing.
  ASSERT_GE(entries.size(), 2u);
  auto list = open(true);
  auto table = list->tableViewMain();
  ASSERT_EQ(table->numberOfRowsInSection(0), static_cast<int>(entries.size()));
  bool has86 = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto name = *entries[i].find("name")->string();
    const auto code = *entries[i].find("code")->string();
    EXPECT_EQ(code.front(), '+') << name;
    has86 = has86 || code == "+86";
    auto cell = list->tableViewCellForRowAtIndexPath(*table, {0, static_cast<int>(i)});
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->textLabel()->text(), name);
    EXPECT_EQ(cell->accessoryView()->displayText(), code);
  }
  EXPECT_TRUE(has86);
  EXPECT_EQ(list->title(), "国家码");
}

TEST_F(CountryCodeTest, ChoosingARowHandsItsCodeBackAndPops) {
  struct Case {
    bool withCallback;
    std::vector<std::string> handedBack;
  };
  // The leading * applies to the whole chain, so `second` is a copy of the text and outlives the
  // temporary plist. Entry 1 is the row selected below.
  const auto second = *(*platform::readPlistFile(std::string(duvtest::sourceDir()) +
                                                 "/resources/default.bundle/files/countryCodes.plist"))
                           .array()
                           ->at(1)
                           .find("code")
                           ->string();
  // Without a block the row must still pop, leaving `chosen` empty. Both passes share one stack,
  // so the second starts from the root only because the first popped.
  for (const auto& c : std::vector<Case>{{true, {second}}, {false, {}}}) {
    chosen.clear();
    auto list = open(c.withCallback);
    window->layoutIfNeeded();
    ASSERT_TRUE(driver.select(list->tableViewMain(), 0, 1));
    advance(0.5);
    EXPECT_EQ(chosen, c.handedBack);
    EXPECT_EQ(driver.navigationStack().size(), 1u) << "back at the caller";
  }
}

TEST_F(CountryCodeTest, AMissingFileGivesAnEmptyList) {
  const std::string empty = (std::filesystem::temp_directory_path() / "account-no-resources-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so it needs a writable string.
  std::string dir = empty;
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  // Has to be set before the list is made, so that the list looks for its file in the empty
  // directory.
  platform::Bundle::main().setResourcePath(dir);
  auto list = open(true);
  EXPECT_EQ(list->tableViewMain()->numberOfRowsInSection(0), 0);
  std::filesystem::remove_all(dir);
}

TEST_F(CountryCodeTest, ButtonAnswersItsCodeWithAndWithoutThePlus) {
  struct Case {
    std::string code, cCode;
  };
  auto button = TCCountryNumButton::initWithNum("+86");
  EXPECT_EQ(button->frame(), platform::Rect(0, 0, 70, 44));
  // "+852" answers "852"; the empty code has no plus to drop and stays empty.
  for (const auto& c : std::vector<Case>{{"+86", "86"}, {"+852", "852"}, {"", ""}}) {
    button->setCountryNum(c.code);
    EXPECT_EQ(button->countryNum(), c.code);
    EXPECT_EQ(button->cCode(), c.cCode);
    EXPECT_EQ(button->titleForState(platform::ControlState::Normal), c.code);
  }
  // The loop ended on the empty code, so a countryNum taken from the title would answer "+1" here.
  button->setTitleForState("+1", platform::ControlState::Normal);
  EXPECT_EQ(button->countryNum(), "") << "a title set directly is not the code";
}

}  // namespace
}  // namespace accounttest
