// The attendee names list, pushed from the conference information over the simulated box.
#include "app/box/conference/TBConfAttendeeListViewController.h"

#include <gtest/gtest.h>

#include "tests/app/box/conference/ConfInfoFixture.h"

namespace {

using confinfo::ConfInfoTest;
using confinfo::details;
using confinfo::json;
using confinfo::kDetailsPath;
using confinfo::Reply;
using confinfo::weeklyMeeting;
using platform::localized;

// Each test starts from openInConference(), then compares what the table shows, read through
// listed(), with what the model holds, read through modelNames().
class NamesListTest : public ConfInfoTest {
 protected:
  // Returns void because the ASSERT macros inside it end with a plain return. The script has to be
  // set before the conference is entered, since its attendees are what the wait below counts.
  void openInConference(const relaysim::ConferenceScript& script = relaysim::ConferenceScript::Default()) {
    sim().setScript(script);
    enterConference();
    // Waits for the full count, not just for a non-null table, so the names list isn't opened on a
    // half-filled model.
    ASSERT_TRUE(pumpUntil([&] {
      const auto users = model()->getConferenceUserInfos();
      return users && users->size() == script.attendees.size();
    })) << "the attendees never came";
    // The reply is registered before open(), so that it is in place when the details are
    // requested.
    server.reply("GET", kDetailsPath, Reply::json(details(weeklyMeeting())));
    open();
    ASSERT_TRUE(answered(1));
    openNames();
  }
  // Reads the names from the cells themselves, not from the controller's array. A row without a
  // cell of the expected type still adds an entry, "(no cell)", so positions keep matching the row
  // numbers. The scrolling moves the table, hence the reset to the top at the end.
  std::vector<std::string> listed() {
    auto& table = *names()->attendeeListTableView();
    table.layoutIfNeeded();
    std::vector<std::string> out;
    for (int i = 0; i < table.numberOfRowsInSection(0); ++i) {
      table.scrollToRowAtIndexPath({0, i}, platform::TableViewScrollPosition::None, false);
      auto cell = std::dynamic_pointer_cast<LeftImage_LRTextCell>(table.cellForRowAtIndexPath({0, i}));
      out.push_back(cell ? cell->leftLabel()->text() : "(no cell)");
    }
    table.setContentOffset({0, 0});
    return out;
  }
  // The names in the model's own order.
  std::vector<std::string> modelNames() {
    // Stays empty when the model has no table; a user without a name counts as an empty string, so
    // sizes still agree.
    std::vector<std::string> out;
    if (const auto users = model()->getConferenceUserInfos()) {
      for (const auto& [id, user] : *users) out.push_back(user->UserName().value_or(""));
    }
    return out;
  }
  // Adds people to the default script instead of replacing it: crowd(3) gives the default three
  // plus ids 2100, 2099 and 2098, named 来宾0, 来宾1 and 来宾2.
  static relaysim::ConferenceScript crowd(int people) {
    auto s = relaysim::ConferenceScript::Default();
    // Ids from the back, so that the table's order (by id) differs from the order of arrival.
    for (int i = 0; i < people; ++i) {
      relaysim::Attendee a;
      // Taken before the push, so it equals the attendee's own position in the script.
      a.index = static_cast<int32_t>(s.attendees.size());
      a.userId = 2100 - i;
      a.clientType = 6;
      a.name = "来宾" + std::to_string(i);
      s.attendees.push_back(a);
    }
    return s;
  }
};

TEST_F(NamesListTest, ListsTheModelsNamesAsItsTableYieldsThem) {
  openInConference(crowd(3));
  EXPECT_EQ(names()->title(), localized("attendee"));
  const auto expected = modelNames();
  // Three default attendees plus the crowd of three. This must hold before the last three entries
  // are taken below.
  ASSERT_EQ(expected.size(), 6u);
  EXPECT_EQ(listed(), expected);
  // The model's table is keyed by user id, so the crowd comes out against its arrival order.
  EXPECT_EQ(std::vector<std::string>(expected.end() - 3, expected.end()),
            (std::vector<std::string>{"来宾2", "来宾1", "来宾0"}));

  // Row 0 can be asked for directly because listed() left the table at the top.
  auto cell = std::dynamic_pointer_cast<LeftImage_LRTextCell>(names()->attendeeListTableView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->type(), LeftImage_LRTextCell::kTitleOnly);
  EXPECT_EQ(cell->accessoryType(), platform::TableViewCellAccessoryType::None);
  EXPECT_FALSE(cell->leftLabel()->adjustsFontSizeToFitWidth());
  EXPECT_EQ(cell->leftLabel()->font().pointSize, 18);
  EXPECT_EQ(cell->rightLabel()->text(), "");

  // A tap only deselects.
  ASSERT_TRUE(driver.select(names()->attendeeListTableView(), 0, 1));
  EXPECT_FALSE(names()->attendeeListTableView()->indexPathForSelectedRow());
  // Nothing was pushed over the list by the tap.
  EXPECT_EQ(top(), names());
}

TEST_F(NamesListTest, JoinsAddARowAtOnceAndTheOwnLeaveRefreshesNothing) {
  openInConference();
  ASSERT_EQ(listed().size(), 3u);
  ASSERT_TRUE(sim().pushNotification(1010));
  // Waits on the controller's own array, not the model, so the rows are read only after the list
  // has taken in the join.
  ASSERT_TRUE(pumpUntil([&] { return names()->arrayAttendeeList().size() == 4; }));
  EXPECT_EQ(listed(), modelNames());
  EXPECT_EQ(listed().back(), "Visitor 1004");

  // The user's own attendee leaving: the model drops it, the list keeps its snapshot.
  ASSERT_TRUE(sim().pushNotification(1002, json(1003)));
  ASSERT_TRUE(pumpUntil([&] { return !model()->getConferenceUserInfo(1003); }));
  // The model is already down to three here. Settling gives a late refresh the chance to show up
  // before the list is checked to still have four rows.
  settle();
  EXPECT_EQ(listed().size(), 4u);
}

TEST_F(NamesListTest, ComesBackScrolledToTheTopWithAFreshSnapshot) {
  openInConference(crowd(20));
  auto table = names()->attendeeListTableView();
  table->setContentOffset({0, 300});
  ASSERT_TRUE(driver.tap(backOf(*names())));
  advance(1);
  EXPECT_EQ(table->contentOffset().y, 0) << "scrolled back while leaving";

  // While away the box's attendees change; the next appearance shows them.
  ASSERT_TRUE(sim().pushNotification(1010));
  // 3 default attendees + 20 from the crowd + 1 joined.
  ASSERT_TRUE(pumpUntil([&] { return model()->getConferenceUserInfos()->size() == 24; }));
  // Leaving already put the offset at 0, so it is moved again; otherwise the check after reopening
  // would pass without any reset on appearance.
  table->setContentOffset({0, 200});
  openNames();
  EXPECT_EQ(table->contentOffset().y, 0);
  EXPECT_EQ(names()->arrayAttendeeList().size(), 24u);
}

TEST_F(NamesListTest, GeometryAndAConferenceWithoutAttendees) {
  openInConference();
  auto& table = *names()->attendeeListTableView();
  table.layoutIfNeeded();
  EXPECT_EQ(table.rectForHeaderInSection(0).height(), 20);
  EXPECT_EQ(table.rectForRowAtIndexPath({0, 0}).height(), 55);
  EXPECT_EQ(table.separatorInset().left, 15);
  EXPECT_EQ(table.separatorInset().right, 0);
  EXPECT_EQ(table.frame().height(), names()->view()->bounds().height() - 20 - 44);

  // No records at all: the header and no rows.
  ASSERT_TRUE(driver.tap(backOf(*names())));
  advance(1);
  model()->unBindFromBox(false);
  // A missing table and an empty one both count as no attendees.
  ASSERT_TRUE(pumpUntil([&] {
    const auto users = model()->getConferenceUserInfos();
    return !users || users->empty();
  }));
  openNames();
  // Checks the same table as before leaving, so the earlier rows must be gone after the second
  // appearance.
  EXPECT_EQ(table.numberOfRowsInSection(0), 0);
  EXPECT_EQ(table.rectForHeaderInSection(0).height(), 20);
  EXPECT_NE(table.headerViewForSection(0), nullptr);
}

}  // namespace
