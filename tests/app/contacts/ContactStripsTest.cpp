/*
 * Drives two strips of chosen people through a simulated screen: one with an invite button that
 * reports taps, and one that just shows the participants. The fixture puts the first strip on
 * screen with a recording delegate. Each test then sets a contact list, runs a layout pass
 * wherever it needs cells or frames, and taps or measures. The recorded calls and the strip's own
 * list are compared with the records that went in, so the checks cover identity as well as text.
 */
#include "app/contacts/TCChosedContactView.h"

#include <gtest/gtest.h>

#include "app/contacts/TCContactCollectionViewCell.h"
#include "app/contacts/TCContactPresenterView.h"
#include "tests/app/uikit/uikit_fixture.h"
#include "tests/support/drawn_order.h"

namespace {

using platform::Rect;

// Phone and mail are the same on every card, so two cards from here differ by name alone.
PersonCardPtr named(const std::string& name) {
  auto c = std::make_shared<PersonCard>();
  c->setCompositeName(name);
  c->setPrePhone("1");
  c->setPreEmail("");
  return c;
}

class Picker : public TCChosedContactViewDelegate {
 public:
  void didCommitChose() override { ++commits; }
  void didSelectedContact(const PersonCardPtr& c) override { selected.push_back(c); }
  int commits = 0;
  std::vector<PersonCardPtr> selected;
};

class ContactStripsTest : public UikitTest {
 protected:
  void SetUp() override {
    // The base fixture goes first, because the strip is added to the screen it provides.
    UikitTest::SetUp();
    strip = BaseView::make<TCChosedContactView>(Rect(0, 600, 375, 53));
    // The fixture holds the picker itself, so it stays alive for the whole test however the strip
    // keeps its delegate.
    strip->setDelegate(picker);
    screen->view()->addSubview(strip);
    // Placed as the picking screens place it; its height is its own.
    const auto root = screen->view();
    platform::makeConstraints(strip, [&](platform::ConstraintMaker& m) {
      m.left().equalTo(root);
      m.right().equalTo(root);
      m.bottom().equalTo(root);
    });
  }
  // Constraints and list changes take effect in a layout pass, so this runs before frames are read
  // or cells are fetched.
  void layout() { window->layoutIfNeeded(); }

