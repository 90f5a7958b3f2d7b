/*
 * Checks the message list against a property list that each test writes into a temporary resource
 * folder. A test puts the sample file in place, or leaves it out, and points the main bundle at
 * the folder before it opens the list, since the list takes its rows from there. It then reads row
 * counts, label texts and heights back through the table. The bundle's resource path is shared by
 * the whole process, so tear-down points it back at the project's own resources.
 */
#include "app/shell/TCMessageViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/shell/ShellScreens.h"
#include "app/shell/TCMsgCell.h"
#include "app/shell/TCSideViewController.h"
#include "app/uikit/TCScreenRegistry.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "tests/app/uikit/uikit_fixture.h"
#include <unistd.h>

namespace {

// The message list over a resource folder of the test's own, holding only the sample file.
class MessageListTest : public UikitTest {
 protected:
  // Restores the shared path even when a test stops at a failed assertion; otherwise later tests
  // in this process would look for their resources in the temporary folder.
  void TearDown() override {
    platform::Bundle::main().setResourcePath(std::string(duvtest::sourceDir()) + "/resources");
    UikitTest::TearDown();
  }
  // Passing nullopt leaves the folder in place without a sample file, which is the missing-file
  // case.
  void useSampleFile(const std::optional<std::string>& plist) {
    const auto root = std::filesystem::temp_directory_path() / ("msg-list-" + std::to_string(::getpid()));
    // Clearing the folder keeps one case's file from leaking into the next, so a nullopt case
    // really finds nothing. The process id in the name keeps parallel runs apart.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "default.bundle" / "files");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the bundle points at it.
    if (plist) std::ofstream(root / "default.bundle" / "files" / "SampleData.plist") << *plist;
    platform::Bundle::main().setResourcePath(root.string());
  }
  static std::string plistOf(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
  }
  // The texts go into the XML unescaped, so they must not contain characters such as & or <.
  static std::string row(const std::string& name, const std::string& time, const std::string& bio) {
    return "<dict><key>sampleName</key><string>" + name + "</string><key>receiveTime</key><string>" + time +
           "</string><key>sampleBio</key><string>" + bio + "</string></dict>";
  }
  // Lays the window out before returning, so that the table has its size when a test asks for
  // cells. A second call replaces the earlier controller in navi.
  std::shared_ptr<TCMessageViewController> show() {
    auto list = std::make_shared<TCMessageViewController>();
    navi = std::make_shared<platform::NavigationController>(list);
    window->setRootViewController(navi);
    window->layoutIfNeeded();
    return list;
  }
  std::shared_ptr<platform::NavigationController> navi;
};

TEST_F(MessageListTest, RowsComeFromTheSampleFileAndSizeToTheirMessage) {
  const std::string longText(200, 'x');
  useSampleFile(plistOf("<array>" + row("会议助手", "09:30", "短消息") + row("系统通知", "昨天", longText) +
                        row("会议提醒", "12-12", "第三条消息，稍长一些，会折成几行显示。") + "</array>"));
  auto list = show();
  auto table = list->tableViewMain();
  EXPECT_EQ(list->title(), platform::localized("消息"));
  ASSERT_EQ(table->numberOfRowsInSection(0), 3);
  // The estimate is a fixed figure and need not match the real height, which is checked row by row
  // below.
  EXPECT_EQ(list->tableViewEstimatedHeightForRowAtIndexPath(*table, {0, 0}), 900);

  double previous = 0;
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    auto cell = std::dynamic_pointer_cast<TCMsgCell>(table->cellForRowAtIndexPath({0, r}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->separatorInset().left, 55);
    // 10 + name + 2 + message + 12, and the message label holds its whole wrapped text.
    cell->layoutIfNeeded();
    const platform::Rect name = cell->labelName()->frame();
    const platform::Rect message = cell->labelMessage()->frame();
    platform::Label measure;
    measure.setFont(platform::Font::systemFontOfSize(14));
    measure.setNumberOfLines(0);
    measure.setText(cell->labelMessage()->text());
    // Measures the same text at the width the label really got, with a height limit too large to
    // matter. Half a point of slack absorbs rounding.
    EXPECT_GE(message.height() + 0.5, measure.sizeThatFits({message.width(), 10000}).height);
    EXPECT_DOUBLE_EQ(message.minY(), name.maxY() + 2);
    EXPECT_DOUBLE_EQ(message.minX(), name.minX());
    // The fixed parts add up to 24, so a name and a message of 17 each give 58. The floor of 45
    // counts only when the two labels together are under 21 high.
    const double expected = std::max(10 + name.height() + 2 + message.height() + 12, 45.0);
    EXPECT_NEAR(list->tableViewHeightForRowAtIndexPath(*table, {0, r}), expected, 0.5);
    EXPECT_NEAR(cell->frame().height(), expected, 0.5);
    // Only row 1, with its 200 letters, is compared with the row before it; row 2 has a shorter
    // text and promises no growth.
    if (r == 1) {
      EXPECT_GT(expected, previous) << "a longer message makes a taller row";
    }
    previous = expected;
  }
  auto first = std::dynamic_pointer_cast<TCMsgCell>(table->cellForRowAtIndexPath({0, 0}));
  EXPECT_EQ(first->labelName()->text(), "会议助手");
  EXPECT_EQ(first->labelTime()->text(), "09:30");
  EXPECT_EQ(first->labelMessage()->text(), "短消息");

  ASSERT_TRUE(driver.select(table, 0, 0));
  advance(1);
  EXPECT_FALSE(table->indexPathForSelectedRow().has_value()) << "a tap only deselects";
  EXPECT_EQ(navi->viewControllers().size(), 1u);
}

// Every array entry gives a row, whatever its type: the last case has two dictionaries, a string
// and an integer, hence 4. Values that are absent or not strings leave their label empty.
TEST_F(MessageListTest, UnusableSampleFilesGiveNoRowsOrEmptyLabels) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    int rows;
  };
  const std::vector<Case> cases = {
      {"missing file", std::nullopt, 0},
      {"root is a dictionary", plistOf("<dict><key>sampleName</key><string>x</string></dict>"), 0},
      {"not a property list", std::string("garbage \x01\x02"), 0},
      {"empty array", plistOf("<array/>"), 0},
      {"rows of every kind",
       plistOf("<array><dict><key>sampleName</key><string>甲</string></dict>"
               "<dict><key>sampleName</key><integer>7</integer><key>sampleBio</key><dict/></dict>"
               "<string>not a row</string><integer>3</integer></array>"),
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    useSampleFile(c.file);
    auto list = show();
    auto table = list->tableViewMain();
    ASSERT_EQ(table->numberOfRowsInSection(0), c.rows);
    for (int r = 0; r < c.rows; ++r) {
      auto cell = std::dynamic_pointer_cast<TCMsgCell>(table->cellForRowAtIndexPath({0, r}));
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->labelMessage()->text(), "") << r;
      EXPECT_GE(list->tableViewHeightForRowAtIndexPath(*table, {0, r}), 45) << r;
    }
    // Only the last case has rows, so indexes 0 and 1 both exist here.
    if (c.rows > 0) {
      auto first = std::dynamic_pointer_cast<TCMsgCell>(table->cellForRowAtIndexPath({0, 0}));
      EXPECT_EQ(first->labelName()->text(), "甲");
      auto second = std::dynamic_pointer_cast<TCMsgCell>(table->cellForRowAtIndexPath({0, 1}));
      EXPECT_EQ(second->labelName()->text(), "") << "a number is not a text";
    }
  }
}

// The side container's entry 5 opens the real list once the shell's screens are registered.
TEST_F(MessageListTest, SideContainerOpensTheListByName) {
  useSampleFile(plistOf("<array>" + row("会议助手", "09:30", "短消息") + "</array>"));
  // Has to run before the menu selection, which finds the screen by its registered name.
  registerShellScreens();
  auto side = std::make_shared<TCSideViewController>();
  window->setRootViewController(side);
  window->layoutIfNeeded();
  side->didSelectMenuItem(5);
  advance(1);
  auto list = std::dynamic_pointer_cast<TCMessageViewController>(side->naviHomeController()->topViewController());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->tableViewMain()->numberOfRowsInSection(0), 1);
  // The registry outlives the test, so an empty factory is put under the name to keep the real
  // list out of later tests.
  TCScreenRegistry::registerScreen("TCMessageViewController", {});
}

}  // namespace
