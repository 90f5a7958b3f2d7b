/*
 * Exercises the contact row inside a real table, and the directory and field rows as single cells
 * with a frame set by hand. For contact rows the test fills a small data source, the table is
 * reloaded and laid out, and the cell it returns is then tapped, measured or rendered. Callbacks
 * must be stored in the data source before that reload, because the cell receives them while it is
 * being configured. The checks cover who can be chosen, how selection mode moves things, what a
 * tap reports and how awkward names are drawn.
 */
#include "app/contacts/TCContactTableViewCell.h"

#include <gtest/gtest.h>

#include "app/contacts/AvatorUtil.h"
#include "app/contacts/TCContactCell.h"
#include "app/contacts/TCEnterpriseTableViewCell.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/renderer.h"
#include "platform/ui/table_view.h"
#include "tests/app/uikit/uikit_fixture.h"
#include "tests/support/drawn_order.h"
#include "tests/support/text_seen.h"

namespace {

using platform::Rect;

// Leaves an absent phone or e-mail as nothing instead of turning it into an empty string, because
// the choosability cases below depend on that difference.
PersonCardPtr contact(std::optional<std::string> name, std::optional<std::string> phone,
                      std::optional<std::string> email) {
  auto c = std::make_shared<PersonCard>();
  c->setCompositeName(std::move(name));
  c->setPrePhone(std::move(phone));
  c->setPreEmail(std::move(email));
  return c;
}

// A list that shows its rows the way the contact lists configure them.
class RowList : public platform::TableViewDataSource {
 public:
  struct Entry {
    PersonCardPtr contact;
    bool on = false;
    std::optional<bool> selecting;  // nothing: never given a mode
  };
  std::vector<Entry> entries;
  TCContactTableViewCell::DidTapCheckBlock block;

  int tableViewNumberOfRowsInSection(platform::TableView&, int) override { return static_cast<int>(entries.size()); }
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& t,
                                                                          platform::IndexPath ip) override {
    // The cast gives null both when the table has no cell to reuse and when it has one of another
    // type, and a new cell is made in either case.
    auto cell = std::dynamic_pointer_cast<TCContactTableViewCell>(t.dequeueReusableCellWithIdentifier("row"));
    if (!cell) cell = TCContactTableViewCell::create(platform::TableViewCellStyle::Default, "row");
    const auto& e = entries[static_cast<std::size_t>(ip.row)];
    cell->setDidTapCheckBlock(block);
    cell->setupCellWithData(e.contact);
    // Set on every pass, because setupCellWithData leaves the box as it was and a reused cell
    // would otherwise carry the state of its former row.
    cell->checkBox()->setOnAnimated(e.on, false);
    // Skipped for an entry without a mode, so that a test can see the row as it looks when
    // setBtnCheckShow was not called.
    if (e.selecting) cell->setBtnCheckShow(*e.selecting);
    return cell;
  }
};

class ContactRowsTest : public UikitTest {
 protected:
  void SetUp() override {
    UikitTest::SetUp();
    table = std::make_shared<platform::TableView>(Rect(0, 0, 375, 600));
    table->setRowHeight(TCContactTableViewCell::cellheight());
    table->setDataSource(list);
    screen->view()->addSubview(table);
  }
  // Replaces all entries, reloads and lays out before fetching the cell. The result is null if the
  // table has no contact cell at that row.
  std::shared_ptr<TCContactTableViewCell> show(std::vector<RowList::Entry> entries, int row = 0) {
    list->entries = std::move(entries);
    table->reloadData();
    window->layoutIfNeeded();
    return std::dynamic_pointer_cast<TCContactTableViewCell>(table->cellForRowAtIndexPath({0, row}));
  }
  // Converts to the content view's coordinates, so the result does not depend on how deeply the
  // avatar is nested.
  static double avatarX(const TCContactTableViewCell& cell) {
    return cell.imgViewAvatar()->convertRectToView(cell.imgViewAvatar()->bounds(), cell.contentView().get()).origin.x;
  }

  std::shared_ptr<RowList> list = std::make_shared<RowList>();
  std::shared_ptr<platform::TableView> table;
};

