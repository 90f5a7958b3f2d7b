/*
 * Tests the profile screen: its four rows, its avatar with the upload behind it, and the
 * navigation bar it recolours while it shows. Stored user defaults feed the rows, so a test
 * usually writes a value, opens the profile and then reads the labels' text, frames or drawn
 * pixels. For the avatar, a picture goes from the picker to the test server, and the address in
 * the reply is stored and loaded back into the avatar and the header. Theme, bar appearance,
 * camera access, image cache and clock are shared by the whole process, so the fixture and small
 * guards put them back.
 */
#include "app/account/TCUserProfileViewController.h"

#include <stdio.h>

#include <jpeglib.h>

#include "app/account/TCChangeEmailViewController.h"
#include "app/account/TCChangePhoneNumViewController.h"
#include "app/account/TCChangePwdViewController.h"
#include "app/account/TCChangeUserNameViewController.h"
#include "app/account/TCUserFieldCell.h"
#include "app/infra/TCReplyTextLimits.h"
#include "app/uikit/TCAppearance.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCScreenRegistry.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/TCUITableView.h"
#include "platform/foundation/current_date.h"
#include "platform/foundation/http_client.h"
#include "platform/media/camera.h"
#include "platform/services/image_loader.h"
#include "platform/services/image_picker.h"
#include "platform/ui/application.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/renderer.h"
#include "platform/ui/screen.h"
#include "tests/app/account/account_screen_fixture.h"
#include "tests/support/drawn_order.h"
#include "tests/support/hang_deadline.h"
#include "tests/support/pixels.h"
#include "tests/support/clear_of_bar.h"
#include "tests/support/text_seen.h"

namespace accounttest {
namespace {

using confserver::Reply;

// The size libjpeg reads from the bytes; 0 x 0 when they are no JPEG.
std::pair<int, int> jpegSize(const std::string& text) {
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  // A JPEG starts with the bytes FF D8. Other text is turned away before libjpeg sees it, because
  // the library's standard error handler ends the process on data it cannot read. The empty text
  // that a failed fetch leaves in the upload test comes out here as 0 x 0.
  if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8) return {0, 0};
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  // The error handler has to be in place before jpeg_create_decompress, which already reports its
  // own failures through it.
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  // libjpeg reads from this buffer without copying it, so bytes has to live until the decompressor
  // is destroyed.
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  // The header alone gives the size, so no pixels are decoded. The numbers are copied out before
  // the decompressor goes.
  const std::pair<int, int> size{static_cast<int>(info.image_width), static_cast<int>(info.image_height)};
  jpeg_destroy_decompress(&info);
  return size;
}

// Signs the demo account in and starts with no pending address, an empty image cache and a clean
// record of shown pickers. open stores the screen in profile, which row and pickThrough then use,
// so one of the tests' ways of filling profile has to come before them.
class ProfileTest : public AccountScreenTest {
 protected:
  void SetUp() override {
    AccountScreenTest::SetUp();
    storeSignedInDemo();
    store().set("newMail", platform::PlistValue(std::string()));
    // The loader is shared between tests. A picture left in its cache could spare a fetch and
    // upset the count of avatar requests in the upload test.
    platform::ImageLoader::shared().clearCache();
    platform::CameraAuthorization::shared().reset();
    platform::ImagePickerController::clearShownConfigurations();
  }
  // Puts back what outlives a test: the bar's appearance, the theme's bar settings, camera access
  // and the fixed date. Passing no date drops the moment that the upload test pins.
  void TearDown() override {
    profile.reset();
    platform::NavigationBar::setAppearanceTitleTextAttributes({});
    platform::NavigationBar::setAppearance({});
    TCAppearance::shared().reset();
    platform::CameraAuthorization::shared().reset();
    platform::setCurrentDate(std::nullopt);
    AccountScreenTest::TearDown();
  }
  std::shared_ptr<TCUserProfileViewController> open() {
    profile = pushFromProfile(std::make_shared<TCUserProfileViewController>());
    return profile;
  }
  // Layout runs first so that the cell's frames are current. The result is null when the table has
  // no cell there or the cell is of another type. The table owns the cell, so tests fetch it again
  // after the profile has been away or reopened.
  TCUserFieldCell* row(int r) {
    window->layoutIfNeeded();
    return dynamic_cast<TCUserFieldCell*>(profile->tableViewMain()->cellForRowAtIndexPath({0, r}).get());
  }
  // Null while no picker is presented, which lets the tests use it both to wait for a picker and
  // to show that it has closed.
  platform::ImagePickerController* picker() const {
    return dynamic_cast<platform::ImagePickerController*>(driver.presentedController());
  }
  // Picks `picture` through the sheet's choice `source`, with camera access granted.
  void pickThrough(const std::string& source, std::shared_ptr<const platform::Image> picture) {
    // Access is granted for the album too, because the screen asks for the camera with either
    // source, as the refused-access test shows. A failed ASSERT in here leaves just this helper;
    // the calling test carries on with its own checks.
    platform::CameraAuthorization::shared().setStatus(platform::CameraAuthorizationStatus::Authorized);
    ASSERT_TRUE(driver.tap(profile->avatorImgView()));
    ASSERT_TRUE(driver.choose(source));
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return picker() != nullptr; }, duvtest::kHangDeadline));
    advance(0.5);
    // A null picture stands for a person who cancels the picker.
    if (picture) {
      picker()->pick(std::move(picture));
    } else {
      picker()->cancel();
    }
    advance(0.5);
    platform::MainLoop::shared().runFor(std::chrono::milliseconds(20));
  }
  std::shared_ptr<TCUserProfileViewController> profile;
};