  std::shared_ptr<Picker> picker = std::make_shared<Picker>();
  std::shared_ptr<TCChosedContactView> strip;
};

TEST_F(ContactStripsTest, InviteButtonCountsTheListInEveryState) {
  // No list has been set yet, and the title must already show a zero count.
  EXPECT_EQ(strip->btnInvite()->titleForState(platform::ControlState::Normal), "邀请(0)");
  strip->setChosedContact({named("A"), named("B"), named("C")});
  EXPECT_EQ(strip->strBtnInviteTitle(), "邀请(3)");
  EXPECT_EQ(strip->btnInvite()->titleForState(platform::ControlState::Normal), "邀请(3)");
  // The pressed state is checked by itself, since a stale count there would show just while the
  // button is held down.
  EXPECT_EQ(strip->btnInvite()->titleForState(platform::ControlState::Highlighted), "邀请(3)");
  strip->setChosedContact({});
  EXPECT_EQ(strip->btnInvite()->currentTitle(), "邀请(0)");
  EXPECT_EQ(strip->userlistView()->numberOfItemsInSection(0), 0);
}

TEST_F(ContactStripsTest, InviteTapReachesTheDelegateEvenWhenEmptyAndAvatarTapsNameTheirContact) {
  layout();
  ASSERT_TRUE(driver.tap(strip->btnInvite()));
  EXPECT_EQ(picker->commits, 1);

  const auto b = named("Bea");
  strip->setChosedContact({named("Al"), b, named("Cy")});
  layout();
  // Section 0, item 1 is the middle contact, so a mix-up with the first or last item would show.
  auto item = strip->userlistView()->cellForItemAtIndexPath({0, 1});
  ASSERT_TRUE(item);
  ASSERT_TRUE(driver.tap(item));
  ASSERT_EQ(picker->selected.size(), 1u);
  // This compares pointers: the delegate gets the very record that was put in, not an equal copy.
  EXPECT_EQ(picker->selected[0], b);
  EXPECT_EQ(std::dynamic_pointer_cast<TCContactCollectionViewCell>(item)->imgViewAvatar()->currentTitle(), "ea");

  // Without a delegate nothing happens.
  strip->setDelegate({});
  // The button still takes the tap, but the count stays at the 1 from before the delegate was
  // removed.
  EXPECT_TRUE(driver.tap(strip->btnInvite()));
  EXPECT_EQ(picker->commits, 1);
}

TEST_F(ContactStripsTest, GeometryOfItemsButtonAndStrip) {
  strip->setChosedContact({named("Al"), named("Bo")});
  layout();
  const auto& l = strip->userlistView()->layout();
  EXPECT_EQ(l.scrollDirection, platform::ScrollDirection::Horizontal);
  const auto first = strip->userlistView()->frameForItemAtIndexPath({0, 0});
  EXPECT_DOUBLE_EQ(first.width(), 37);
  EXPECT_DOUBLE_EQ(first.height(), 37);
  EXPECT_DOUBLE_EQ(first.origin.x, 15);
  EXPECT_DOUBLE_EQ(first.origin.y, 10);
  EXPECT_DOUBLE_EQ(l.sectionInset.bottom, 25);
  EXPECT_DOUBLE_EQ(l.sectionInset.right, 15);
  const auto button = strip->btnInvite()->frame();
  EXPECT_DOUBLE_EQ(button.width(), 80);
  EXPECT_DOUBLE_EQ(button.height(), 37);
  // The right edge is at 375 - 5 = 370, so the 80 wide button starts at 290. The list runs from 15
  // to 290 - 15 = 275, which makes it 260 wide.
  EXPECT_DOUBLE_EQ(button.origin.x + button.width(), 375 - 5);
  EXPECT_DOUBLE_EQ(strip->frame().height(), TCChosedContactView::kDefaultHeight);
  EXPECT_DOUBLE_EQ(strip->userlistView()->frame().origin.x, 15);
  EXPECT_DOUBLE_EQ(strip->userlistView()->frame().origin.x + strip->userlistView()->frame().width(), button.origin.x - 15);

  // The fixture pins left, right and bottom but no height, so the strip's own height constraint
  // alone can fold it to nothing.
  strip->heightConstraint()->setConstant(0);
  layout();
  EXPECT_DOUBLE_EQ(strip->frame().height(), 0);
}

TEST_F(ContactStripsTest, ParticipantsStripKeepsTheOrderAndIgnoresTaps) {
  auto strip2 = BaseView::make<TCContactPresenterView>(Rect(0, 100, 375, 100));
  screen->view()->addSubview(strip2);
  // The last name holds a direction override and a line break: shown on its one line, in order.
  const std::vector<std::string> names = {"Zoe", "Al", "M\u202Eia\n"};
  const std::vector<std::string> shown = {"Zoe", "Al", "Mia"};
  PersonCardList people;
  for (const auto& n : names) people.push_back(named(n));
  strip2->setChosedContact(people);
  layout();
  ASSERT_EQ(strip2->userlistView()->numberOfItemsInSection(0), 3);
  for (int i = 0; i < 3; ++i) {
    auto item = std::dynamic_pointer_cast<TCContactCollectionViewCell>(strip2->userlistView()->cellForItemAtIndexPath({0, i}));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->labelName()->text(), shown[static_cast<std::size_t>(i)]);
    EXPECT_TRUE(duvtest::drawnInOrderOnOneLine(*item->labelName()));
  }
  auto item = strip2->userlistView()->cellForItemAtIndexPath({0, 0});
  // The result of the tap is not checked; what matters is that the records and the item count stay
  // as they were.
  driver.tap(item);
  EXPECT_EQ(strip2->arrDataSource(), people);
  EXPECT_EQ(strip2->userlistView()->numberOfItemsInSection(0), 3);
  strip2->setChosedContact({});
  EXPECT_EQ(strip2->userlistView()->numberOfItemsInSection(0), 0);
}

}  // namespace
