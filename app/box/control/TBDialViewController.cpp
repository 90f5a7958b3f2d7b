/*
 * Runs a twelve-key dial pad around one text field, whose shown text is the pad's record of the
 * number. selectNum and onSelectNum write it through getFormatCallString, and getCallNum strips
 * the separators again before a number is extended, measured or dialled. dialTelephoneNum checks
 * the number, puts up the waiting overlay and hands the number to the delegate. initViews creates
 * the views without frames; displayContraint places them on each appearance. The overlay is
 * separate from the pad's view, so closing goes through removeSelfView, which takes down both.
 */
#include "app/box/control/TBDialViewController.h"

#include <algorithm>

#include "app/baselib/UIColorAddition.h"
#include "app/infra/TCLog.h"
#include "app/infra/Tool.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/TCViewUtil.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "app/uikit/UIImageTcextension.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/application.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

using platform::ControlState::Highlighted;
using platform::ControlState::Normal;
using platform::Rect;

namespace {

constexpr int kKeyCount = 12;

std::shared_ptr<const platform::Image> pointImage(const platform::Color& color) {
  return std::make_shared<const platform::Image>(UIImageCommon::imageWithColor(color));
}

}  // namespace

std::string TBDialViewController::getBtnTextByNum(int tag) {
  switch (tag) {
    case 10: return "*";
    case 11: return "0";
    case 12: return "#";
    default: return tag >= 1 && tag <= 9 ? std::to_string(tag) : std::string();
  }
}

// The button's handler holds a weak pointer: a strong one would form a cycle from screen to button
// to handler and back, and the screen would not be freed. A sender of another class arrives at the
// action as null, which the three actions test.
std::shared_ptr<UIButtonEnlargeEdge> TBDialViewController::makeButton(
    void (TBDialViewController::*action)(const UIButtonEnlargeEdge*)) {
  auto button = UIButtonEnlargeEdge::buttonWithType();
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  button->addTargetActionForControlEvents(
      [weak, action](platform::Control& sender) {
        if (auto self = std::dynamic_pointer_cast<TBDialViewController>(weak.lock())) {
          ((*self).*action)(dynamic_cast<const UIButtonEnlargeEdge*>(&sender));
        }
      },
      platform::ControlEvent::TouchUpInside);
  return button;
}

// Keys are created on first request, tag 1 in keys_[0] and tag 12 in keys_[11]. A new key has its
// touch action but no title, colours or parent until displayView adds them.
std::shared_ptr<UIButtonEnlargeEdge> TBDialViewController::getBtnByNum(int tag) {
  if (tag < 1 || tag > kKeyCount) return nullptr;
  auto& key = keys_[tag - 1];
  if (!key) key = makeButton(&TBDialViewController::selectNum);
  return key;
}

void TBDialViewController::initViews() {
  TBCommonViewController::initViews();
  setTitle(platform::localized("InTelephoneNum"));
  setBackButton();
  displayView();
}

void TBDialViewController::displayView() {
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  auto root = view();
  root->setBackgroundColor(platform::Color::whiteColor());

  btnDial_ = makeButton(&TBDialViewController::dialTelephoneNum);
  btnDial_->layer().borderWidth = 1;
  btnDial_->layer().cornerRadius = static_cast<int>(platform::Screen::mainBounds().height()) < 569 ? 18 : 22;
  btnDial_->layer().borderColor = theme.getTvBoxTextDeepYellowColor();
  btnDial_->setClipsToBounds(true);
  btnDial_->setBackgroundColor(theme.getTvBoxTextDeepYellowColor());
  btnDial_->setImageForState(TCResourceImage::tvboxImageNamed("dial"), Normal);
  btnDial_->setAccessibilityIdentifier("btnDial");
  root->addSubview(btnDial_);

  btnClear_ = makeButton(&TBDialViewController::clearCallNum);
  btnClear_->setBackgroundColor(platform::Color::clear());
  btnClear_->setImageForState(TCResourceImage::tvboxImageNamed("clear"), Normal);
  btnClear_->setAccessibilityIdentifier("btnClear");
  root->addSubview(btnClear_);

  autoCompleteField_ = TBDialAutoCompleteTextField::initWithFrame(Rect());
  autoCompleteField_->setDelegate(std::dynamic_pointer_cast<TBDialViewController>(shared_from_this()));
  root->addSubview(autoCompleteField_);

  aGrayDailBgImageV_ = std::make_shared<platform::ImageView>();
  aGrayDailBgImageV_->setBackgroundColor(UIColorAddition::colorWithHexString("929599"));
  root->addSubview(aGrayDailBgImageV_);
  aGrayBottomBgImageV_ = std::make_shared<platform::ImageView>();
  aGrayBottomBgImageV_->setBackgroundColor(UIColorAddition::colorWithHexString("f7f7f7"));
  root->addSubview(aGrayBottomBgImageV_);

  const auto keyFace = pointImage(UIColorAddition::colorWithHexString("f7f7f7"));
  const auto keyPressed = pointImage(platform::Color::gray());
  for (int tag = 1; tag <= kKeyCount; ++tag) {
    auto key = getBtnByNum(tag);
    key->setBackgroundColor(platform::Color::clear());
    key->setTag(tag);
    key->setTitleForState(getBtnTextByNum(tag), Normal);
    key->setTitleColorForState(UIColorAddition::colorWithHexString("474747"), Normal);
    key->titleLabel()->setFont(platform::Font::systemFontOfSize(35));
    key->setBackgroundImageForState(keyFace, Normal);
    key->setBackgroundImageForState(keyPressed, Highlighted);
    root->addSubview(key);
  }
}