TEST_F(ContactRowsTest, ChoosabilityDecidesNameColourBoxOutlineAndTaps) {
  const auto& theme = TCThemeHelper::sharedGTThemeHelper();
  struct Case {
    const char* name;
    PersonCardPtr contact;
    std::uint64_t mask;
    bool choosable;
  };
  // With mask 8 a contact is refused only when phone and e-mail are both present and empty. An
  // absent e-mail beside an empty phone is still choosable, and so is the doubly empty contact
  // under mask 0xFFFF.
  const std::vector<Case> cases = {
      {"both empty", contact("A", "", ""), 8, false},
      {"both empty, any mask", contact("A", "", ""), 0xFFFF, true},
      {"empty phone, absent e-mail", contact("A", "", std::nullopt), 8, true},
      {"phone only", contact("A", "1", ""), 8, true},
      {"e-mail only", contact("A", "", "a@x"), 8, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int taps = 0;
    // The counter lives for one case only, so each case installs its own block before show hands
    // it to the cell.
    list->block = [&](const PersonCardPtr&) { ++taps; };
    // The row starts without a contact but in selection mode, so that its box can be tapped.
    // RowList sets no mask, so the test gives the cell its mask and then its contact, in that
    // order.
    auto cell = show({{nullptr, false, true}});
    cell->setFiledMask(c.mask);
    cell->setupCellWithData(c.contact);
    EXPECT_EQ(cell->shouldEnableCellforContact(*c.contact), c.choosable);
    EXPECT_EQ(cell->labelName()->textColor(), c.choosable ? platform::Color::black() : theme.getFontGray());
    EXPECT_EQ(cell->checkBox()->tintColor(), c.choosable ? theme.getFontGray() : theme.getCellLineColor());
    // The result of the tap is not asserted, since a refused tap is the expected outcome for one
    // case. The box state and the counter decide instead.
    driver.tap(cell->checkBox());
    EXPECT_EQ(cell->checkBox()->on(), c.choosable);
    EXPECT_EQ(taps, c.choosable ? 1 : 0);
  }
}

TEST_F(ContactRowsTest, SelectionModeMovesTheAvatarAndHidesTheBox) {
  struct Case {
    const char* name;
    std::optional<bool> selecting;
    double x;
    bool boxShown;
  };
  // Selecting moves the avatar 32 points, from 15 to 47, and a row that was given no mode looks
  // like a selecting one.
  const std::vector<Case> cases = {
      {"off", false, 15, false}, {"on", true, 47, true}, {"never given", std::nullopt, 47, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The member and the table must get the same new list, because show writes its entries through
    // the member.
    table->setDataSource(list = std::make_shared<RowList>());  // fresh rows each time
    const auto cell = show({{contact("Anna", "1", "e"), false, c.selecting}});
    EXPECT_DOUBLE_EQ(avatarX(*cell), c.x);
    EXPECT_EQ(!cell->checkBox()->isHidden(), c.boxShown);
    EXPECT_DOUBLE_EQ(cell->imgViewAvatar()->bounds().width(), 40);
  }
}

TEST_F(ContactRowsTest, BoxTapHandsTheRowsContactOnceAndConfiguringKeepsTheBoxState) {
  std::vector<PersonCardPtr> tapped;
  list->block = [&](const PersonCardPtr& p) { tapped.push_back(p); };
  const auto second = contact("B", "2", "b@x");
  // The second row is used so that a callback handing over the first contact would fail. Its box
  // starts on, so one tap turns it off.
  auto cell = show({{contact("A", "1", "a@x"), false, true}, {second, true, true}}, 1);
  ASSERT_TRUE(driver.tap(cell->checkBox()));
  ASSERT_EQ(tapped.size(), 1u);
  EXPECT_EQ(tapped[0], second);
  EXPECT_FALSE(cell->checkBox()->on());

  cell->checkBox()->setOn(true);
  cell->setupCellWithData(contact("C", "3", "c@x"));
  EXPECT_TRUE(cell->checkBox()->on());
  cell->checkBox()->setOn(false);
  cell->setupCellWithData(contact("C", "3", "c@x"));
  EXPECT_FALSE(cell->checkBox()->on());

  // Without a callback a tap only flips the box.
  cell->setDidTapCheckBlock(nullptr);
  ASSERT_TRUE(driver.tap(cell->checkBox()));
  EXPECT_TRUE(cell->checkBox()->on());
  // Still one call: neither setOn nor configuring the cell reported anything, and the last tap had
  // no block to call.
  EXPECT_EQ(tapped.size(), 1u);
}

TEST_F(ContactRowsTest, RowShowsTheLetterAvatarEvenForAContactWithAPhoto) {
  platform::AddressBookPerson p;
  p.firstName = "Anna";
  const auto withPhoto = PersonCard::initWithRecordRefFieldMask(p, PersonCard::kCompositeName | PersonCard::kPhoto | PersonCard::kEmails,
                                                                [] { return 1u; });
  // Without a photo on the card the checks below would pass for the wrong reason, so the test
  // stops here.
  ASSERT_TRUE(withPhoto->photo());
  auto cell = show({{withPhoto, false, false}});
  EXPECT_EQ(cell->imgViewAvatar()->currentTitle(), "na");
  EXPECT_FALSE(cell->imgViewAvatar()->imageForState(platform::ControlState::Normal));
  EXPECT_FALSE(cell->imgViewAvatar()->isEnabled());

  cell = show({{contact("A", "1", ""), false, false}});
  // Scale 1 makes one point one pixel, so view coordinates can index the image directly.
  const auto image = platform::render(*cell, 1);
  // A point on the disc away from its letter.
  const auto avatar = cell->imgViewAvatar()->convertRectToView(cell->imgViewAvatar()->bounds(), cell.get());
  // The avatar is 40 wide, so 6 points in from its left edge is 14 from the middle: inside the
  // disc but clear of the centred letter. The expected bytes are 0xEBA7CD, the palette colour of
  // the name A.
  const auto px = image.pixel(static_cast<int>(avatar.origin.x + 6), static_cast<int>(avatar.origin.y + 20));
  EXPECT_EQ(px.r, 0xEB);
  EXPECT_EQ(px.g, 0xA7);
  EXPECT_EQ(px.b, 0xCD);
}

// A name from the address book or the directory shows on its row's one line, whole and in
// order, whatever direction control, separator or NUL it holds; the letter avatar is of the
// characters it shows, its colour still the whole name's.
TEST_F(ContactRowsTest, ANameCannotTurnOrBreakItsRow) {
  struct Case {
    std::string name, shown, caption;
  };
  // The caption is the last two characters of the shown text, not of the raw name. U+2028 is shown
  // as a space, so 张晓 明 gives a space and 明. Controls and breaks at either end disappear. Length
  // 10 is 9 bytes of text plus the NUL.
  const std::vector<Case> cases = {{"张\u202E晓明", "张晓明", "晓明"},
                                   {"张晓\u2028明", "张晓 明", " 明"},
                                   {std::string("张晓明\0", 10), "张晓明", "晓明"},
                                   {"\u200F张晓明\r\n", "张晓明", "晓明"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    auto cell = show({{contact(c.name, "1", ""), false, true}});
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->labelName()->text(), c.shown);
    EXPECT_TRUE(duvtest::drawnInOrderOnOneLine(*cell->labelName()));
    EXPECT_TRUE(duvtest::lastCharacterShows(*window, *cell->labelName())) << "the name shows whole";
    EXPECT_EQ(cell->imgViewAvatar()->currentTitle(), c.caption);
    // The colour comes from the raw name, so cleaning the text for display must not happen before
    // the hash.
    EXPECT_EQ(cell->imgViewAvatar()->backgroundColor(), AvatorUtil::getRandomColor(c.name));

    auto node = Nodes::fromDictionary({{"name", c.name}, {"node_id", "10"}, {"number", 12}});
    auto nodeCell = std::make_shared<TCEnterpriseTableViewCell>(platform::TableViewCellStyle::Default, "node");
    nodeCell->setFrame(Rect(0, 0, 375, 54));
    nodeCell->setupCellWithData(node);
    nodeCell->layoutIfNeeded();
    EXPECT_EQ(nodeCell->labelName()->text(), c.shown);
    EXPECT_TRUE(duvtest::drawnInOrderOnOneLine(*nodeCell->labelName()));
    EXPECT_EQ(node->name(), std::optional<std::string>(c.name)) << "the record keeps the name as it came";
  }
}

TEST_F(ContactRowsTest, NodeRowShowsTheNameOnlyAndFieldRowWrapsItsValue) {
  auto node = Nodes::fromDictionary({{"name", "研发部"}, {"node_id", "10"}, {"number", 12}});
  auto nodeCell = std::make_shared<TCEnterpriseTableViewCell>(platform::TableViewCellStyle::Default, "node");
  nodeCell->setFrame(Rect(0, 0, 375, 54));
  nodeCell->setupCellWithData(node);
  nodeCell->layoutIfNeeded();
  EXPECT_EQ(nodeCell->labelName()->text(), "研发部");
  EXPECT_EQ(nodeCell->accessoryType(), platform::TableViewCellAccessoryType::DisclosureIndicator);
  EXPECT_DOUBLE_EQ(nodeCell->labelName()->frame().origin.x, 20);
  EXPECT_EQ(nodeCell->userInfo(), node);
  // The member count appears nowhere in the row.
  EXPECT_EQ(nodeCell->displayText().find("12"), std::string::npos);
  EXPECT_TRUE(nodeCell->textLabel()->text().empty());

  auto field = std::make_shared<TCContactCell>(platform::TableViewCellStyle::Default, "field");
  field->setFrame(Rect(0, 0, 375, 54));
  field->setupCellWithData({"姓名", "短"});
  field->layoutIfNeeded();
  EXPECT_DOUBLE_EQ(field->labelName()->frame().origin.x, 15);
  EXPECT_DOUBLE_EQ(field->labelName()->frame().width(), kContactFieldLabelWidth);
  EXPECT_DOUBLE_EQ(field->labelValue()->frame().origin.x, 15 + kContactFieldLabelWidth + 15);
  const double oneLine = field->labelValue()->frame().height();
  // Three words of 40 letters cannot share lines at this width, so the value needs more than twice
  // the height of the short one measured above.
  field->setupCellWithData({"地址", std::string(40, 'x') + " " + std::string(40, 'y') + " " + std::string(40, 'z')});
  // No table sizes this cell, so the test asks for the height its content needs at width 375 and
  // applies it before laying out again.
  const auto fit = platform::fittingSize(*field->contentView(), 375);
  field->setFrame(Rect(0, 0, 375, fit.height));
  field->layoutIfNeeded();
  EXPECT_GT(field->labelValue()->frame().height(), 2 * oneLine);
  EXPECT_LE(field->labelValue()->frame().width(), platform::Screen::mainScreen().bounds().width() - 100);
}

}  // namespace
