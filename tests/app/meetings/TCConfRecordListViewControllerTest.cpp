/*
 * Shows the record list on a navigation stack and compares its rows with the property list in the
 * resource bundle. Some tests read the bundle's own sample file; others call useSampleFile() to
 * point the main bundle at a temporary directory with contents of their choice. That call has to
 * come before show(), which makes a new screen and lays out its table so that cells can be read.
 * The checks cover row order and height, the width of the columns, taps, and files that are
 * incomplete, unreadable or absent.
 */
#include "app/meetings/TCConfRecordListViewController.h"

#include <filesystem>
#include <fstream>

#include "app/meetings/TCConfRecordTableViewCell.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "tests/app/meetings/MeetingBackend.h"
#include "tests/app/meetings/MeetingScreenFixture.h"
#include "tests/support/text_seen.h"

namespace {

namespace fs = std::filesystem;

class TCConfRecordListViewControllerTest : public MeetingScreenFixture, protected meetingtest::MeetingBackend {
 protected:
  void SetUp() override {
    MeetingScreenFixture::SetUp();
    start({});
  }
  void TearDown() override {
    stop();
    // The path is empty unless useSampleFile() ran, so a test that used the regular bundle deletes
    // nothing.
    if (!scratch.empty()) fs::remove_all(scratch);
    MeetingScreenFixture::TearDown();
  }
  // Puts a new screen above a plain root, so a stack of two means that nothing further was pushed.
  // The push is not animated, and both the window and the table are laid out before the caller
  // asks for cells or frames.
  std::shared_ptr<TCConfRecordListViewController> show() {
    auto screen = std::make_shared<TCConfRecordListViewController>();
    navigation = std::make_shared<platform::NavigationController>(std::make_shared<TCBaseViewController>());
    window->setRootViewController(navigation);
    navigation->pushViewController(screen, false);
    window->layoutIfNeeded();
    screen->tableViewMain()->layoutIfNeeded();
    return screen;
  }
  // A resource root of its own whose sample file holds `contents` (none written when empty).
  void useSampleFile(const std::string& contents) {
    // The process id keeps test processes that run at the same time out of each other's directory.
    scratch = fs::temp_directory_path() / ("records-" + std::to_string(::getpid()));
    fs::create_directories(scratch / "default.bundle/files");
    // The new root replaces the whole bundle, so the images the rows need have to be copied along
    // with the sample file.
    fs::copy(std::string(duvtest::sourceDir()) + "/resources/default.bundle/image", scratch / "default.bundle/image",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the bundle is pointed at it.
    if (!contents.empty()) std::ofstream(scratch / "default.bundle/files/SampleData.plist") << contents;
    platform::Bundle::main().setResourcePath(scratch.string());
  }
  // Gives null both when the table has no cell for the row and when the cell is of another type.
  std::shared_ptr<TCConfRecordTableViewCell> cell(const TCConfRecordListViewController& screen, int row) {
    return std::dynamic_pointer_cast<TCConfRecordTableViewCell>(screen.tableViewMain()->cellForRowAtIndexPath({0, row}));
  }

  std::shared_ptr<platform::NavigationController> navigation;
  fs::path scratch;
};

TEST_F(TCConfRecordListViewControllerTest, RowsFollowTheBundlesFileInOrder) {
  auto screen = show();
  EXPECT_EQ(screen->title(), "会议空间");
  const auto file = platform::Bundle::main().plistResource("default.bundle/files/SampleData.plist");
  ASSERT_TRUE(file && file->array());
  ASSERT_GE(file->array()->size(), 3u);
  ASSERT_EQ(screen->tableViewMain()->numberOfRowsInSection(0), static_cast<int>(file->array()->size()));
  for (size_t r = 0; r < file->array()->size(); ++r) {
    SCOPED_TRACE(r);
    const auto& entry = (*file->array())[r];
    auto c = cell(*screen, static_cast<int>(r));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->labelName()->text(), *entry.find("sampleName")->string());
    EXPECT_EQ(c->labelTime()->text(), *entry.find("receiveTime")->string());
    EXPECT_EQ(c->labelRecordType()->text(), *entry.find("sampleBio")->string());
    EXPECT_EQ(c->accessoryType(), platform::TableViewCellAccessoryType::DisclosureIndicator);
    EXPECT_EQ(c->separatorInset().left, 55);
    // The label heights in the sum below are read from frames, which are settled only after this
    // layout.
    c->contentView()->layoutIfNeeded();
    const double height = screen->tableViewMain()->rectForRowAtIndexPath({0, static_cast<int>(r)}).height();
    // A row is 10 above the name, 2 between name and time, and 12 below the time. Labels 20 and 16
    // points high, for example, would give 60.
    EXPECT_DOUBLE_EQ(height, 10 + c->labelName()->frame().height() + 2 + c->labelTime()->frame().height() + 12);
    EXPECT_TRUE(c->btnViewAvatar()->imageForState(platform::ControlState::Normal));
    EXPECT_EQ(c->btnViewAvatar()->frame(), platform::Rect(15, 10, 40, 40));
  }
}

// The name takes the row's width: a short one shows whole, a long one is cut at the row's
// end instead of running under the disclosure indicator and off the screen. The time and the
// record type keep their 80-point columns.
TEST_F(TCConfRecordListViewControllerTest, TheNameUsesTheRowsWidthAndNoMore) {
  auto entry = [](const std::string& name) {
    return "<dict><key>sampleName</key><string>" + name +
           "</string><key>receiveTime</key><string>09:30</string><key>sampleBio</key><string>录制</string></dict>";
  };
  useSampleFile(R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array>)" + entry("会议助手") +
                entry("一个很长很长的会议记录名称，比一行的宽度还要长得多") + "</array></plist>");
  auto screen = show();
  ASSERT_EQ(screen->tableViewMain()->numberOfRowsInSection(0), 2);
  for (int r : {0, 1}) {
    SCOPED_TRACE(r);
    auto c = cell(*screen, r);
    ASSERT_TRUE(c);
    const platform::Rect name = c->labelName()->frameInWindow(), row = c->contentView()->frameInWindow();
    // The small allowance absorbs rounding when the frames are converted to window coordinates.
    EXPECT_LE(name.maxX(), row.maxX() + 1e-6) << platform::toString(name) << " in " << platform::toString(row);
    EXPECT_TRUE(duvtest::readsOnScreen(*window, *c->labelName()));
    // Row 0 has the short name, whose last character must show; row 1 has the long one, whose last
    // character must be cut off.
    EXPECT_EQ(duvtest::lastCharacterShows(*window, *c->labelName()), r == 0);
    EXPECT_EQ(c->labelTime()->frame().width(), 80);
    EXPECT_EQ(c->labelRecordType()->frame().width(), 80);
  }
}

