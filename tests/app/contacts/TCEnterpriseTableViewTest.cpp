/*
 * Checks the object that fills a table with one unit of the company directory: its people in
 * section 0 and its sub-units in section 1. It serves the table as data source and delegate at
 * once, and a load must succeed before it has any sections to show. The load changes the object's
 * data, and the fixture then reloads the table so that rows and headers match it. Taps come back
 * through a recording owner, with separate calls for units, people and check boxes.
 */
#include "app/contacts/TCEnterpriseTableView.h"

#include <gtest/gtest.h>

#include "app/contacts/TCContactTableViewCell.h"
#include "app/contacts/TCEnterpriseTableViewCell.h"
#include "tests/app/contacts/contacts_fixture.h"
#include "tests/app/uikit/uikit_fixture.h"

namespace {

using confserver::Reply;
using nlohmann::json;

// Row taps on people and taps on their boxes are kept in separate lists, so one can be shown to
// happen without the other.
class Owner : public TCEnterpriseTableViewDelegate {
 public:
  void didSelectNode(const NodesPtr& n) override { nodes.push_back(n); }
  void didSelectEnterpriseContact(const EnterpriseContactPtr& p) override { people.push_back(p); }
  void didTapEnterpriseCheckBlock(const EnterpriseContactPtr& p) override { ticks.push_back(p); }
  std::vector<NodesPtr> nodes;
  std::vector<EnterpriseContactPtr> people, ticks;
};

class TCEnterpriseTableViewTest : public UikitTest, public ContactServiceFixture {
 protected:
  void SetUp() override {
    UikitTest::SetUp();
    directory = std::make_shared<TCEnterpriseTableView>(*service, store);
    directory->setDelegate(owner);
    directory->setShowCheck(true);
    table = std::make_shared<platform::TableView>(platform::Rect(0, 0, 375, 600));
    // One object takes both roles, so a test that swaps the directory has to set both again.
    table->setDataSource(directory);
    table->setDelegate(directory);
    screen->view()->addSubview(table);
  }
  static NodesPtr unit(const std::string& id, const std::string& name) {
    return Nodes::fromDictionary({{"node_id", id}, {"name", name}});
  }
  // Loads a unit and reloads the table; true when the load succeeded.
  bool load(const NodesPtr& node) {
    // Empty means no answer yet, which keeps a failed load apart from one that is still running.
    std::optional<bool> ok;
    directory->requestNodeIdCompleBlockNgBlock(
        node, [&](const json&) { ok = true; }, [&](const FailureRecord& f) {
          // The record is kept in the fixture so that a test can look at it after load has
          // returned false.
          failure = f;
          ok = false;
        });
    EXPECT_TRUE(pumpUntil([&] { return ok.has_value(); }));
    table->reloadData();
    window->layoutIfNeeded();
    return ok.value_or(false);
  }
  // People are in section 0, so a row number alone is enough here.
  std::shared_ptr<TCContactTableViewCell> personRow(int row) {
    return std::dynamic_pointer_cast<TCContactTableViewCell>(table->cellForRowAtIndexPath({0, row}));
  }

  std::shared_ptr<Owner> owner = std::make_shared<Owner>();
  std::shared_ptr<TCEnterpriseTableView> directory;
  std::shared_ptr<platform::TableView> table;
  std::optional<FailureRecord> failure;
};

TEST_F(TCEnterpriseTableViewTest, NoSectionsBeforeALoadNorAfterAFailedFirstLoad) {
  table->reloadData();
  EXPECT_EQ(table->numberOfSections(), 0);
  server.reply("GET", "/rest/contacts/organization/getNodeInfoById/20", Reply::json({{"status", 50101}}));
  EXPECT_FALSE(load(unit("20", "市场部")));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, 1003);
  EXPECT_EQ(table->numberOfSections(), 0);
  // The failed load also leaves no current unit behind, as if it had never been asked for.
  EXPECT_FALSE(directory->node());
}