TEST_F(ProfileTest, FieldCellPlacesTheNameTwentyPointsInAndTheValueAtTheRightEdge) {
  open();
  const double W = platform::Screen::mainScreen().bounds().width();
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    auto* cell = row(r);
    ASSERT_NE(cell, nullptr);
    const auto content = cell->contentView()->bounds();
    const auto key = cell->labelKey()->frame(), value = cell->labelValue()->frame();
    EXPECT_DOUBLE_EQ(key.minX(), 20);
    EXPECT_NEAR(key.midY(), content.midY(), 0.5);
    EXPECT_DOUBLE_EQ(value.maxX(), content.maxX());
    EXPECT_NEAR(value.midY(), content.midY(), 0.5);
    EXPECT_EQ(cell->labelKey()->numberOfLines(), 1);
    // The name may take the screen's width less 100 points, so on a screen 320 points wide it
    // would stop at 220.
    EXPECT_DOUBLE_EQ(cell->labelKey()->preferredMaxLayoutWidth(), W - 100);
    EXPECT_EQ(cell->labelKey()->font(), platform::Font::systemFontOfSize(15));
    EXPECT_EQ(cell->labelKey()->textColor(), TCThemeHelper::sharedGTThemeHelper().getFontColorBlack());
    EXPECT_EQ(cell->backgroundColor(), platform::Color::whiteColor());
    EXPECT_EQ(cell->accessoryType(), platform::TableViewCellAccessoryType::DisclosureIndicator);
  }
  // A name longer than the preferred width stops there, on one line.
  auto cell = std::make_shared<TCUserFieldCell>(platform::TableViewCellStyle::Default, "x");
  // This cell belongs to no table, so the test gives it a frame and asks for layout itself. Eighty
  // capital letters need far more room than the limit, which makes the limit decide the width.
  cell->setFrame({0, 0, W, 50});
  cell->setupCellWithData({{"label", std::string(80, 'N')}, {"labelValue", "v"}});
  cell->layoutIfNeeded();
  EXPECT_DOUBLE_EQ(cell->labelKey()->frame().width(), W - 100);
  EXPECT_DOUBLE_EQ(cell->labelKey()->frame().minX(), 20);
}

