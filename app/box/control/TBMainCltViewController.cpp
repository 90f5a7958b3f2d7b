/*
 * Runs the remote control for the box: camera turning and zoom, loudspeaker volume, microphone and
 * the choice of the audio way. Camera and audio touches are checked against isMainCltViewEnable,
 * then go as commands to TBMainCltService, and the service's notifications redraw the controls.
 * Volume and zoom are also kept in TCTVBoxCache and CCameraCtrlCmdWrapper, which live outside the
 * screen. refreshChooseVoiceLabelView picks the audio controls to show from the service's state.
 * initViews has to build the controls before the refresh methods run, and quitTVBoxMainView undoes
 * observer, overlays and shared state before leaving.
 */
#include "app/box/control/TBMainCltViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "app/box/control/HistoryInfoClt.h"
#include "app/box/control/SidebarController.h"
#include "app/box/control/TBApplicationState.h"
#include "app/box/control/TBUIView.h"
#include "app/baselib/NSUserDefaultsAddition.h"
#include "app/box/services/CCameraCtrlCmdWrapper.h"
#include "app/box/services/TBScannerService.h"
#include "app/box/services/TCTVBoxCache.h"
#include "app/infra/TCLog.h"
#include "app/infra/Tool.h"
#include "app/uikit/AlertController.h"
#include "app/uikit/LDButton.h"
#include "app/uikit/TCAlertView.h"
#include "app/uikit/TCNavigation.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/TCViewUtil.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/foundation/bundle.h"
#include "platform/runloop/main_loop.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/ui/bubble_slider.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

using platform::ControlState::Highlighted;
using platform::ControlState::Normal;
using platform::Rect;

namespace {

bool isShortScreen() { return static_cast<int>(platform::Screen::mainBounds().height()) < 569; }

std::shared_ptr<platform::Label> makeLabel(const std::string& text, double fontSize, platform::Color color) {
  auto label = std::make_shared<platform::Label>();
  label->setText(text);
  label->setFont(platform::Font::systemFontOfSize(fontSize));
  label->setTextAlignment(platform::TextAlignment::Center);
  label->setTextColor(color);
  return label;
}

// A frame of `size` centred horizontally on `midX` with its top at `top`.
Rect centredBelow(double midX, double top, double width, double height) {
  return Rect(midX - width / 2, top, width, height);
}

// The reason why the box left, as the text shown; empty for the reasons that carry none.
std::string leaveReasonText(std::int64_t reason) {
  switch (reason) {
    case 4000: return platform::localized("leftConfHostEndMeeting");
    case 4001: return platform::localized("leftConfHostKickout");
    case 4002: return platform::localized("leftConfServerStopped");
    case 4003: return platform::localized("leftConfNetWorkDisconnect");
    default: return {};
  }
}

}  // namespace

// The delayed callbacks hold weak pointers and would find nothing, but the repeating zoom timer
// would go on ticking, so pending timers are cancelled by handle. A handle of 0 means nothing is
// pending.
TBMainCltViewController::~TBMainCltViewController() {
  stopObservingActivation();
  if (firstTip_) platform::ui_clock::cancel(firstTip_);
  if (longPressTimer_) platform::MainLoop::shared().cancel(longPressTimer_);
  if (dialClose_) platform::ui_clock::cancel(dialClose_);
}

std::weak_ptr<TBMainCltViewController> TBMainCltViewController::weakSelf() {
  return std::dynamic_pointer_cast<TBMainCltViewController>(shared_from_this());
}

std::shared_ptr<platform::View> TBMainCltViewController::toastParent() { return view(); }

// The order matters: displayView places the rocker below meettingListLabel_, which meettingLists
// creates, and initData writes to the slider and ratio label that displayView creates. The audio
// chooser comes last because it refreshes the buttons and the bottom bar.
void TBMainCltViewController::initViews() {
  TBBaseViewController::initViews();
  platform::Application::shared().setIdleTimerDisabled(true);
  TBMainCltService::sharedInstance()->addDelegateToRemoteCltService();
  TC_FLOG << "mainClt delegate is start";
  setTitle(platform::localized("BrivaneControler"));
  isLoadChooseVoiceView_ = false;
  reconnectAlertView_.reset();
  const Rect screen = platform::Screen::mainBounds();
  rcTip_ = Rect(0, 0, screen.width(), screen.height() * 60 / 1334);
  quitMeettings();
  meettingLists();
  displayView();
  initData();
  displayAudioChooseView();
  refreshChooseVoiceLabelView();
}

void TBMainCltViewController::initService() {
  TBBaseViewController::initService();
  TBMainCltService::sharedInstance()->setDelegate(weakSelf());
  // Removing an earlier observer first keeps a second call from leaving two, which would check for
  // a stored reconnect message twice per activation.
  stopObservingActivation();
  std::weak_ptr<TBMainCltViewController> weak = weakSelf();
  activeObserver_ = platform::Application::shared().addObserver(platform::app_notification::kDidBecomeActive,
                                                                [weak](const std::string&) {
                                                                  if (auto self = weak.lock()) self->didBecomeActive();
                                                                });
}

void TBMainCltViewController::stopObservingActivation() {
  if (!activeObserver_) return;
  platform::Application::shared().removeObserver(activeObserver_);
  activeObserver_ = 0;
}

// The control belongs to this screen, so its handler keeps a weak pointer; a strong one would
// close an ownership cycle. After the screen is gone a touch does nothing.
void TBMainCltViewController::addAction(platform::Control& control, unsigned events,
                                             void (TBMainCltViewController::*action)()) {
  std::weak_ptr<TBMainCltViewController> weak = weakSelf();
  control.addTargetActionForControlEvents(
      [weak, action](platform::Control&) {
        if (auto self = weak.lock()) ((*self).*action)();
      },
      events);
}

// A refusal also shows a tip to the user. Code that wants the state without the tip, such as
// rockerTouchUp, asks isMainCltViewEnable instead.
bool TBMainCltViewController::passesGate() {
  if (isMainCltViewEnable()) return true;
  showTipMessage(platform::localized("disconnectConference"));
  return false;
}

void TBMainCltViewController::quitMeettings() {
  const Rect screen = platform::Screen::mainBounds();
  const double W = screen.width(), H = screen.height();
  const double width = W * 154 / 1080, height = H * 153 / 1921;
  quitMeettingButton_ = UIButtonEnlargeEdge::buttonWithType();
  quitMeettingButton_->setBackgroundImageForState(TCResourceImage::tvboxImageNamed("exit"), Normal);
  quitMeettingButton_->setFrame(Rect(W - W * 20 / 1080 - width, H * 30 / 1334, width, height));
  quitMeettingButton_->setAccessibilityIdentifier("quitMeettingButton");
  // Not gated: the user can always leave.
  addAction(*quitMeettingButton_, platform::ControlEvent::TouchUpInside, &TBMainCltViewController::quitMeettingAction);
  view()->addSubview(quitMeettingButton_);
  quitMeettingLabel_ = makeLabel(platform::localized("ButtonExit"), 13,
                                 TCThemeHelper::sharedGTThemeHelper().getTvBoxBtnOrangeColor());
  const Rect button = quitMeettingButton_->frame();
  quitMeettingLabel_->setFrame(centredBelow(button.midX(), button.maxY(), W * 154 / 1080, H * 30 / 1921));
  view()->addSubview(quitMeettingLabel_);
}

