#include "platform/ui/console.h"

#include <cstdio>
#include <fstream>
#include <thread>
#include <sstream>

#include "platform/foundation/device.h"
#include "platform/foundation/system_services.h"
#include "platform/media/barcode_reader.h"
#include "platform/media/png_codec.h"
#include "platform/media/system_sound.h"

#include "platform/ui/collection_view.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "tests/platform/ui/sample_screen.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::testing {
namespace {

class ConsoleTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    home = std::make_shared<SampleScreen>();
    nav = std::make_shared<NavigationController>(home);
    window->setRootViewController(nav);
  }
  int runScript(const std::string& script) {
    std::istringstream in(script);
    Console console(in, out);
    console.addCommand("open", [this](Console&, const std::string& args) {
      auto next = std::make_shared<SampleScreen>();
      next->view();
      next->status->setText(args);
      nav->pushViewController(next, true);
      return true;
    });
    return console.run();
  }
  std::shared_ptr<SampleScreen> home;
  std::shared_ptr<NavigationController> nav;
  std::ostringstream out;
};

TEST_F(ConsoleTest, ScriptDrivesTheSampleScreen) {
  int failures = runScript(
      "tap Go\n"
      "# comments and blank lines are skipped\n"
      "\n"
      "tap 1\n"
      "type 2 Ad\n"
      "type a Lovelace\n"
      "open second\n"
      "wait 0.5\n"
      "tap Go\n"
      "back\n"
      "quit\n"
      "tap Go\n");
  EXPECT_EQ(failures, 0) << out.str();
  EXPECT_EQ(home->taps, 2);  // the tap after quit never ran
  EXPECT_EQ(home->name->text(), "Ada Lovelace");
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  // The outline after each command shows the screen as it is then.
  const std::string text = out.str();
  EXPECT_NE(text.find("Label \"went 2\""), std::string::npos);
  EXPECT_NE(text.find("Label \"second\""), std::string::npos);
  EXPECT_NE(text.find("Label \"went 1\""), std::string::npos);  // the tap on the second screen
  EXPECT_NE(text.find("TextField \"Ada Lovelace\""), std::string::npos);
}

TEST_F(ConsoleTest, BadCommandsAreReportedAndChangeNothing) {
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"tap Nowhere", "nothing on screen is Nowhere"},
      {"tap 99", "nothing on screen is 99"},
      {"tap Off", "Off cannot be tapped"},
      {"tap", "tap what?"},
      {"tap-at 10", "tap-at needs a point: x y"},
      {"tap-at 10 20 30", "tap-at needs a point: x y"},
      {"tap-at -500 20", "nothing takes a tap at -500 20"},
      {"wait soon", "wait needs a number of seconds"},
      {"wait -1", "wait needs a number of seconds"},
      {"back", "nowhere to go back to"},
      {"fly away", "unknown command: fly"},
      {"type 42 text", "nothing on screen is 42"},
      {"shot", "shot needs a file name"},
      {"shot /nonexistent-dir/screen.png", "cannot write /nonexistent-dir/screen.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    out.str("");
    EXPECT_EQ(runScript(std::string(c.line) + "\n"), 1);
    EXPECT_NE(out.str().find(std::string("! ") + c.message), std::string::npos) << out.str();
  }
  EXPECT_EQ(home->status->text(), "idle");
}

// The stack a person sees may lie inside a container (a side menu's main screen): back
// pops it, as the bar's back button would.
TEST_F(ConsoleTest, BackPopsTheStackShownInsideAContainer) {
  auto container = std::make_shared<ViewController>();
  auto inner = std::make_shared<NavigationController>(std::make_shared<SampleScreen>());
  container->addChildViewController(inner);
  container->view()->addSubview(inner->view());
  window->setRootViewController(container);
  inner->pushViewController(std::make_shared<SampleScreen>(), false);
  EXPECT_EQ(runScript("back\n"), 0) << out.str();
  EXPECT_EQ(inner->viewControllers().size(), 1u);
  EXPECT_EQ(runScript("back\n"), 1) << "nothing left to pop";
}