// A value longer than the room its row leaves (a long name taken at registration, a long
// address, a pending address before its mark) is cut with "…" between the whole key and the
// row's right edge, or its mark; the key is never squeezed or covered.
TEST_F(ProfileTest, ALongValueIsCutBesideItsWholeKey) {
  const std::string longName = "Bartholomew Maximilian Alexander Wolfgang von Habsburg-Lothr";
  // Guards the test's own data: the name is plain ASCII, so its 60 bytes are 60 characters.
  ASSERT_EQ(longName.size(), 60u);
  struct Case {
    int row;
    const char* key;
    const char* setting;
    std::string value;
  };
  const std::vector<Case> cases = {
      {0, "name", "name", longName},
      {0, "CJK name", "name", std::string(1, '\0')},  // filled below: sixty CJK characters
      {1, "phone", "phoneNumber", "861390000000913900000009139000000091390000000913900000009"},
      {2, "e-mail", "email", "a.very.long.mailbox.name.for.the.profile.row@subdomain.tvbox.cn"},
      {2, "pending e-mail", "newMail", "another.very.long.mailbox.waiting@subdomain.tvbox.cn"},
  };
  // Each case is copied because the body may fill in its value.
  for (auto c : cases) {
    // A leading NUL marks the entry whose text is built here. The string holds that one character,
    // so reading index 0 is valid. Sixty repeats of a three-byte character make 180 bytes but
    // still 60 characters.
    if (c.value[0] == '\0') {
      c.value.clear();
      for (int i = 0; i < 60; ++i) c.value += "名";
    }
    SCOPED_TRACE(c.key);
    store().set(c.setting, platform::PlistValue(c.value));
    open();
    auto* cell = row(c.row);
    ASSERT_NE(cell, nullptr);
    const auto content = cell->contentView()->bounds();
    const auto key = cell->labelKey()->frame(), value = cell->labelValue()->frame();
    EXPECT_DOUBLE_EQ(key.minX(), 20);
    // The intrinsic width is what the whole text needs, so a frame at least that wide means the
    // key was not squeezed to make room for the value.
    EXPECT_GE(key.width(), cell->labelKey()->intrinsicContentSize().width) << "the key is whole";
    EXPECT_GT(value.minX(), key.maxX()) << "the value lies right of its key";
    EXPECT_LE(value.maxX(), content.maxX());
    // A row without a mark has a mark label of no width at the right edge, so the same two
    // equalities hold for it and put the value itself against that edge.
    EXPECT_DOUBLE_EQ(value.maxX(), cell->labelMark()->frame().minX()) << "against its mark, if any";
    EXPECT_DOUBLE_EQ(cell->labelMark()->frame().maxX(), content.maxX()) << "the mark against the right edge";
    EXPECT_FALSE(duvtest::lastCharacterShows(*window, *cell->labelValue())) << "cut with \"…\"";
    EXPECT_TRUE(duvtest::readsOnScreen(*window, *cell->labelKey()));
    // A fresh fixture drops the long value just stored, so the next case meets the demo account's
    // other values again.
    TearDown();
    SetUp();
  }
}

TEST_F(ProfileTest, TheRowsShowTheStoredValuesAndEachOpensItsScreen) {
  open();
  const auto& theme = TCThemeHelper::sharedGTThemeHelper();
  // The first three values come from the account; the fourth is a fixed text that invites a
  // change, and its colour differs from that of the name and phone rows.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"姓名", account.selfName}, {"手机", account.mobile}, {"邮箱", account.loginId}, {"密码", "修改登录密码"}};
  for (int r = 0; r < 4; ++r) {
    auto* cell = row(r);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->labelKey()->text(), rows[r].first);
    EXPECT_EQ(cell->labelValue()->text(), rows[r].second);
  }
  EXPECT_EQ(row(3)->labelValue()->textColor(), theme.getFontColorBlack());
  EXPECT_EQ(row(0)->labelValue()->textColor(), theme.getFontSectionColor());
  EXPECT_EQ(row(1)->labelValue()->textColor(), theme.getFontSectionColor());

  const std::vector<std::string> screens = {"TCChangeUserNameViewController", "TCChangePhoneNumViewController",
                                            "TCChangeEmailViewController", "TCChangePwdViewController"};
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(screens[r]);
    ASSERT_TRUE(driver.select(profile->tableViewMain(), 0, r));
    advance(0.5);
    EXPECT_EQ(nav->topViewController()->className(), screens[r]);
    // The number changes while the name screen covers the profile. The same profile instance is
    // then popped back to, so the check after the loop shows that it reads the store again on
    // return.
    if (r == 0) {
      // A change made meanwhile shows when the profile comes back.
      store().set("phoneNumber", platform::PlistValue(std::string("13900000001")));
    }
    nav->popViewController(false);
    advance(0.5);
  }
  EXPECT_EQ(row(1)->labelValue()->text(), "13900000001");
}

// The service's name (and number, and address) show on their rows' one line, whole and in
// order, whatever direction control, separator or NUL they hold; what is stored stays.
TEST_F(ProfileTest, StoredValuesCannotTurnOrBreakTheirRows) {
  struct Case {
    const char* key;
    int row;
    std::string stored, shown;
  };
  // The direction control disappears, while line and paragraph separators, a newline and a NUL
  // each turn into one space. The string with the NUL is given its length, 3 + 1 + 3 + 3 = 10
  // bytes, because a plain literal would end at the NUL.
  const std::vector<Case> cases = {
      {"name", 0, "甲\u202E乙丙", "甲乙丙"},
      {"name", 0, "甲\u2028乙丙", "甲 乙丙"},
      {"name", 0, std::string("甲\0乙丙", 10), "甲 乙丙"},
      {"phoneNumber", 1, "139\u202E0000\n0001", "1390000 0001"},
      {"email", 2, "a\u2029b@example.com", "a b@example.com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    store().set(c.key, platform::PlistValue(c.stored));
    open();
    auto* cell = row(c.row);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->labelValue()->text(), c.shown);
    EXPECT_TRUE(duvtest::drawnInOrderOnOneLine(*cell->labelValue()));
    EXPECT_TRUE(duvtest::lastCharacterShows(*window, *cell->labelValue())) << "the value shows whole";
    EXPECT_EQ(store().string(c.key), std::optional<std::string>(c.stored));
    // Leaves the profile so that the next open pushes a new one, which reads the value stored for
    // the next case.
    nav->popViewController(false);
    advance(0.5);
  }
}