void TBMainCltViewController::meettingLists() {
  const Rect screen = platform::Screen::mainBounds();
  const double W = screen.width(), H = screen.height();
  meettingListButton_ = UIButtonEnlargeEdge::buttonWithType();
  meettingListButton_->setBackgroundImageForState(TCResourceImage::tvboxImageNamed("meettingList"), Normal);
  meettingListButton_->setFrame(Rect(W * 20 / 1080, H * 30 / 1334, W * 154 / 1080, H * 153 / 1921));
  meettingListButton_->setAccessibilityIdentifier("meettingListButton");
  addAction(*meettingListButton_, platform::ControlEvent::TouchUpInside,
                 &TBMainCltViewController::showAttendeeListAction);
  view()->addSubview(meettingListButton_);
  meettingListLabel_ = makeLabel(platform::localized("mettingAttendList"), 13, platform::Color::gray());
  const Rect button = meettingListButton_->frame();
  meettingListLabel_->setFrame(centredBelow(button.midX(), button.maxY(), W * 200 / 1080, H * 30 / 1921));
  view()->addSubview(meettingListLabel_);
}

void TBMainCltViewController::displayView() {
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  const Rect screen = platform::Screen::mainBounds();
  const double W = screen.width(), H = screen.height();
  auto root = view();
  root->setBackgroundColor(theme.getTVboxBgColor());

  remoteControl_ = makeLabel(platform::localized("BrivaneControl"), 18, theme.getTevomarBlackColor());
  remoteControl_->setFrame(Rect(W * 220 / 690, H * 30 / 1334, W * 250 / 690, H * 35 / 736));
  root->addSubview(remoteControl_);

  // The camera area lies beneath every other view of the screen.
  shotView_ = std::make_shared<platform::View>(Rect(0, H * 160 / 1334, W, H * 1160 / 1334));
  shotView_->setBackgroundColor(platform::Color::clear());
  root->insertSubviewAtIndex(shotView_, 0);
  const double shotTop = shotView_->frame().origin.y;
  const double midX = W / 2;

  const double rockerSide = Tool::rockerWidth();
  // meettingListLabel_ lies in the root view and the rocker in shotView_, so shotTop is subtracted
  // to change coordinates. The gap is scaled by the height twice: at 667 it is 30 * 0.5 = 15
  // points.
  const double rockerTop = meettingListLabel_->frame().maxY() + (H * 60 / 1334) * (H / 1334) - shotTop;
  rocker_ = std::make_shared<Rocker>(centredBelow(midX, rockerTop, rockerSide, rockerSide));
  rocker_->setBackgroundColor(platform::Color::clear());
  rocker_->setDelegate(weakSelf());
  shotView_->addSubview(rocker_);

  auto scale = std::make_shared<platform::ImageView>(TCResourceImage::tvboxImageNamed("multipleCount"));
  scale->setFrame(centredBelow(midX, rocker_->frame().maxY() + H * 28 / 1334, 70, 30));
  shotView_->addSubview(scale);
  const platform::Size focusSize = Tool::currentFocusSize();
  auto indicator = std::make_shared<platform::ImageView>(TCResourceImage::tvboxImageNamed("multiple"));
  indicator->setFrame(centredBelow(midX, scale->frame().origin.y + H * 4 / 1334, focusSize.width, focusSize.height));
  shotView_->addSubview(indicator);

  ratiolbl_ = makeLabel("", Tool::ratioFontSize(), platform::Color::whiteColor());
  ratiolbl_->setMinimumScaleFactor(0.5);
  const Rect scaleFrame = scale->frame();
  ratiolbl_->setFrame(Rect(scaleFrame.origin.x, scaleFrame.origin.y + Tool::ratioTopMargin(), scaleFrame.width(),
                           H * 20 / 1921));
  shotView_->addSubview(ratiolbl_);

  const double focusTop = indicator->frame().maxY() + H * 28 / 1334;
  const double focusWidth = Tool::focusWidth(), focusHeight = Tool::focusHeight();
  using Action = void (TBMainCltViewController::*)();
  auto zoomButton = [&](const char* image, const char* pressed, double x, const char* id, Action down, Action up) {
    auto button = UIButtonEnlargeEdge::buttonWithType();
    button->setImageForState(TCResourceImage::tvboxImageNamed(image), Normal);
    button->setImageForState(TCResourceImage::tvboxImageNamed(pressed), Highlighted);
    button->imageView()->setContentMode(platform::ContentMode::ScaleAspectFit);
    button->setFrame(Rect(x, focusTop, focusWidth, focusHeight));
    button->setAccessibilityIdentifier(id);
    addAction(*button, platform::ControlEvent::TouchDown, down);
    // A finger that slid off the button must still end the repeat.
    addAction(*button, platform::ControlEvent::TouchUpInside | platform::ControlEvent::TouchUpOutside, up);
    shotView_->addSubview(button);
    return button;
  };
  minusFocusBtn_ = zoomButton("minus_foucs", "minus_foucs_press", midX - focusWidth, "minusFocusBtn",
                              &TBMainCltViewController::minusFocusTouchDown,
                              &TBMainCltViewController::minusFocusTouchUp);
  addFocusBtn_ = zoomButton("add_foucs", "add_foucs_press", midX, "addFocusBtn",
                            &TBMainCltViewController::addFocusTouchDown, &TBMainCltViewController::addFocusTouchUp);

  focusCaption_ = makeLabel(platform::localized("LensFocus"), Tool::ratioFontSize(), platform::Color::gray());
  focusCaption_->setMinimumScaleFactor(0.5);
  focusCaption_->setFrame(Rect(minusFocusBtn_->frame().origin.x, addFocusBtn_->frame().maxY() + H * 16 / 1334,
                               addFocusBtn_->frame().maxX() - minusFocusBtn_->frame().origin.x, 30));
  shotView_->insertSubviewAtIndex(focusCaption_, 0);

  // The audio-way buttons lie in the screen's view, below the zoom caption.
  const double voiceTop = shotTop + focusCaption_->frame().maxY() + H * 16 / 1334;
  // The three audio buttons get the same frame, so two visible at once would cover each other;
  // refreshChooseVoiceLabelView sets which one shows.
  auto voiceButton = [&](const char* id, void (TBMainCltViewController::*action)()) {
    auto button = UIButtonEnlargeEdge::buttonWithType();
    button->setFrame(centredBelow(midX, voiceTop, W * 284 / 750, H * 70 / 1334));
    button->layer().cornerRadius = cornerRadius();
    button->setClipsToBounds(true);
    button->titleLabel()->setFont(platform::Font::systemFontOfSize(getVoiceManagerFont()));
    button->setAccessibilityIdentifier(id);
    addAction(*button, platform::ControlEvent::TouchUpInside, action);
    root->addSubview(button);
    return button;
  };
  const platform::Color yellow = theme.getTvBoxTextDeepYellowColor();
  voiceChooseBtn_ = voiceButton("voiceChooseBtn", &TBMainCltViewController::StartVoiceAction);
  voiceChooseBtn_->setBackgroundColor(yellow);
  voiceChooseBtn_->setTitleColorForState(platform::Color::whiteColor(), Normal);
  voiceChooseBtn_->setTitleForState(platform::localized("ChooseVoiceWay"), Normal);
  changeTelBtn_ = voiceButton("changeTelBtn", &TBMainCltViewController::ChangeTelAction);
  changeTelBtn_->setBackgroundColor(yellow);
  changeTelBtn_->setTitleColorForState(platform::Color::whiteColor(), Normal);
  changeTelBtn_->setTitleForState(platform::localized("ChangeToTel"), Normal);
  changeTelBtn_->setImageForState(TCResourceImage::tvboxImageNamed("changeTel"), Normal);
  changeTelBtn_->setImageEdgeInsets({H * 10 / 1334, W * 10 / 750, H * 10 / 1334, 0});
  changeTelBtn_->setTitleEdgeInsets({H * 10 / 1334, H * 40 / 1334, W * 10 / 750, W * 10 / 750});
  muteSelfBtn_ = voiceButton("muteSelfBtn", &TBMainCltViewController::MuteSelfAction);
  muteSelfBtn_->setBackgroundColor(platform::Color::clear());
  muteSelfBtn_->layer().borderWidth = 2;
  // One of the three shows at a time; the audio way decides which.
  changeTelBtn_->setHidden(true);
  muteSelfBtn_->setHidden(true);

  // The bar's parts scale with the bar and again with the screen. On a 375 by 667 screen the bar
  // is about 69.4 high and the factor for both button sides is 0.8, which gives buttons of about
  // 55.6 by 55.6, 6.9 points from the bar's top and bottom.
  const double barHeight = H * 200 / 1921;
  cloudBottomView_ = std::make_shared<platform::View>(Rect(0, H - barHeight, W, barHeight));
  cloudBottomView_->setBackgroundColor(platform::Color::clear());
  cloudBottomView_->setHidden(true);
  root->addSubview(cloudBottomView_);
  const double buttonHeight = barHeight * (H * 1.6 / 1334), buttonWidth = barHeight * (W * 1.6 / 750);
  const double dividerHeight = barHeight * (H * 1.4 / 1334), dividerWidth = barHeight * (W * 0.03 / 750);
  const double sliderHeight = barHeight * (H / 1334);
  auto middle = [&](double x, double width, double height) {
    return Rect(x, (barHeight - height) / 2, width, height);
  };
  const Rect micFrame = middle(W * 10 / 750, buttonWidth, buttonHeight);
  const Rect dividerFrame = middle(micFrame.maxX() + W * 4 / 750, dividerWidth, dividerHeight);
  const Rect speakerFrame = middle(dividerFrame.maxX() + W * 10 / 750, buttonWidth, buttonHeight);
  // Each part starts from the right edge of the one before, so a wider button shortens the slider.
  // At 375 by 667 the slider starts at about 134.6 and, with a right margin of 20, is about 220.4
  // wide.
  const double sliderX = speakerFrame.maxX() + W * 30 / 1080;

  auto divider = std::make_shared<platform::View>(dividerFrame);
  divider->setBackgroundColor(theme.getTevomarBackgroundColor());
  cloudBottomView_->addSubview(divider);
  auto line = std::make_shared<platform::ImageView>(TCResourceImage::tvboxImageNamed("separatorLine"));
  line->setFrame(Rect(0, 0, W, 1));
  cloudBottomView_->addSubview(line);
  slider_ = std::make_shared<platform::BubbleSlider>(middle(sliderX, W - W * 40 / 750 - sliderX, sliderHeight));
  setUpSlider();
  cloudBottomView_->addSubview(slider_);
  recordingView_ = std::make_shared<LDButton>();
  recordingView_->setFrame(micFrame);
  recordingView_->setAccessibilityIdentifier("recordingView");
  recordingView_->setBackgroundColor(platform::Color::clear());
  recordingView_->imageView()->setContentMode(platform::ContentMode::ScaleAspectFit);
  addAction(*recordingView_, platform::ControlEvent::TouchUpInside, &TBMainCltViewController::recordingViewPress);
  cloudBottomView_->addSubview(recordingView_);
  volumeSmallImageView_ = std::make_shared<LDButton>();
  volumeSmallImageView_->setFrame(speakerFrame);
  volumeSmallImageView_->setBackgroundColor(platform::Color::clear());
  volumeSmallImageView_->setImageForState(TCResourceImage::tvboxImageNamed("volume_small"), Normal);
  volumeSmallImageView_->setAccessibilityIdentifier("volumeSmallImageView");
  addAction(*volumeSmallImageView_, platform::ControlEvent::TouchUpInside,
            &TBMainCltViewController::muteActionPress);
  cloudBottomView_->addSubview(volumeSmallImageView_);
}