TEST_F(TCConfRecordListViewControllerTest, ATapOnlyClearsTheSelection) {
  auto screen = show();
  ASSERT_TRUE(driver.select(screen->tableViewMain(), 0, 1));
  // Gives the deselection time to finish before the selected row is read.
  driver.wait(1);
  EXPECT_FALSE(screen->tableViewMain()->indexPathForSelectedRow());
  EXPECT_EQ(navigation->viewControllers().size(), 2u);
  EXPECT_EQ(navigation->viewControllers().back(), screen);
  EXPECT_TRUE(driver.tap(cell(*screen, 1)->btnViewAvatar()));  // below the navigation bar
  EXPECT_EQ(navigation->viewControllers().size(), 2u);
}

TEST_F(TCConfRecordListViewControllerTest, MissingKeysAndFilesLeaveThingsEmpty) {
  // Each array element gets a row, even the one that is not a dictionary. A missing key or a value
  // of the wrong type, such as the integer 7, leaves its label empty.
  useSampleFile(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array>
<dict><key>sampleName</key><string>只有名字</string></dict>
<dict><key>receiveTime</key><string>03-02</string><key>sampleBio</key><integer>7</integer></dict>
<string>not an entry</string>
</array></plist>)");
  auto screen = show();
  ASSERT_EQ(screen->tableViewMain()->numberOfRowsInSection(0), 3);
  EXPECT_EQ(cell(*screen, 0)->labelName()->text(), "只有名字");
  EXPECT_EQ(cell(*screen, 0)->labelTime()->text(), "");
  EXPECT_EQ(cell(*screen, 1)->labelName()->text(), "");
  EXPECT_EQ(cell(*screen, 1)->labelTime()->text(), "03-02");
  EXPECT_EQ(cell(*screen, 1)->labelRecordType()->text(), "");  // not text
  EXPECT_EQ(cell(*screen, 2)->labelName()->text(), "");
  // With no text to measure, the row still keeps a height of at least 45.
  EXPECT_GE(screen->tableViewMain()->rectForRowAtIndexPath({0, 2}).height(), 45);

  // No file at all, text that cannot be parsed, and a list whose root is a dictionary instead of
  // an array: the table is empty in each case.
  for (const std::string& contents : {std::string(), std::string("not a property list"),
                                     std::string("<plist version=\"1.0\"><dict/></plist>")}) {
    SCOPED_TRACE(contents);
    // Needed for the first case, which writes nothing: the valid file from above would otherwise
    // still be found.
    fs::remove(scratch / "default.bundle/files/SampleData.plist");
    if (!contents.empty()) std::ofstream(scratch / "default.bundle/files/SampleData.plist") << contents;
    auto empty = show();
    EXPECT_EQ(empty->tableViewMain()->numberOfRowsInSection(0), 0);
  }
}

}  // namespace