void TBDialViewController::viewWillAppear(bool animated) {
  TBCommonViewController::viewWillAppear(animated);
  // The bar is shown before displayContraint runs, because that method reads the bar's hidden
  // state to work out the height left for the pad.
  platform::Application::shared().setStatusBarHidden(false, platform::Application::StatusBarAnimation::Fade);
  const Rect screen = platform::Screen::mainBounds();
  rcTip_ = Rect(0, 0, screen.width(), screen.height() * 80 / 1334);
  rcWaitTip_ = rcTip_;
  displayContraint();
}

void TBDialViewController::viewWillDisappear(bool animated) {
  TBCommonViewController::viewWillDisappear(animated);
  platform::Application::shared().setStatusBarHidden(true, platform::Application::StatusBarAnimation::Fade);
}

// Positions are shares of a 750 by 1334 layout, worked out upwards from B, the height left below
// the bars. On a 375 by 667 screen with 64 points of bars, B is 603, the bottom strip 64, a key
// row 54 and a gap 1; the key block is 4 * 54 + 5 * 1 = 221 high and starts at KT = 603 - 64 - 221
// = 318.
void TBDialViewController::displayContraint() {
  const Rect screen = platform::Screen::mainBounds();
  const double W = screen.width(), H = screen.height();
  const double Vw = view()->bounds().width();
  const double statusBar = platform::Application::shared().isStatusBarHidden() ? 0 : platform::Screen::kStatusBarHeight;
  auto* nav = navigationController();
  const double Tb = statusBar + (nav ? nav->navigationBar()->frame().height() : 0);
  const double B = H - Tb;

  const double kH = H * 108 / 1334, g = H * 2 / 1334, bH = H * 128 / 1334;
  const double blH = 4 * kH + 5 * g, kW = (W - W * 4 / 750) / 3;
  const double KT = B - bH - blH;
  // The side margin is scaled by the width twice: 76 at a width of 750, but 38 * 0.5 = 19 at 375.
  const double m = (W * 76 / 750) * W / 750;

  aGrayDailBgImageV_->setFrame(Rect(0, KT, W, blH));
  aGrayBottomBgImageV_->setFrame(Rect(0, B - bH, W, bH));
  for (int tag = 1; tag <= kKeyCount; ++tag) {
    // Tag 5 gives i = 4, column 1, row 1, so with the numbers above its top is 318 + 54 + 2 = 374.
    const int i = tag - 1, c = i % 3, r = i / 3;
    getBtnByNum(tag)->setFrame(Rect(c * (kW + g), KT + r * kH + (r + 1) * g, kW, kH));
  }
  btnDial_->setFrame(Rect(Vw / 2 - W * 120 / 750, B - H * 106.5 / 1334, W * 240 / 750, H * 85 / 1334));
  btnClear_->setFrame(Rect(Vw - W * 105 / 750 - W * 52 / 750, B - H * 83 / 1334, W * 52 / 750, H * 38 / 1334));
  autoCompleteField_->setFrame(Rect(m, H * 95 / 1334, W - 2 * m, KT - H * 95 / 1334 - Tb));
  // The bar was added after them.
  view()->bringSubviewToFront(btnDial_.get());
  view()->bringSubviewToFront(btnClear_.get());
}

std::string TBDialViewController::getCallNum(const std::string& text) {
  std::string number = text;
  std::erase_if(number, [](char c) { return c == ' ' || c == '-'; });
  return number;
}

// substr throws when it starts past the end, so a result of 2 relies on at least 7 characters and
// a result of 1 on at least 3. With 2, 12345678901 becomes 123 4567 8901.
std::string TBDialViewController::getFormatCallString(const std::string& number) {
  switch (Tool::isMobileNumber(number)) {
    case 2: return number.substr(0, 3) + " " + number.substr(3, 4) + " " + number.substr(7);
    case 1: return number.substr(0, 3) + "-" + number.substr(3);
    default: return number;
  }
}