void TBMainCltViewController::initData() {
  showSoundLevel();
  refreshRatio();
}

// The range 0 to 10 is the one getVolume and volumeChange work in, and sliderTapped relies on the
// minimum being 0. A continuous slider reports during a drag, so volumeChange filters out
// movements within a step.
void TBMainCltViewController::setUpSlider() {
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  slider_->setAccessibilityIdentifier("slider");
  slider_->setBackgroundColor(platform::Color::clear());
  slider_->setMinimumValue(0);
  slider_->setMaximumValue(10);
  slider_->setContinuous(true);
  slider_->setMinimumTrackTintColor(theme.getTvBoxSliderMinColor());
  slider_->setMaximumTrackTintColor(platform::Color::gray());
  const platform::Image::Caps caps{0, 14, 0, 14};
  // The end caps of 14 keep their width while the middle of the track stretches. A missing image
  // gives null instead of being dereferenced.
  auto track = [&](const char* name) -> std::shared_ptr<const platform::Image> {
    auto image = TCResourceImage::tvboxImageNamed(name);
    if (!image) return nullptr;
    return std::make_shared<const platform::Image>(image->resizableImageWithCapInsets(caps));
  };
  slider_->setMinimumTrackImage(track("volume_min"));
  slider_->setMaximumTrackImage(track("volume_max"));
  slider_->setPopUpViewColor(theme.getTvBoxSliderPopUpColor());
  slider_->setTextColor(platform::Color::whiteColor());
  slider_->setPopUpViewCornerRadius(6);
  std::weak_ptr<TBMainCltViewController> weak = weakSelf();
  // The slider belongs to this screen, so its closures hold the screen weakly; once it is gone the
  // bubble gets an empty text.
  slider_->setTextSource([weak](platform::BubbleSlider&, float value) {
    auto self = weak.lock();
    return self ? self->volumeText(value) : std::string();
  });
  addAction(*slider_, platform::ControlEvent::ValueChanged, &TBMainCltViewController::sliderChange);
  slider_->setTapAction([weak](platform::BubbleSlider&, platform::Point where) {
    if (auto self = weak.lock()) self->sliderTapped(where);
  });
}

// Rounds up, except that values between 9 and 10 fall to 9, so that 10 needs the very end of the
// track: 0.2 gives 1, 3.1 gives 4, 9.5 gives 9, and 0 and 10 stay as they are.
float TBMainCltViewController::getVolume(float value) {
  if (value > 0 && value < 1) return 1;
  if (value > 9 && value < 10) return 9;
  return std::ceil(value);
}

std::string TBMainCltViewController::volumeText(float value) const {
  char number[32];
  std::snprintf(number, sizeof number, "%0.f", static_cast<double>(getVolume(value)));
  const std::string text = std::string(number) + "     ";
  TC_FLOG << " format:" << text;
  return text;
}

void TBMainCltViewController::sliderChange() {
  if (passesGate()) volumeChange();
}