// Each screen the rows open shows its field, or its form's first row, below the bar: the
// profile's clear bar goes back to the theme's opaque one as the next screen comes.
// The rows' titles and values read on their white rows in both themes, the black-and-white
// one too (a profile opened after the choice takes its colours).
TEST_F(ProfileTest, TheRowsReadInBothThemes) {
  // The theme helper is shared by the process. A destructor brings the day theme back even when a
  // failed ASSERT returns from the middle of the test.
  struct DayAgain {
    ~DayAgain() { TCThemeHelper::sharedGTThemeHelper().changeDayMode(); }
  } dayAgain;
  for (const bool night : {false, true}) {
    SCOPED_TRACE(night ? "black-and-white theme" : "day theme");
    if (night) {
      // The theme changes before the next profile is made, because a profile takes its colours
      // when it is opened. The day profile is popped so that the new one takes its place.
      TCThemeHelper::sharedGTThemeHelper().changeNightMode();
      nav->popViewController(false);
      advance(1);
    }
    open();
    advance(1);
    for (int r = 0; r < 4; ++r) {
      auto* cell = row(r);
      ASSERT_NE(cell, nullptr);
      for (const auto& label : {cell->labelKey(), cell->labelValue()}) {
        EXPECT_TRUE(duvtest::readsOnScreen(*window, *label));
      }
    }
  }
}

TEST_F(ProfileTest, TheScreensTheRowsOpenShowTheirFirstFieldBelowTheBar) {
  // Gives the bar the theme's look before the profile opens, so there is an opaque bar for it to
  // return to when another screen comes.
  TCThemeHelper::sharedGTThemeHelper().updateSysTheme();
  TCAppearance::shared().applyTo(*nav->navigationBar());
  open();
  for (int r = 0; r < 4; ++r) {
    ASSERT_TRUE(driver.select(profile->tableViewMain(), 0, r));
    advance(0.5);
    window->layoutIfNeeded();
    auto top = nav->topViewController();
    SCOPED_TRACE(top->className());
    // The name screen has a text field of its own, while the others have to be account forms,
    // whose first table row is measured. A screen of neither type leaves this null and fails the
    // check below.
    std::shared_ptr<platform::View> first;
    if (auto name = std::dynamic_pointer_cast<TCChangeUserNameViewController>(top)) first = name->textFieldID();
    if (auto form = std::dynamic_pointer_cast<TCAccountFormViewController>(top)) {
      first = form->tableViewMain()->cellForRowAtIndexPath({0, 0});
    }
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(showsBelowTheBar(*window, *nav->navigationBar(), *first));
    nav->popViewController(false);
    advance(0.5);
  }
}