// A text may show in several places: tap goes to the place whose tap something takes (the
// button rather than the bar's title, the card a label lies in), and says what shows the
// text when nothing would take the tap.
TEST_F(ConsoleTest, TapByTextGoesToTheControlThatTakesTheTap) {
  home->view();
  home->go->setTitleForState("Sample", ControlState::Normal);  // as the screen's title
  int cardTaps = 0;
  home->card->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++cardTaps; }));
  auto caption = std::make_shared<Label>(Rect(0, 0, 100, 40));
  caption->setText("Card");
  home->card->addSubview(caption);
  EXPECT_EQ(runScript("tap Sample\ntap Card\n"), 0) << out.str();
  EXPECT_EQ(home->taps, 1);
  EXPECT_EQ(cardTaps, 1);

  out.str("");
  EXPECT_EQ(runScript("tap went 1\n"), 1);  // the status label, on nothing that acts
  EXPECT_NE(out.str().find("! went 1 cannot be tapped: nothing takes a tap there (Label (15,80 "), std::string::npos)
      << out.str();
  EXPECT_EQ(home->taps, 1);
}

class Tiles : public CollectionViewDataSource, public CollectionViewDelegate {
 public:
  int collectionViewNumberOfItemsInSection(CollectionView&, int) override { return 2; }
  std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView& cv, IndexPath ip) override {
    auto cell = cv.dequeueReusableCellWithReuseIdentifierForIndexPath("tile", ip);
    std::static_pointer_cast<Label>(cell->contentView()->subviews().front())->setText(ip.row == 0 ? "QQ" : "Mail");
    return cell;
  }
  void collectionViewDidSelectItemAtIndexPath(CollectionView&, IndexPath ip) override { picked.push_back(ip.row); }
  std::vector<int> picked;
};

// A grid's item is chosen by a tap on its caption, as a table's row is.
TEST_F(ConsoleTest, TapByTextChoosesTheGridItemACaptionLiesIn) {
  home->view();
  CollectionViewFlowLayout flow;
  flow.itemSize = {100, 80};
  auto tiles = std::make_shared<Tiles>();
  auto grid = std::make_shared<CollectionView>(Rect(0, 300, 375, 100), flow);
  grid->registerCellForReuseIdentifier("tile", [](const std::string& id) {
    auto cell = std::make_shared<CollectionViewCell>(id);
    cell->contentView()->addSubview(std::make_shared<Label>(Rect(30, 50, 40, 20)));
    return cell;
  });
  grid->setDataSource(tiles);
  grid->setDelegate(tiles);
  home->view()->addSubview(grid);
  EXPECT_EQ(runScript("tap Mail\ntap QQ\n"), 0) << out.str();
  EXPECT_EQ(tiles->picked, (std::vector<int>{1, 0}));
}

TEST_F(ConsoleTest, TapAtAPointReachesTheViewThere) {
  home->view();
  window->layoutIfNeeded();
  const Point centre = home->go->convertPointToView({home->go->bounds().midX(), home->go->bounds().midY()}, nullptr);
  std::ostringstream line;
  line << "tap-at " << centre.x << " " << centre.y << "\n";
  EXPECT_EQ(runScript(line.str()), 0) << out.str();
  EXPECT_EQ(home->taps, 1);
}

TEST_F(ConsoleTest, ShotSavesTheScreenAtTheScreensScale) {
  std::string path = ::testing::TempDir() + "/console_shot.png";
  std::remove(path.c_str());
  EXPECT_EQ(runScript("shot " + path + "\n"), 0) << out.str();
  auto img = png::readFile(path);
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->pixelWidth(), 375 * 2);
  EXPECT_EQ(img->pixelHeight(), 667 * 2);
}