// A tap sets the value from its share of the slider's width: at x = 55 on a width of 220 the value
// is 55 / 220 * 10 = 2.5, which volumeChange sends as 3. The width test keeps out a division by
// zero, and a tap while the slider is highlighted is ignored.
void TBMainCltViewController::sliderTapped(const platform::Point& where) {
  if (!passesGate() || slider_->isHighlighted()) return;
  const double width = slider_->frame().width();
  if (width <= 0) return;
  slider_->setValueAnimated(where.x / width * (slider_->maximumValue() - slider_->minimumValue()), true);
  volumeChange();
  slider_->showPopUpViewAnimated(true);
  std::weak_ptr<TBMainCltViewController> weak = weakSelf();
  platform::ui_clock::after(kVolumePopUpTime, [weak] {
    if (auto self = weak.lock()) self->hideVolumePopUpViewAnimated();
  });
}

void TBMainCltViewController::volumeChange() {
  // With lastVolume_ at 3, a drag to 3.4 gives 4 and is sent; going on to 3.9 still gives 4, a
  // difference of 0, and stops here.
  const float volume = getVolume(static_cast<float>(slider_->value()));
  // One command per whole step of a drag, not one per movement.
  if (std::fabs(lastVolume_ - volume) < 1) return;
  const auto n = static_cast<std::int32_t>(std::min(volume, 10.0f));
  if (!TBMainCltService::sharedInstance()->setLoudspeakerVolume(n)) {
    // Not handed to the box: the slider goes back to what the box has.
    slider_->setValue(lastVolume_);
    return;
  }
  showIsMuteattendeeInfo();
  lastVolume_ = static_cast<float>(n);
  // A drag to 0 leaves lastAudibleVolume_ alone, so muteActionPress can return to the volume heard
  // before.
  if (n >= 1) lastAudibleVolume_ = lastVolume_;
}

void TBMainCltViewController::hideVolumePopUpViewAnimated() { slider_->hidePopUpViewAnimated(true); }

// The argument is not used: icon and slider follow isLocalMate_, which callers must set first. The
// slider's enabled state then tells muteActionPress which way to switch.
void TBMainCltViewController::setVolumeImageState(float) {
  volumeSmallImageView_->setImageForState(TCResourceImage::tvboxImageNamed(isLocalMate_ ? "mute" : "volume_small"),
                                          Normal);
  slider_->setEnabled(!isLocalMate_);
}

void TBMainCltViewController::muteActionPress() {
  if (!passesGate()) return;
  auto service = TBMainCltService::sharedInstance();
  auto& cache = TCTVBoxCache::sharedVideoCache();
  // An enabled slider means sound is on, so this press mutes. State and icon change after the
  // service has accepted the command, and a refusal leaves both as they were.
  if (slider_->isEnabled()) {
    if (!service->setLoudspeakerVolume(0)) {
      onShowErrorMessage(platform::localized("volumnChangeFailed"));
      return;
    }
    // The slider keeps its value, so that unmuting can bring it back.
    isLocalMate_ = true;
    cache.setNSpeakerVolume(0);
    setVolumeImageState(0);
    return;
  }
  // A box that reported silence has its slider at 0: unmuting brings back the last volume
  // heard (the middle of the track when none was), never 0.
  const float volume = lastAudibleVolume_ >= 1 ? lastAudibleVolume_ : kDefaultUnmuteVolume;
  // If 7 was the last volume heard, 7 is sent and becomes the cached value, the slider's value and
  // lastVolume_ together; leaving one behind would make the next drag compare against a stale
  // step.
  const auto n = static_cast<std::int32_t>(volume);
  if (!service->setLoudspeakerVolume(n)) {
    onShowErrorMessage(platform::localized("volumnChangeFailed"));
    return;
  }
  isLocalMate_ = false;
  cache.setNSpeakerVolume(n);
  slider_->setValue(n);
  lastVolume_ = static_cast<float>(n);
  lastAudibleVolume_ = lastVolume_;
  setVolumeImageState(static_cast<float>(n));
}

// A cached 0 is not taken as final: the service is asked for the volume again. If the answer is
// below 1 the loudspeaker counts as muted, and the slider is disabled until muteActionPress or a
// later report brings the sound back.
void TBMainCltViewController::showSoundLevel() {
  auto& cache = TCTVBoxCache::sharedVideoCache();
  if (cache.nSpeakerVolume() == 0) cache.setNSpeakerVolume(TBMainCltService::sharedInstance()->getLoudSpeakerVolume());
  const std::int32_t volume = cache.nSpeakerVolume();
  isLocalMate_ = volume < 1;
  TC_FLOG << "mainV volume" << volume;
  slider_->setValue(volume);
  setVolumeImageState(static_cast<float>(volume));
  // Read back from the slider, so that later drags are compared with the value it really holds.
  lastVolume_ = static_cast<float>(slider_->value());
  if (lastVolume_ >= 1) lastAudibleVolume_ = lastVolume_;
}

// The reported value is ignored; showSoundLevel takes the volume from the cache, or from the
// service when the cache holds 0.
void TBMainCltViewController::onLoudSpeakerVolumeNotify(std::int32_t) { showSoundLevel(); }

void TBMainCltViewController::rockerTouchDown(Rocker& rocker) {
  if (!passesGate()) return;
  // Indexed directly by the rocker's direction, so the order must match the constants from
  // Rocker::kLeft to Rocker::kDown; the range test below keeps other values out of the array.
  static const char* const kTurnNames[] = {"turn_left", "turn_top", "turn_right", "turn_bottom"};
  const std::int64_t direction = rocker.direction();
  if (direction < Rocker::kLeft || direction > Rocker::kDown) return;
  const std::string name = kTurnNames[direction];
  TC_FLOG << " rocker direction:" << name;
  const auto text = CCameraCtrlCmdWrapper::sharedInstance().getCmd_TurnStr(name);
  if (!text || text->empty()) return;
  if (TBMainCltService::sharedInstance()->controlPTZ(*text)) {
    // Set after the command is accepted, so that the release knows a turn is under way even if the
    // gate closes in between.
    turning_ = true;
  } else {
    onShowErrorMessage(platform::localized("turnDirectionFailed"));
  }
}

void TBMainCltViewController::rockerTouchUp(Rocker&) {
  const bool open = isMainCltViewEnable();
  // With the gate closed a release says nothing, but a turn this screen started is still
  // stopped: the camera must not keep turning until the box's conference is back.
  if (!open && !turning_) return;
  // Cleared before the stop is sent, so a second release with the gate closed sends nothing. With
  // the gate open a release sends the stop command even if no turn was recorded.
  turning_ = false;
  const bool sent = TBMainCltService::sharedInstance()->controlPTZ(CCameraCtrlCmdWrapper::sharedInstance().getCmd_Stop());
  if (!sent && open) onShowErrorMessage(platform::localized("stopTurnDirectionFailed"));
}

int TBMainCltViewController::zoomStep() {
  // Before the box reports its camera the step is 0; the lens is then at its widest, as the
  // label shows, so the first step in goes to 2 rather than "zooming" to 1.
  return std::max(CCameraCtrlCmdWrapper::sharedInstance().getM_CurrentZoomRatio(), 1);
}

void TBMainCltViewController::addFocusTouchDown() { zoomPress(true); }
void TBMainCltViewController::minusFocusTouchDown() { zoomPress(false); }
void TBMainCltViewController::addFocusTouchUp() { zoomRelease(true); }
void TBMainCltViewController::minusFocusTouchUp() { zoomRelease(false); }