TEST_F(ProfileTest, TheEmailRowTellsAPendingAddressFromAMissingOne) {
  struct Case {
    std::string email, pending, shown;
    platform::Color colour;
  };
  const auto& theme = TCThemeHelper::sharedGTThemeHelper();
  const std::vector<Case> cases = {
      {"", "", "(未设置)", theme.getFontGray()},
      {"a@tvbox.cn", "", "a@tvbox.cn", theme.getFontGray()},
      {"a@tvbox.cn", "b@tvbox.cn", "b@tvbox.cn(未验证)", platform::Color::rgb(236, 111, 111)},
      {"", "b@tvbox.cn", "b@tvbox.cn(未验证)", platform::Color::rgb(236, 111, 111)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    store().set("email", platform::PlistValue(c.email));
    store().set("newMail", platform::PlistValue(c.pending));
    open();
    EXPECT_EQ(row(2)->labelValue()->text() + row(2)->labelMark()->text(), c.shown);
    EXPECT_EQ(row(2)->labelValue()->textColor(), c.colour);
    EXPECT_EQ(row(2)->labelMark()->textColor(), c.colour);
    TearDown();
    SetUp();
  }
}

// A pending address too long for its row is cut with "…" before its "(未验证)" mark, and the
// mark shows whole against the row's right edge: the labels are found by what they show.
TEST_F(ProfileTest, ALongPendingAddressIsCutBeforeItsMarkNeverTheMark) {
  const std::string pending = "another.very.long.mailbox.waiting@subdomain.tvbox.cn";
  const std::string mark = platform::localized("(未验证)");
  store().set("newMail", platform::PlistValue(pending));
  open();
  auto* cell = row(2);
  ASSERT_NE(cell, nullptr);
  std::shared_ptr<platform::Label> address, marked;
  // Goes through the visible labels by their text. If a single label held both address and mark it
  // would match both tests, and the comparison of its text with the bare address below would then
  // fail.
  for (const auto& view : cell->contentView()->subviews()) {
    auto label = std::dynamic_pointer_cast<platform::Label>(view);
    if (!label || label->isHidden()) continue;
    if (label->text().starts_with(pending)) address = label;
    if (label->text().ends_with(mark)) marked = label;
  }
  ASSERT_NE(address, nullptr);
  ASSERT_NE(marked, nullptr);
  EXPECT_TRUE(duvtest::lastCharacterShows(*window, *marked)) << "the mark is whole";
  EXPECT_DOUBLE_EQ(marked->frame().maxX(), cell->contentView()->bounds().maxX());
  // The cut happens in drawing alone: the label's text remains complete, while its last character
  // is not to be seen on screen.
  EXPECT_EQ(address->text(), pending) << "the outline gives the whole address";
  EXPECT_FALSE(duvtest::lastCharacterShows(*window, *address)) << "the address is cut with \"…\"";
  EXPECT_GT(address->frame().width(), 0);
  EXPECT_LE(address->frame().maxX(), marked->frame().minX());
  EXPECT_EQ(marked->textColor(), platform::Color::rgb(236, 111, 111));
}

TEST_F(ProfileTest, WithoutAnAddressTheAvatarIsThePlaceholderAndTheHeaderOnlyItsOverlay) {
  // With no stored address there is no picture to fetch, and the short run of the main loop gives
  // a late change the chance to show itself.
  store().remove("icon_url");
  auto s = open();
  platform::MainLoop::shared().runFor(std::chrono::milliseconds(50));
  EXPECT_EQ(s->avatorImgView()->image(), TCResourceImage::imageNamed("avatar_01"));
  EXPECT_EQ(s->imgDarkKinghtView()->image(), nullptr);
  ASSERT_EQ(s->imgDarkKinghtView()->subviews().size(), 3u);
  // The first subview lies at the back of the three. It is the dark, mostly opaque layer that
  // tints the header, here with no picture behind it.
  EXPECT_EQ(s->imgDarkKinghtView()->subviews()[0]->backgroundColor(), platform::Color::rgb(38, 38, 38, 0.8));
  EXPECT_EQ(s->avatorImgView()->frame().size, (platform::Size{110, 110}));
}

TEST_F(ProfileTest, APhotoIsUploadedAsJpegAndTheNewAvatarLoadsFromTheReply) {
  // 09:05 on 2 March 2017 in UTC+8.
  platform::setCurrentDate(std::chrono::system_clock::from_time_t(1488416700));
  auto s = open();
  // A picture that is not square lets the later size checks tell width from height and show
  // whether the shape was kept.
  auto picture = std::make_shared<platform::Image>(640, 480);
  // The upload's reply waits until the screen has been seen uploading.
  server->holdReplies(kInfoPath);
  pickThrough("拍照", picture);
  // The record was emptied in SetUp, so a single entry means that one picker was shown.
  const auto& shown = platform::ImagePickerController::shownConfigurations();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].sourceType, platform::ImagePickerSourceType::Camera);
  EXPECT_EQ(shown[0].mediaTypes, std::vector<std::string>{platform::kMediaTypeImage});
  EXPECT_FALSE(shown[0].allowsEditing);
  // The reply is held back, so this text is still up when it is read; without the hold, the upload
  // could finish first.
  EXPECT_EQ(overlayTexts(), std::vector<std::string>{"正在上传......."});
  server->releaseHeldReplies();

  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return overlayTexts() == std::vector<std::string>{"上传成功"}; }, duvtest::kHangDeadline));
  const auto sent = server->requestsTo(kInfoPath);
  ASSERT_EQ(sent.size(), 1u);
  const auto body = sent[0].json();
  EXPECT_EQ(body["userId"], std::to_string(account.userId));
  // The name carries the time in UTC, so five past nine in the morning at UTC+8 becomes 01:05 with
  // an offset of +0000.
  EXPECT_EQ(body["filename"], "2017-03-02 01:05:00 +0000.jpg");
  const std::string filedata = body["filedata"];
  std::size_t start = 0;
  // Lines are split at CR LF, and the step of 2 skips that pair. Text of 150 characters would
  // travel as lines of 64, 64 and 22; the loop checks the first two and the line after it checks
  // the rest.
  for (std::size_t end; (end = filedata.find("\r\n", start)) != std::string::npos; start = end + 2) {
    ASSERT_EQ(end - start, 64u) << "every full line is 64 characters";
  }
  EXPECT_LE(filedata.size() - start, 64u);

  const std::string url = NSUserDefaultsTCUserDefaults().iconUrlText();
  // The part after "?v=" is left open, so the check stops at the prefix.
  EXPECT_TRUE(url.starts_with(server->baseUrl() + "/avatar/" + std::to_string(account.userId) + "?v=")) << url;
  // The fake service decoded the upload and serves those bytes back.
  std::optional<std::string> served;
  platform::HttpClient client;
  platform::HttpRequest request;
  request.url = url;
  // A failed fetch stores an empty text, which still ends the wait and then shows up as a size of
  // 0 x 0 instead of a hang.
  client.send(request, [&](const platform::HttpResponse& r) { served = r.body; },
              [&](const platform::HttpError&) { served = ""; });
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return served.has_value(); }, duvtest::kHangDeadline));
  EXPECT_EQ(jpegSize(*served), (std::pair<int, int>{640, 480}));
  // The header shows the picture blurred, at no more than its own pixels.
  ASSERT_TRUE(waitFor([&] {
    auto header = s->imgDarkKinghtView()->image();
    return header && header->name() == url;
  }));
  s->view()->layoutIfNeeded();
  const platform::Size header = s->imgDarkKinghtView()->frame().size;
  EXPECT_EQ(s->imgDarkKinghtView()->image()->pixelWidth(), 640);
  // The height in pixels is the header's height at scale 2, rounded up: a header 190.3 points high
  // would give 380.6 and so 381.
  EXPECT_EQ(s->imgDarkKinghtView()->image()->pixelHeight(), static_cast<int>(std::ceil(header.height * 2)));
  ASSERT_TRUE(waitFor([&] { return s->avatorImgView()->image() != TCResourceImage::imageNamed("avatar_01"); }));
  // The served 640 x 480 picture, reduced to cover the 110-point avatar at scale 2.
  EXPECT_EQ(s->avatorImgView()->image()->pixelWidth(), 294);
  // The avatar needs 110 x 2 = 220 pixels each way. Bringing the shorter side from 480 to 220
  // takes the longer one from 640 to 293.3, which is rounded up to 294 so that the picture still
  // covers the square.
  EXPECT_EQ(s->avatorImgView()->image()->pixelHeight(), 220);
  EXPECT_EQ(s->avatorImgView()->displayText(), url) << "the outline names the picture by its address";
  EXPECT_EQ(server->requestsTo("/avatar/" + std::to_string(account.userId)).size(), 2u)
      << "one fetch for header and avatar, one by this test";
  // The success text has to leave by itself within 2.1 seconds.
  advance(2.1);
  EXPECT_TRUE(overlayTexts().empty());
}