TEST_F(ConsoleTest, TextTypedIntoASecureFieldIsEchoedAsDots) {
  home->name->setSecureTextEntry(true);
  EXPECT_EQ(runScript("type 2 pa55wörd\n"), 0) << out.str();
  EXPECT_EQ(home->name->text(), "pa55wörd");
  EXPECT_NE(out.str().find("> type 2 ••••••••\n"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("pa55"), std::string::npos);
}

class ReadCodes : public BarcodeReaderDelegate {
 public:
  void barcodeReaderDidRead(BarcodeReader&, const std::string& text) override { read.push_back(text); }
  std::vector<std::string> read;
};

TEST_F(ConsoleTest, ScanHoldsPicturesAndTextsBeforeARunningReader) {
  const std::string dir = ::testing::TempDir();
  auto code = QRCodeWriter::encode("boxid=PNG&k=1", QRCodeWriter::Level::L, 4, 200);
  ASSERT_TRUE(code);
  ASSERT_TRUE(png::writeFile(*code, dir + "/console_code.png"));
  {
    std::ofstream text(dir + "/console_code.txt");
    text << "boxid=TXT&k=2\r\nsecond line\n";
  }
  CameraAuthorization::shared().setStatus(CameraAuthorizationStatus::Authorized);
  auto delegate = std::make_shared<ReadCodes>();
  BarcodeReader reader;
  reader.setDelegate(delegate);
  reader.start();
  EXPECT_EQ(runScript("scan " + dir + "/console_code.png\nscan " + dir + "/console_code.txt\nscan-text boxid=T\n"), 0)
      << out.str();
  EXPECT_EQ(delegate->read, (std::vector<std::string>{"boxid=PNG&k=1", "boxid=TXT&k=2", "boxid=T"}));
  // Each was held until read, then taken away.
  EXPECT_TRUE(CameraScene::shared().current().empty());
  reader.stop();
  CameraAuthorization::shared().reset();
}

TEST_F(ConsoleTest, CameraCommandSetsPermissionAndCamera) {
  struct Case {
    const char* line;
    CameraAuthorizationStatus status;
    bool camera;
  };
  const Case cases[] = {
      {"camera deny", CameraAuthorizationStatus::Denied, true},
      {"camera ask", CameraAuthorizationStatus::NotDetermined, true},
      {"camera allow", CameraAuthorizationStatus::Authorized, true},
      {"camera none", CameraAuthorizationStatus::Authorized, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(runScript(std::string(c.line) + "\n"), 0) << out.str();
    EXPECT_EQ(CameraAuthorization::shared().status(), c.status);
    EXPECT_EQ(Device::current().hasBackCamera(), c.camera);
  }
  EXPECT_EQ(runScript("camera maybe\nscan\nscan /no/such/file\n"), 3);
  EXPECT_NE(out.str().find("! camera needs allow, deny, ask or none"), std::string::npos);
  Device::current().reset();
  CameraAuthorization::shared().reset();
}

TEST_F(ConsoleTest, OpenedUrlsAndVibrationsArePrintedEscaped) {
  std::istringstream in;
  auto console = std::make_unique<Console>(in, out);
  Application::shared().openURL("tel:4008100100");
  Application::shared().openURL("itms-services://?url=x\x1b[2J\nend");
  SystemSound::play(SystemSound::kVibrate);
  // From another thread the line waits for the main loop.
  std::thread([] { Application::shared().openURL("tel:110"); }).join();
  EXPECT_EQ(out.str().find("opens tel:110"), std::string::npos);
  MainLoop::shared().runPending();
  EXPECT_EQ(out.str(), "opens tel:4008100100\nopens itms-services://?url=x\\x1b[2J\\nend\nvibrates\nopens tel:110\n");
  // Gone with the console: nothing more is printed, and a line still queued is dropped.
  std::thread([] { Application::shared().openURL("tel:120"); }).join();
  console.reset();
  MainLoop::shared().runPending();
  Application::shared().openURL("tel:119");
  EXPECT_EQ(out.str().find("tel:12"), std::string::npos);
  EXPECT_EQ(out.str().find("tel:119"), std::string::npos);
}

}  // namespace
}  // namespace platform::testing