// Expects the separators already stripped, since a blank fails the character test. The leading 1
// then decides: 123 is refused for its length, because such a number must have 11 characters and
// pass isPureInt, while 023 or *12# may be dialled.
std::optional<std::string> TBDialViewController::isValidNum(const std::string& number) {
  if (number.empty()) return platform::localized("pleaseInputCallNum");
  // Only a damaged history can bring anything else; the box would be told to dial it.
  const bool dialable = std::all_of(number.begin(), number.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '*' || c == '#';
  });
  if (!dialable) return platform::localized("phoneNumIsUnLegal");
  if (number.front() != '1') return std::nullopt;
  if (number.size() != 11) return platform::localized("invilidNumber");
  if (Tool::isPureInt(number)) return std::nullopt;
  return platform::localized("phoneNumIsUnLegal");
}

void TBDialViewController::selectNum(const UIButtonEnlargeEdge* button) {
  if (!button) {
    TC_FLOG << "TBDialViewController::selectNum btn is nil";
    return;
  }
  const std::string text = getBtnTextByNum(button->tag());
  if (text.empty()) {
    if (button->tag() >= 1 && button->tag() <= kKeyCount) TC_FLOG << "TBDialViewController::selectNum is nil";
    return;
  }
  // The separators are stripped before the new character is added and placed anew afterwards, so
  // they move as the number grows. The limit counts the bare number: a press that would make 33
  // characters changes nothing.
  const std::string number = getCallNum(autoCompleteField_->getTextField() + text);
  if (number.size() > kMaxCallNumLength) return;
  autoCompleteField_->setTextField(getFormatCallString(number));
}

void TBDialViewController::clearCallNum(const UIButtonEnlargeEdge* button) {
  if (!button) {
    TC_FLOG << "TBDialViewController::clearCallNum btn is nil";
    return;
  }
  std::string text = autoCompleteField_->getTextField();
  if (text.empty()) return;
  // One character of the shown text goes, which may be a separator, and the rest is not formatted
  // again until the next key. The empty test above keeps the unsigned subtraction from wrapping.
  text.resize(text.size() - platform::lastCharacterLength(text));
  autoCompleteField_->setTextField(text);
}

void TBDialViewController::dialTelephoneNum(const UIButtonEnlargeEdge* button) {
  if (!button) {
    TC_FLOG << "TBDialViewController::dialTelephoneNum btn is nil";
    return;
  }
  const std::string number = getCallNum(autoCompleteField_->getTextField());
  if (auto error = isValidNum(number)) {
    showTipMessage(*error);
    return;
  }
  // The overlay goes up before the delegate is called: a delegate that cannot pass the number on
  // takes it down again within that call, and in the reverse order it would stay up.
  loadLoginVoiceWaitingView(LoginVoiceWaiting::kTelVoice);
  if (auto delegate = delegate_.lock()) delegate->onChoosePSTNVoiceWithNum(number);
}

// A touched number replaces the whole text. One longer than 32 bare characters leaves the field as
// it was.
void TBDialViewController::onSelectNum(const std::string& number) {
  const std::string shown = getFormatCallString(number);
  if (getCallNum(shown).size() > kMaxCallNumLength) return;
  autoCompleteField_->setTextField(shown);
}

void TBDialViewController::loadData() {
  if (autoCompleteField_) autoCompleteField_->loadData();
}

void TBDialViewController::loadLoginVoiceWaitingView(std::int32_t type) {
  if (!loginVoiceWaiting_) {
    loginVoiceWaiting_ = std::make_shared<LoginVoiceWaiting>();
    loginVoiceWaiting_->loadViewWithDelegate(std::dynamic_pointer_cast<TBDialViewController>(shared_from_this()));
  }
  loginVoiceWaiting_->showOnKeyWindow(type);
}

void TBDialViewController::unloadLoginVoiceWaitingView() {
  if (loginVoiceWaiting_) loginVoiceWaiting_->RemoveView();
}

void TBDialViewController::onHangUp() {
  if (auto delegate = delegate_.lock()) delegate->onHangUp();
}

void TBDialViewController::dismissSelf() {
  TBCommonViewController::dismissSelf();
  removeSelfView();
}

// The overlay lies on the key window, so dismissing this screen alone would leave it there.
void TBDialViewController::removeSelfView() {
  unloadLoginVoiceWaitingView();
  TCViewUtil::dismissViewWithSubType(shared_from_this(), TCTransitionSubtype::FromRight);
}

bool TBDialViewController::isVisible() { return isViewLoaded() && view()->window(); }

// The passed frame is ignored in favour of the strips set in viewWillAppear. With no overlay up
// and the pad in no window, the tip is dropped.
void TBDialViewController::onShowTipDelayToast(const Rect&) {
  if (loginVoiceWaiting_ && loginVoiceWaiting_->isDisplayedInScreen()) {
    TC_FLOG << "dailWaitToastMsg:" << className();
    loginVoiceWaiting_->beginTipDelayToast(rcWaitTip_);
  } else if (isVisible()) {
    TC_FLOG << "dailToastMsg:" << className();
    beginTipDelayToast(rcTip_);
  }
}

void TBDialViewController::onExitShowTipDelayToast() {
  if (loginVoiceWaiting_) loginVoiceWaiting_->exitTipDelayToast();
  exitTipDelayToast();
}