// Zooming in starts from steps 1 to 9 and out from 2 upwards; at 10 or 1 the user gets a toast
// instead. isZoom_ must be set before the timer starts, because startLongPressTime takes the first
// step at once in that direction.
void TBMainCltViewController::zoomPress(bool in) {
  if (!passesGate()) return;
  const int step = zoomStep();
  if (in ? step <= 9 : step > 1) {
    isZoom_ = in;
    startLongPressTime();
    return;
  }
  platform::Toast::showInView(*view(), platform::localized(in ? "MessageMaximum" : "MessageMinimum"), kZoomToastTime,
                              platform::Toast::Position::Center);
}

void TBMainCltViewController::zoomRelease(bool in) {
  // The repeat ends on every release, also with the gate closed: otherwise it would retry
  // the same step for ever.
  const bool open = passesGate();
  // At the limit, 10 going in or 1 going out, the release leaves the timer alone:
  // longPressTimeAction cancels it itself once it meets the limit.
  const int step = zoomStep();
  if (!open || (in ? step <= 9 : step > 1)) stopLongPressTime();
}

void TBMainCltViewController::startLongPressTime() {
  // One timer serves both buttons. A second press while it runs adds no timer, but zoomPress has
  // already set isZoom_, so the running repeat takes the new direction.
  if (longPressTimer_) return;
  TC_FLOG << "mainVClt::startLongPressTime";
  std::weak_ptr<TBMainCltViewController> weak = weakSelf();
  // The handle is stored before the first step below, since that step may already meet the limit:
  // a press in at 9 goes to 10 and cancels the timer in the same call.
  longPressTimer_ = platform::MainLoop::shared().postRepeating(
      std::chrono::duration_cast<platform::MainLoop::Duration>(std::chrono::duration<double>(kZoomRepeatInterval)),
      [weak] {
        if (auto self = weak.lock()) self->longPressTimeAction();
      });
  // The first step happens on the press itself.
  longPressTimeAction();
}

// Takes one step and ends the repeat when that step reaches a limit. Going in, 8 leads to 9 and
// the timer runs on, while 9 stops it and leads to 10. Going out, 3 leads to 2, and 2 stops it and
// leads to 1. The min keeps a step in from passing 10, and the max keeps a step out from falling
// below 1.
void TBMainCltViewController::longPressTimeAction() {
  auto& camera = CCameraCtrlCmdWrapper::sharedInstance();
  const int step = zoomStep();
  int next;
  if (isZoom_) {
    next = step + 1;
    if (step >= 9) {
      stopLongPressTime();
      next = std::min(next, 10);
    }
  } else {
    next = step - 1;
    if (step <= 2) {
      stopLongPressTime();
      next = std::max(next, 1);
    }
  }
  // A step not handed over is not recorded; the next tick tries it again.
  if (!TBMainCltService::sharedInstance()->controlPTZ(camera.getCmd_ZoomTo(next))) return;
  // Recorded without waiting for the box, because the next tick counts on from this value.
  camera.setM_CurrentZoomRatio(next);
  refreshRatio();
}

void TBMainCltViewController::stopLongPressTime() {
  if (!longPressTimer_) return;
  TC_FLOG << "mainVClt::stopLongPressTime";
  platform::MainLoop::shared().cancel(longPressTimer_);
  longPressTimer_ = 0;
  refreshRatio();
}

void TBMainCltViewController::refreshRatio() {
  const int step = CCameraCtrlCmdWrapper::sharedInstance().currentZoomRatio();
  // A step of 0 or less, as before the camera has reported, is shown as 1, in line with zoomStep.
  ratiolbl_->setText(std::to_string(step <= 0 ? 1 : step) + platform::localized("Multiple"));
}

void TBMainCltViewController::onPTZInfoNotify(const std::shared_ptr<CPTZInfo>& ptz) {
  if (ptz && ptz->TurnLimit()) showTipMessage(platform::localized("MessageRunToTheEnd"));
  refreshRatio();
}

void TBMainCltViewController::StartVoiceAction() {
  if (passesGate()) loadChangeConfVoiceView();
}

void TBMainCltViewController::ChangeTelAction() {
  if (passesGate()) loadDialView();
}

void TBMainCltViewController::loadChangeConfVoiceView() {
  // The flag rises before the refresh, which reads it to hide the tip label while the chooser is
  // open.
  isLoadChooseVoiceView_ = true;
  refreshChooseVoiceLabelView();
  if (!changeConfVoiceView_) {
    changeConfVoiceView_ = std::make_shared<ChangeConfVoice>();
    changeConfVoiceView_->loadViewWithDelegate(
        std::static_pointer_cast<ChangeConfVoiceDelegate>(std::dynamic_pointer_cast<TBMainCltViewController>(shared_from_this())));
  }
  if (auto key = platform::Application::shared().keyWindow()) key->addSubview(changeConfVoiceView_);
}

// With the chooser closed and audio still not open, the refresh brings the tip label back.
void TBMainCltViewController::OnAfterCloseView() {
  TC_FLOG << "mainVClt::OnAfterCloseView";
  isLoadChooseVoiceView_ = false;
  refreshChooseVoiceLabelView();
}

// For network audio the overlay goes up before the command, so that a refused command can take it
// down again; an accepted one ends in onSelectAudioCommandRltWith. The telephone way needs a
// number first and opens the dial pad. Both ways count the chooser as closed.
bool TBMainCltViewController::OnChooseConfVoice(std::int32_t kind) {
  TC_FLOG << "mainVClt::OnChooseConfVoice type=" << kind;
  if (kind == ChangeConfVoice::kNetVoice) {
    loadLoginVoiceWaitingView(LoginVoiceWaiting::kNetVoice);
    // A choice the box never got brings no answer: the overlay would cover the screen for
    // ever.
    if (!TBMainCltService::sharedInstance()->selectSelfAudioWith(CAudioSelectorJSON::kAudioTypeVOIP, std::string())) {
      unloadLoginVoiceWaitingView();
    }
  } else if (kind == ChangeConfVoice::kTelVoice) {
    loadDialView();
  }
  isLoadChooseVoiceView_ = false;
  refreshChooseVoiceLabelView();
  return true;
}

void TBMainCltViewController::loadLoginVoiceWaitingView(std::int32_t kind) {
  auto overlay = std::dynamic_pointer_cast<LoginVoiceWaiting>(loginVoiceWaiting_);
  if (!overlay) {
    overlay = std::make_shared<LoginVoiceWaiting>();
    overlay->loadViewWithDelegate(
        std::static_pointer_cast<LoginVoiceWaitingDelegate>(std::dynamic_pointer_cast<TBMainCltViewController>(shared_from_this())));
    loginVoiceWaiting_ = overlay;
  }
  overlay->showOnKeyWindow(kind);
}

void TBMainCltViewController::loadDialView() {
  if (!dialViewController_) {
    dialViewController_ = std::make_shared<TBDialViewController>();
    dialViewController_->setDelegate(std::static_pointer_cast<TBDialViewControllerDelegate>(
        std::dynamic_pointer_cast<TBMainCltViewController>(shared_from_this())));
  }
  TCViewUtil::showViewControllerAndWithCurrentAndWithSubType(sidebarController(), dialViewController_,
                                                             TCTransitionSubtype::FromLeft);
  // Follows the presentation because the pad skips loadData while its text field does not exist;
  // it also picks up numbers stored since the pad was last open.
  dialViewController_->loadData();
}