TEST_F(ProfileTest, AReplyWithoutAnAddressAndACancelledPickerChangeNothing) {
  // A known old address, so that the checks below can tell an untouched value from a cleared or
  // replaced one.
  store().set("icon_url", platform::PlistValue(std::string("http://127.0.0.1:1/old.png")));
  open();
  pickThrough("从手机相册选择", nullptr);
  EXPECT_TRUE(overlayTexts().empty()) << "a cancel uploads nothing";
  EXPECT_EQ(server->requestCount(), 0u);

  // A reply with no address, or one longer than any picture's, is a failed upload.
  struct Case {
    const char* name;
    nlohmann::json result;
  };
  // Both replies carry status 0, so it is the result that makes the upload fail. The second
  // address has as many letters as the limit allows in total, and its prefix and ending take it
  // past that limit.
  const std::vector<Case> cases = {
      {"no address", nlohmann::json::object()},
      {"an address past its bound",
       {{"url", "http://127.0.0.1:1/" + std::string(TCReplyTextLimits::kUrlBytes, 'a') + ".png"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->reply("POST", kInfoPath, Reply::json({{"status", 0}, {"result", c.result}}));
    pickThrough("从手机相册选择", std::make_shared<platform::Image>(32, 32));
    // The record grows with each picker, starting with the cancelled one above, so the newest
    // entry is the one to look at.
    EXPECT_EQ(platform::ImagePickerController::shownConfigurations().back().sourceType,
              platform::ImagePickerSourceType::SavedPhotosAlbum);
    ASSERT_TRUE(waitFor([&] { return driver.alert() != nullptr; }));
    EXPECT_EQ(alertMessage(), "朗越服务器出了小问题，等等再试…");
    EXPECT_EQ(NSUserDefaultsTCUserDefaults().iconUrlText(), "http://127.0.0.1:1/old.png");
    // Closes the alert so that the next case can tap the avatar and wait for an alert of its own.
    ASSERT_TRUE(driver.choose(platform::localized("确定")));
  }
}

// The picker is a page a person can read and leave: its bar (the theme's, as the
// application gives every bar) names the source and its "取消" brings the profile back with
// nothing uploaded.
TEST_F(ProfileTest, ThePickersCancelBringsTheProfileBackWithNothingDone) {
  store().set("icon_url", platform::PlistValue(std::string("http://127.0.0.1:1/old.png")));
  // Brings the day theme back on whichever way the test ends, as two of the four cases switch the
  // shared theme.
  struct DayAgain {
    ~DayAgain() { TCThemeHelper::sharedGTThemeHelper().changeDayMode(); }
  } dayAgain;
  struct Case {
    bool night;
    const char* choice;
    const char* title;
  };
  // One profile serves all four cases. The theme changes underneath it, and the picker opened
  // afterwards is what has to follow.
  open();
  for (const Case& c : {Case{false, "拍照", "相机"}, Case{false, "从手机相册选择", "照片"},
                        Case{true, "拍照", "相机"}, Case{true, "从手机相册选择", "照片"}}) {
    SCOPED_TRACE(std::string(c.night ? "black-and-white theme, " : "day theme, ") + c.choice);
    if (c.night) {
      TCThemeHelper::sharedGTThemeHelper().changeNightMode();
    } else {
      TCThemeHelper::sharedGTThemeHelper().changeDayMode();
    }
    platform::CameraAuthorization::shared().setStatus(platform::CameraAuthorizationStatus::Authorized);
    ASSERT_TRUE(driver.tap(profile->avatorImgView()));
    ASSERT_TRUE(driver.choose(c.choice));
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return picker() != nullptr; }, duvtest::kHangDeadline));
    advance(0.5);
    window->layoutIfNeeded();
    // The search is by visible text and may find any kind of view; the cast gives null for one
    // that is not a label. Its superview then shows that the title sits in a bar and not somewhere
    // on the page.
    auto title = std::dynamic_pointer_cast<platform::Label>(driver.findByText(c.title));
    ASSERT_NE(title, nullptr) << driver.dump();
    EXPECT_EQ(title->superview()->kind(), "NavigationBar");
    // The title has to start below the status bar, or the two would overlap.
    EXPECT_GE(title->frameInWindow().minY(), platform::Screen::kStatusBarHeight);
    EXPECT_TRUE(duvtest::readsOnScreen(*window, *title));
    auto cancel = std::dynamic_pointer_cast<platform::Button>(driver.findByText("取消"));
    ASSERT_NE(cancel, nullptr) << driver.dump();
    EXPECT_TRUE(duvtest::readsOnScreen(*window, *cancel->titleLabel()));

    ASSERT_TRUE(driver.tap(cancel));
    advance(0.5);
    platform::MainLoop::shared().runFor(std::chrono::milliseconds(20));
    EXPECT_EQ(picker(), nullptr) << driver.dump();
    // Checks that the same profile is back on top and visible, beyond the picker merely being
    // gone.
    EXPECT_EQ(nav->topViewController(), profile);
    EXPECT_TRUE(profile->isVisible());
    EXPECT_TRUE(overlayTexts().empty()) << "a cancel uploads nothing";
    EXPECT_EQ(driver.alert(), nullptr);
  }
  // Counted after all four rounds, so a request sent late by an earlier cancel would be noticed
  // too.
  EXPECT_EQ(server->requestCount(), 0u);
  EXPECT_EQ(NSUserDefaultsTCUserDefaults().iconUrlText(), "http://127.0.0.1:1/old.png");
}