TEST_F(TCEnterpriseTableViewTest, ALoadGivesPeopleUnderTheUnitsHeaderAndUnitsBelow) {
  store.set("userId", 123);
  ASSERT_TRUE(load(unit("0", "总部")));
  EXPECT_EQ(server.requests().back().params.find("user_id")->second, "123");
  ASSERT_EQ(table->numberOfSections(), 2);
  // The unit has sub-units but no people of its own; its first section still exists with zero rows
  // and carries the header with the unit's name.
  EXPECT_EQ(table->numberOfRowsInSection(0), 0);
  ASSERT_EQ(table->numberOfRowsInSection(1), 2);
  // The header stands even without people.
  auto header = table->headerViewForSection(0);
  ASSERT_TRUE(header);
  EXPECT_DOUBLE_EQ(table->rectForHeaderInSection(0).height(), 40);
  ASSERT_EQ(header->subviews().size(), 1u);
  auto title = std::dynamic_pointer_cast<platform::Label>(header->subviews()[0]);
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text(), "总部");
  EXPECT_DOUBLE_EQ(title->frame().origin.x, 15);
  EXPECT_DOUBLE_EQ(table->rectForRowAtIndexPath({1, 0}).height(), 54);
  auto nodeRow = std::dynamic_pointer_cast<TCEnterpriseTableViewCell>(table->cellForRowAtIndexPath({1, 1}));
  ASSERT_TRUE(nodeRow);
  EXPECT_EQ(nodeRow->labelName()->text(), "市场部");

  // A sub-unit's people, with a list missing from the reply counting as empty.
  server.reply("GET", "/rest/contacts/organization/getNodeInfoById/30",
               Reply::json({{"status", 0}, {"result", {{"nodes", {{"contacts", json::array({{{"name", "孙七"}, {"mobile", "1"}}})}}}}}}));
  auto sub = std::make_shared<TCEnterpriseTableView>(*service, store);
  // The fixture's pointer is replaced because load works through it. The table is then pointed at
  // the new object before load reloads it, as it would otherwise ask the old one.
  directory = sub;
  table->setDataSource(sub);
  table->setDelegate(sub);
  ASSERT_TRUE(load(unit("30", "小组")));
  ASSERT_EQ(table->numberOfSections(), 2);
  EXPECT_EQ(table->numberOfRowsInSection(0), 1);
  // The reply has contacts but no inner nodes list, so the section for units exists without rows.
  EXPECT_EQ(table->numberOfRowsInSection(1), 0);
  EXPECT_DOUBLE_EQ(table->rectForRowAtIndexPath({0, 0}).height(), 54);
}

TEST_F(TCEnterpriseTableViewTest, ChosenPeopleAreTickedByEqualityAndTapsReportTheirOwnRows) {
  // An equal record that is another object.
  auto chosen = std::make_shared<PersonCard>();
  chosen->setCompositeName("赵六");
  // Phone and mail are set to empty strings because equality covers them too and the directory's
  // record for this person has neither.
  chosen->setPrePhone("");
  chosen->setPreEmail("");
  // The selection is set before the load, so the rows are built with their ticks when load reloads
  // the table.
  directory->setSelectedPeople({chosen});
  ASSERT_TRUE(load(unit("20", "市场部")));
  ASSERT_EQ(table->numberOfRowsInSection(0), 2);
  auto wang = personRow(0);
  auto zhao = personRow(1);
  // Both rows are checked, so neither ticking everybody nor ticking nobody could pass.
  EXPECT_FALSE(wang->checkBox()->on());
  EXPECT_TRUE(zhao->checkBox()->on());
  EXPECT_EQ(wang->labelName()->text(), "王五");
  EXPECT_FALSE(wang->checkBox()->isHidden());

  ASSERT_TRUE(driver.tap(wang->checkBox()));
  ASSERT_EQ(owner->ticks.size(), 1u);
  EXPECT_EQ(owner->ticks[0]->name(), "王五");

  // The greyed person's box is deaf, but the row still reports the person.
  ASSERT_TRUE(driver.select(table, 0, 1));
  ASSERT_EQ(owner->people.size(), 1u);
  EXPECT_EQ(owner->people[0]->name(), "赵六");
  // The count is still 1 from the tap on the first person's box, so selecting the row did not
  // report a tick as well.
  EXPECT_EQ(owner->ticks.size(), 1u);
  // The row does not stay selected after its tap has been reported.
  EXPECT_FALSE(table->indexPathForSelectedRow());

  // Selection off hides the boxes.
  directory->setShowCheck(false);
  // The rows on screen were built with the old setting, so the table is reloaded before looking at
  // them.
  table->reloadData();
  window->layoutIfNeeded();
  EXPECT_TRUE(personRow(0)->checkBox()->isHidden());
}

TEST_F(TCEnterpriseTableViewTest, UnitRowTapReportsThatUnit) {
  ASSERT_TRUE(load(unit("0", "总部")));
  // Section 1, row 1 is the second sub-unit, whose id 20 must come back and not the id of the unit
  // loaded.
  ASSERT_TRUE(driver.select(table, 1, 1));
  ASSERT_EQ(owner->nodes.size(), 1u);
  EXPECT_EQ(owner->nodes[0]->node_id(), "20");
  // Section 2 does not exist and the people's section is empty here, so both paths are out of
  // range. The lookup answers with the empty alternative instead of reading past a list.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(directory->contactForRowAtIndexPath({2, 0})));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(directory->contactForRowAtIndexPath({0, 5})));
}

}  // namespace