void TBMainCltViewController::onChoosePSTNVoiceWithNum(const std::string& number) { choosePSTNVoiceWithNum(number); }

void TBMainCltViewController::choosePSTNVoiceWithNum(const std::string& number) {
  TC_FLOG << "mainVClt::onChoosePSTNVoiceWithNum num=" << number;
  // The dial pad put its waiting overlay up; with the choice not handed over no answer will
  // take it down, so the pad is left to dial again.
  if (!TBMainCltService::sharedInstance()->selectSelfAudioWith(CAudioSelectorJSON::kAudioTypePSTN, number) &&
      dialViewController_) {
    dialViewController_->unloadLoginVoiceWaitingView();
  }
}

void TBMainCltViewController::onHangUp() {
  unloadDialView();
  refreshChooseVoiceLabelView();
}

void TBMainCltViewController::onSelectAudioCommandRltWith(std::int64_t result,
                                                          const std::shared_ptr<CAudioSelectorJSON>& audio) {
  // -1 marks a missing record, so that neither audio branch runs: no overlay is closed and no
  // number stored, but the buttons are refreshed and the result code still gets its message.
  const std::int64_t type = audio ? audio->AudioType() : -1;
  if (type == CAudioSelectorJSON::kAudioTypeVOIP) {
    unloadLoginVoiceWaitingView();
    showSoundLevel();
  } else if (type == CAudioSelectorJSON::kAudioTypePSTN) {
    if (dialClose_) platform::ui_clock::cancel(dialClose_);
    std::weak_ptr<TBMainCltViewController> weak = weakSelf();
    dialClose_ = platform::ui_clock::after(kDialCloseDelay, [weak] {
      auto self = weak.lock();
      if (!self) return;
      // The handle is cleared because this callback has fired; the destructor and the next answer
      // then cancel nothing that is already spent.
      self->dialClose_ = 0;
      self->unloadDialView();
    });
    const auto& number = audio->Param();
    // The number goes into the history whatever the result code says. The dial pad reads the same
    // history, under the same login id, the next time loadData runs.
    if (number && !number->empty()) {
      HistoryInfoClt::addRecentCallNumWithCallNum(NSUserDefaultsAddition().loginId(), *number);
    } else {
      TC_FLOG << " onSelectAudioCommandRlt AudioType:" << type << " came without a number";
    }
  }
  refreshChooseVoiceLabelView();
  // The table is asked first. 1205 gives its own text, an unlisted failure such as 1300 gets the
  // common error text, and 0 and 1206 stay silent.
  auto text = getSelectAudioCommandErrorCode(result);
  // A failure outside the table still says something; 1206 is the box's silent answer.
  if (!text && result != 0 && result != kSilentAudioResult) text = Tool::getCommonErrorByCode(static_cast<long>(result));
  if (text && !text->empty()) showTipMessage(*text);
}

void TBMainCltViewController::showIsMuteattendeeInfo() {
  const bool muted = TBMainCltService::sharedInstance()->isSelfAudioMute();
  recordingView_->setImageForState(TCResourceImage::tvboxImageNamed(muted ? "micSilient" : "micVoice"), Normal);
}

void TBMainCltViewController::tipChooseVoiceLabelView() {
  // Created once and hidden; the refresh at the end decides whether it shows. Until then the
  // pointer is null and refreshChooseVoiceLabelView passes over it.
  if (!tipChooseVoiceLabel_) {
    auto& theme = TCThemeHelper::sharedGTThemeHelper();
    tipChooseVoiceLabel_ = std::make_shared<platform::Label>(rcTip_);
    tipChooseVoiceLabel_->setBackgroundColor(theme.getTvBoxTipOrangeBgColor());
    tipChooseVoiceLabel_->setTextColor(theme.getTvBoxTipOrangeTextColor());
    tipChooseVoiceLabel_->setTextAlignment(platform::TextAlignment::Center);
    tipChooseVoiceLabel_->setFont(platform::Font::systemFontOfSize(14));
    tipChooseVoiceLabel_->setText(platform::localized("TipChooseVoice"));
    tipChooseVoiceLabel_->setHidden(true);
    view()->addSubview(tipChooseVoiceLabel_);
  }
  refreshChooseVoiceLabelView();
}

void TBMainCltViewController::styleMuteSelfButton(bool muted) {
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  const Rect screen = platform::Screen::mainBounds();
  const double W = screen.width(), H = screen.height();
  const platform::Color colour = muted ? theme.getTvBoxRedBtnColor() : theme.getTvBoxOrangeBtnColor();
  // The title and image offer the action, not the state: a muted user sees the text for cancelling
  // the mute.
  muteSelfBtn_->setTitleForState(platform::localized(muted ? "CancelMuteSelf" : "MuteSelf"), Normal);
  muteSelfBtn_->setImageForState(TCResourceImage::tvboxImageNamed(muted ? "cancel_muteSelf" : "muteSelf"), Normal);
  muteSelfBtn_->setImageForState(TCResourceImage::tvboxImageNamed(muted ? "cancelMuteSelf_click" : "muteSelf_click"),
                                 Highlighted);
  muteSelfBtn_->setTitleColorForState(colour, Normal);
  muteSelfBtn_->setTitleColorForState(platform::Color::whiteColor(), Highlighted);
  muteSelfBtn_->layer().borderColor = colour;
  muteSelfBtn_->setBackgroundImageForState(nullptr, Normal);
  muteSelfBtn_->setBackgroundImageForState(UIButtonTCButton::imageWithColor(colour), Highlighted);
  // The insets leave a slot for the image at the left: at 750 by 1334 the button is 284 by 70, so
  // the slot is 284 - 48 - 192 = 44 wide and 70 - 12 - 12 = 46 high.
  muteSelfBtn_->setImageEdgeInsets({H * 12 / 1334, W * 48 / 750, H * 12 / 1334, W * 192 / 750});
}

// 1206 is left out of the table and so gives nullopt like an unknown code;
// onSelectAudioCommandRltWith tells the two apart.
std::optional<std::string> TBMainCltViewController::getSelectAudioCommandErrorCode(std::int64_t code) {
  static const std::map<std::int64_t, const char*> kKeys = {
      {1200, "audioSelectorInvalidError"}, {1201, "audioSessionInvalidError"}, {1202, "audioPstnHangupByApi"},
      {1203, "audioPstnHangupByRemote"},   {1204, "audioPstnNoReply"},         {1205, "audioPstnBusy"},
      {1207, "audioAccError"},             {1208, "audioNoConfRes"},           {1209, "audioSafeConf"},
      {1210, "audioNotAllowCallUp"},       {1211, "audioVpnError"},            {1212, "audioRefused"}};
  const auto it = kKeys.find(code);
  if (it == kKeys.end()) return std::nullopt;
  return platform::localized(it->second);
}

// The button is not restyled here. That happens when the box's updated record for this user
// reaches onConfUserInfoUpdateNotify, so a command that fails leaves the old title in place.
void TBMainCltViewController::MuteSelfAction() {
  if (!passesGate()) return;
  auto service = TBMainCltService::sharedInstance();
  if (service->isSelfAudioMute()) {
    if (!service->unMuteSelfAudio()) onShowErrorMessage(platform::localized("unMuteSelfAudioFailed"));
  } else if (!service->muteSelfAudio()) {
    onShowErrorMessage(platform::localized("muteSelfAudioFailed"));
  }
}