TEST_F(ProfileTest, RefusedCameraAccessOpensNoPickerForEitherSource) {
  open();
  for (const std::string source : {"拍照", "从手机相册选择"}) {
    SCOPED_TRACE(source);
    // Access is refused before the tap. The album choice meets the same refusal, because the
    // screen asks for the camera whichever source is chosen.
    platform::CameraAuthorization::shared().setStatus(platform::CameraAuthorizationStatus::Denied);
    ASSERT_TRUE(driver.tap(profile->avatorImgView()));
    ASSERT_TRUE(driver.choose(source));
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return driver.alert() != nullptr; }, duvtest::kHangDeadline));
    EXPECT_EQ(alertMessage(), "需要访问您的相机。\n请启用相机-设置/隐私/相机");
    EXPECT_EQ(alertButtons(), std::vector<std::string>{"知道了"});
    ASSERT_TRUE(driver.choose("知道了"));
    advance(0.5);
    EXPECT_EQ(picker(), nullptr);
  }
  // The record shows that no picker was presented even briefly, which looking at the current
  // controller alone could miss.
  EXPECT_TRUE(platform::ImagePickerController::shownConfigurations().empty());
  EXPECT_EQ(server->requestCount(), 0u);
}

TEST_F(ProfileTest, TheBarIsClearWithWhiteTitlesOnlyWhileTheProfileShows) {
  const auto& theme = TCThemeHelper::sharedGTThemeHelper();
  open();
  auto bar = nav->navigationBar();
  EXPECT_TRUE(bar->isTranslucent());
  EXPECT_EQ(bar->customBackgroundColor(), platform::Color::clear());
  EXPECT_FALSE(bar->showsShadowLine());
  EXPECT_EQ(bar->tintColor(), platform::Color::whiteColor());
  EXPECT_EQ(platform::NavigationBar::appearanceTitleTextAttributes().color, platform::Color::whiteColor());
  EXPECT_EQ(platform::NavigationBar::appearanceTitleTextAttributes().font, platform::Font::systemFontOfSize(19));
  EXPECT_EQ(platform::Application::shared().statusBarStyle(), 1);
  // The bar's bottom edge against the same window drawn without the bar: no hairline
  // and no colour of the bar's own change a pixel there.
  auto edgeChangedByTheBar = [&] {
    // The strip is the bar's lowest point: a bar ending at 64 gives 63 to 64, which is two rows of
    // pixels at scale 2. Its place is taken before the bar is hidden, and the bar is shown again
    // so that the later checks see it as it was.
    window->layoutIfNeeded();
    const platform::Rect frame = bar->frameInWindow();
    const platform::Rect edge(frame.minX(), frame.maxY() - 1, frame.width(), 1);
    const auto with = platform::render(*window, 2);
    bar->setHidden(true);
    const auto without = platform::render(*window, 2);
    bar->setHidden(false);
    return duvtest::countDiffering(with, without, edge, 2);
  };
  EXPECT_EQ(edgeChangedByTheBar(), 0);

  ASSERT_TRUE(driver.select(profile->tableViewMain(), 0, 3));
  advance(0.5);
  // The same measurement must find a difference under a standard bar, which shows that the zero
  // above comes from the clear bar and not from a blind comparison.
  EXPECT_GT(edgeChangedByTheBar(), 0) << "the change screens show the standard bar";
  EXPECT_FALSE(bar->isTranslucent());
  // No value here means that the bar has gone back to having no background of its own.
  EXPECT_FALSE(bar->customBackgroundColor().has_value());
  EXPECT_TRUE(bar->showsShadowLine());
  EXPECT_EQ(bar->tintColor(), theme.getNavigationBarTitleColor());
  EXPECT_EQ(platform::NavigationBar::appearanceTitleTextAttributes(), platform::NavigationBar::TitleTextAttributes{});
  EXPECT_EQ(platform::Application::shared().statusBarStyle(), theme.getStatusBarStyle());
}