void TBMainCltViewController::recordingViewPress() {
  if (!passesGate()) return;
  auto service = TBMainCltService::sharedInstance();
  // The result shows in the box's updated attendee record.
  if (service->isSelfAudioMute()) {
    service->unMuteSelfAudio();
  } else {
    service->muteSelfAudio();
  }
  showIsMuteattendeeInfo();
}
void TBMainCltViewController::displayAudioChooseView() {
  // Runs at the start and on entering a conference; with audio open there is nothing to choose.
  // The chooser opens first, which raises isLoadChooseVoiceView_, so the tip label made afterwards
  // stays hidden until the chooser closes.
  if (TBMainCltService::sharedInstance()->isSelfAudioOpen()) return;
  loadChangeConfVoiceView();
  tipChooseVoiceLabelView();
}

// Derives the whole audio area from what the service reports. With audio closed the choose button
// shows; with network audio, the switch-to-telephone button and the bottom bar; with telephone
// audio, the mute button. Open audio of neither kind keeps the choose button but no tip. Each call
// sets the hidden states anew, so it may be repeated freely once displayView has run.
void TBMainCltViewController::refreshChooseVoiceLabelView() {
  auto service = TBMainCltService::sharedInstance();
  const bool open = service->isSelfAudioOpen();
  const bool voip = open && service->isSelfAudioVOIP(), pstn = open && service->isSelfAudioPSTN();
  // A box whose audio turned out to be open (its attendee record came after the screen
  // started, or the audio was joined elsewhere) needs no choice.
  if (open && isLoadChooseVoiceView_) unloadChangeConfVoiceView();
  voiceChooseBtn_->setHidden(voip || pstn);
  changeTelBtn_->setHidden(!voip);
  muteSelfBtn_->setHidden(!pstn);
  cloudBottomView_->setHidden(!voip);
  if (tipChooseVoiceLabel_) tipChooseVoiceLabel_->setHidden(open || isLoadChooseVoiceView_);
  if (voip) {
    view()->bringSubviewToFront(cloudBottomView_.get());
    showIsMuteattendeeInfo();
  }
  if (pstn) styleMuteSelfButton(service->isSelfAudioMute());
}
void TBMainCltViewController::unloadChangeConfVoiceView() {
  // The flag falls before the view goes, so a refresh from here on does not try to unload the
  // chooser again.
  isLoadChooseVoiceView_ = false;
  if (changeConfVoiceView_) changeConfVoiceView_->RemoveView();
}
void TBMainCltViewController::unloadDialView() {
  if (dialViewController_) dialViewController_->removeSelfView();
}
void TBMainCltViewController::unloadLoginVoiceWaitingView() {
  if (auto overlay = std::dynamic_pointer_cast<LoginVoiceWaiting>(loginVoiceWaiting_)) overlay->RemoveView();
}

bool TBMainCltViewController::isMainCltViewEnable() const {
  return TBMainCltService::sharedInstance()->isConferenceDataReady();
}

bool TBMainCltViewController::isVisible() { return isViewLoaded() && view()->window() != nullptr; }

double TBMainCltViewController::cornerRadius() { return isShortScreen() ? 15.0 : 18.0; }

double TBMainCltViewController::getVoiceManagerFont() { return isShortScreen() ? 14 : 16; }

void TBMainCltViewController::onLoadFinish() {
  // A repeated call restarts the delay, so one first tip appears rather than several. The callback
  // clears firstTip_ before showing, as the handle is then spent.
  if (firstTip_) platform::ui_clock::cancel(firstTip_);
  std::weak_ptr<TBMainCltViewController> weak = weakSelf();
  firstTip_ = platform::ui_clock::after(kFirstTipDelay, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->firstTip_ = 0;
    self->onShowTipDelayToast();
  });
}

void TBMainCltViewController::onShowSideBar() { exitTipDelayToastOnView(); }

void TBMainCltViewController::onHideSideBar() { showTipDelayToastOnView(); }

void TBMainCltViewController::showAttendeeListAction() {
  if (!passesGate()) return;
  if (auto side = sidebarController()) side->flipStatus();
}

// Offers two ways out and a cancel: true is passed for leaving the meeting and false for giving up
// the remote control. Neither closes the screen in this method; onQuitConferenceAction does that
// through quitTVBoxMainView.
void TBMainCltViewController::quitMeettingAction() {
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  auto sheet = AlertController::initWithTitleMessageViewController(std::nullopt, std::nullopt, weakSelf());
  sheet->addButtonType(AlertChoice::itemWithLabelAndLabelColorAction(
                           platform::localized("ButtonExitMetting"), theme.getTvBoxTextDeepYellowColor(),
                           [] { TBMainCltService::sharedInstance()->unBindFromBox(true); }),
                       AlertChoiceType_Destructive);
  sheet->addButtonType(AlertChoice::itemWithLabelAndLabelColorAction(
                           platform::localized("UnExitAndChangeControl"), theme.getTvBoxTextDeepGrayColor(),
                           [] { TBMainCltService::sharedInstance()->unBindFromBox(false); }),
                       AlertChoiceType_Other);
  sheet->addButtonType(AlertChoice::itemWithLabelAndLabelColorAction(platform::localized("Cancel"),
                                                                     theme.getTvBoxTextDeepGrayColor(), nullptr),
                       AlertChoiceType_Cancel);
  sheet->showInView(view().get());
}

// Takes the screen down in a fixed order. The observer and the service's delegate links go first,
// so that no notification reopens a view while the rest is dismantled. Then overlays, pending tip
// and alert are removed, the service is told to disconnect and clear its cache, and the navigation
// away from this screen comes last.
void TBMainCltViewController::quitTVBoxMainView() {
  stopObservingActivation();
  platform::Application::shared().setIdleTimerDisabled(false);
  auto service = TBMainCltService::sharedInstance();
  service->removeDelegateFromRemoteCltService();
  // What the service still has queued for this screen goes nowhere.
  if (service->delegate().get() == static_cast<BaseServiceDelegate*>(this)) service->setDelegate({});
  TC_FLOG << "mainClt delegate is stop";
  unloadAllSubView();
  if (firstTip_) {
    platform::ui_clock::cancel(firstTip_);
    firstTip_ = 0;
  }
  exitTipDelayToastOnView();
  if (reconnectAlertView_) {
    TC_FLOG << "reconnectAlertView close";
    // Moving empties the member before the dismissal, so code run by the dismissal does not find
    // the same alert again, while the local pointer keeps it alive for the call.
    auto alert = std::move(reconnectAlertView_);
    alert->dismissWithClickedButtonIndexAnimated(0, false);
  }
  service->disconnectClearCache();
  // The wrapper is shared and outlives the screen; without the reset the next session would begin
  // with this one's zoom step.
  CCameraCtrlCmdWrapper::sharedInstance().setM_CurrentZoomRatio(1);
  TCNavigation::shared()->showMainViewController(sidebarController().get());
}

// Clears what lies outside this screen's own view or keeps running by itself: zoom repeat, side
// bar, toast, chooser, dial pad and waiting overlay. The unload helpers test for null, so it can
// run twice, as when a leave alert is followed by quitTVBoxMainView.
void TBMainCltViewController::unloadAllSubView() {
  stopLongPressTime();
  if (auto side = sidebarController()) side->hideSideBar();
  hiddenTipReconnectToast();
  unloadChangeConfVoiceView();
  unloadDialView();
  unloadLoginVoiceWaitingView();
}

void TBMainCltViewController::showTipDelayToastOnView() {
  // Picks one place for the tip: none while the side bar is open, else the waiting overlay if it
  // is on screen, else this view if it is in a window. Otherwise the tip is dropped.
  if (auto side = sidebarController(); side && side->isShow()) return;
  if (loginVoiceWaiting_ && loginVoiceWaiting_->isDisplayedInScreen()) {
    TC_FLOG << "mainWaitToastMsg:" << className();
    loginVoiceWaiting_->beginTipDelayToast(rcTip_);
    return;
  }
  if (isVisible()) {
    TC_FLOG << "mainToastMsg:" << className();
    beginTipDelayToast(rcTip_);
  }
}

void TBMainCltViewController::exitTipDelayToastOnView() {
  if (loginVoiceWaiting_) loginVoiceWaiting_->exitTipDelayToast();
  exitTipDelayToast();
}

void TBMainCltViewController::onShowTipDelayToast() { showTipDelayToastOnView(); }

void TBMainCltViewController::didBecomeActive() {
  // onDisconnectBox stores its message while the app is not active; this picks it up a short time
  // after the app comes back.
  std::weak_ptr<TBMainCltViewController> weak = weakSelf();
  platform::ui_clock::after(kReconnectMsgDelay, [weak] {
    if (auto self = weak.lock()) self->onShowReconnectMsg();
  });
}

void TBMainCltViewController::onShowReconnectMsg() {
  auto& cache = TCTVBoxCache::sharedVideoCache();
  const auto msg = cache.cacheReconnectMsg();
  if (!msg || msg->empty()) return;
  // Removed before it is shown, so the next activation does not ask again.
  cache.setCacheReconnectMsg(std::nullopt);
  showReconnectAlertViewWithMsg(msg);
}

void TBMainCltViewController::showReconnectAlertViewWithMsg(const std::optional<std::string>& msg) {
  TC_FLOG << " MainC onDisconnectBox msg:" << duv::LogExcerptOf(msg.value_or(""));
  // One question at a time: a message that comes while an alert is up is dropped.
  if (!msg || msg->empty() || reconnectAlertView_) return;
  reconnectAlertView_ = TCAlertView::titleMessageCancelButtonTitleOtherButtonTitles(
      "", *msg, platform::localized("Cancel"), platform::localized("MessageReConnect"));
  TC_FLOG << " MainC onDisconnectBox Showalertview";
  std::weak_ptr<TBMainCltViewController> weak = weakSelf();
  const std::string text = *msg;
  reconnectAlertView_->setAlertBlock([weak, text](bool reconnect) {
    auto self = weak.lock();
    if (!self) return;
    // Reset first, because showReconnectAlertViewWithMsg returns at once while the member is set;
    // a refused reconnect has to be able to show the same question again.
    self->reconnectAlertView_.reset();
    if (!reconnect) {
      self->quitTVBoxMainView();
      return;
    }
    self->showTipReconnectToastWith(self->rcTip_);
    // A request the model refused brings no answer at all: without this the toast would stay
    // for ever.
    if (!TBScannerService::sharedInstance()->reconnectBox()) {
      self->hiddenTipReconnectToast();
      self->showReconnectAlertViewWithMsg(text);
    }
  });
  reconnectAlertView_->show();
}

void TBMainCltViewController::showLeaveAlert(const std::string& text) {
  auto alert = TCAlertView::titleMessageCancelButtonTitleOtherButtonTitles("", text, platform::localized("MessageIKnow"),
                                                                           std::nullopt);
  std::weak_ptr<TBMainCltViewController> weak = weakSelf();
  alert->setAlertBlock([weak](bool) {
    if (auto self = weak.lock()) self->quitTVBoxMainView();
  });
  alert->show();
}

void TBMainCltViewController::onQuitConferenceNotify(const std::shared_ptr<CUserLoginJSON>& login) {
  // Reasons 4000 to 4003 have a text: the overlays close and the user confirms before the screen
  // goes. For others, and for a missing record, which counts as 0, the box is unbound without a
  // question.
  const std::string text = leaveReasonText(login ? login->LeaveConfReason() : 0);
  TC_FLOG << "MainC onQuitConferenceNotify reason:" << (login ? login->LeaveConfReason() : 0);
  if (text.empty()) {
    TBMainCltService::sharedInstance()->unBindFromBox(true);
    return;
  }
  unloadAllSubView();
  showLeaveAlert(text);
}

void TBMainCltViewController::onQuitConferenceAction() { quitTVBoxMainView(); }

void TBMainCltViewController::onShowErrorMessage(const std::string& text) { showTipMessage(text); }

// Other attendees' records do not touch the audio controls; a null record is ignored.
void TBMainCltViewController::onConfUserInfoUpdateNotify(const ConfUserInfoPtr& user) {
  if (user && user->UserID() == TBMainCltService::sharedInstance()->getSelfUserID()) refreshChooseVoiceLabelView();
}

void TBMainCltViewController::onConfUserEnterNotify(const ConfUserInfoList&) {
  if (auto side = sidebarController(); side && side->isShow()) return;
  showTipDelayToastOnView();
}

void TBMainCltViewController::onConfUserQuitNotifyUserName(std::int64_t userID, const std::optional<std::string>&) {
  // This user's own leaving is handled by onQuitConferenceNotify and gets no tip here.
  if (userID == TBMainCltService::sharedInstance()->getSelfUserID()) return;
  if (auto side = sidebarController(); side && side->isShow()) return;
  showTipDelayToastOnView();
}

void TBMainCltViewController::onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>&) {
  if (auto side = sidebarController(); side && side->isShow()) return;
  showTipDelayToastOnView();
}

// A stored or shown reconnect notice is out of date once the conference is back, so both go before
// the audio choice is offered again.
void TBMainCltViewController::onEnterConference() {
  hiddenTipReconnectToast();
  TCTVBoxCache::sharedVideoCache().setCacheReconnectMsg(std::nullopt);
  displayAudioChooseView();
  refreshChooseVoiceLabelView();
}

void TBMainCltViewController::onDisconnectBox(std::int64_t code) {
  // Runs for unknown codes too. It also hides an earlier reconnect toast, so code 3 has to show
  // its own afterwards.
  unloadAllSubView();
  TC_FLOG << "MainC onDisconnectBox StatusCode:" << code;
  std::optional<std::string> message;
  // Codes 1, 2 and 5 lead to a reconnect question, with a network text for 2. Code 3 shows the
  // reconnect toast and asks nothing, 6 tells the user and then leaves, and other codes end after
  // the cleanup.
  switch (code) {
    case 1:
    case 5:
      message = platform::localized("MessageReConnectTip");
      break;
    case 2:
      message = platform::localized("MessageCheckTheBoxNetwork");
      break;
    case 3:
      showTipReconnectToastWith(rcTip_);
      return;
    case 6:
      showLeaveAlert(platform::localized("connectPromptStrOutbyanother"));
      return;
    default:
      return;
  }
  const std::int64_t state = TBApplicationState::applicationState();
  TC_FLOG << "MainC onDisconnectBox applicationState:" << state;
  // An alert is held back while the app is not active: the message waits in the cache until
  // didBecomeActive, and a newer one replaces it.
  if (state != TBApplicationState::kActive) {
    TCTVBoxCache::sharedVideoCache().setCacheReconnectMsg(message);
  } else {
    showReconnectAlertViewWithMsg(message);
  }
}