TEST_F(ProfileTest, AnUploadReplyAfterTheScreenIsGoneStillStoresTheAddress) {
  auto s = open();
  // Starts the upload directly, without sheet or picker, so the screen can be dropped while the
  // request is still under way.
  s->uploadImage(std::make_shared<platform::Image>(16, 16));
  nav->popViewController(false);
  // The navigation stack, the local variable and the fixture each held the profile. All three let
  // go of it here, before the wait for the stored address.
  s.reset();
  profile.reset();
  advance(0.5);
  // Any address that is not empty ends the wait; the prefix check after it tells whether it is the
  // one from the upload's reply.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return !NSUserDefaultsTCUserDefaults().iconUrlText().empty(); },
                                                    duvtest::kHangDeadline));
  EXPECT_TRUE(NSUserDefaultsTCUserDefaults().iconUrlText().starts_with(server->baseUrl() + "/avatar/" +
                                                                      std::to_string(account.userId) + "?v="));
}

TEST_F(ProfileTest, TheEntrysRegistrationMakesTheProfileForTheShell) {
  // What the entry does at start-up; the home screen and the side menu open it by name.
  TCScreenRegistry::registerScreen("TCUserProfileViewController",
                                   [] { return std::make_shared<TCUserProfileViewController>(); });
  auto made = TCScreenRegistry::makeScreen("TCUserProfileViewController");
  ASSERT_NE(made, nullptr);
  // The registry hands back a general screen, so a cast checks the real type. Keeping it in
  // profile lets row read it and TearDown release it.
  profile = std::dynamic_pointer_cast<TCUserProfileViewController>(made);
  ASSERT_NE(profile, nullptr);
  // Pushed directly because open would make a profile of its own and pass over the registered one.
  pushFromProfile(profile);
  EXPECT_EQ(row(0)->labelValue()->text(), account.selfName);
}

}  // namespace
}  // namespace accounttest
