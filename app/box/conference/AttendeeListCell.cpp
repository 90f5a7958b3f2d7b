/*
 * Builds one reusable row of the layout editor and refills it for each entry it is given. A
 * refresh first sets the display icon and the amplify button from the entry and the cached local
 * layout, then looks up the attendee and fits the name, tags and device icon into the width that
 * remains. That order matters, because the text width depends on whether the amplify button is
 * visible and how wide it is. Taps are checked and handed to the delegate together with the entry;
 * the row itself changes no layout.
 */
#include "app/box/conference/AttendeeListCell.h"

#include "app/box/conference/AttendeeRowText.h"
#include "app/box/services/TBAttendeeListService.h"
#include "app/box/services/TBMainCltService.h"
#include "app/box/services/TCTVBoxCache.h"
#include "app/infra/TCLog.h"
#include "app/infra/Tool.h"
#include "app/rcmodel/CConfUserInfo.h"
#include "app/rcmodel/CConfUserPreviewInfo.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"

using platform::ControlState::Highlighted;
using platform::ControlState::Normal;
using platform::Rect;

Rect AttendeeListCell::getViewFrame() { return AttendeeRowText::rowFrame(); }

double AttendeeListCell::getCellWidth() { return getViewFrame().width(); }

double AttendeeListCell::getCellHeight() { return getViewFrame().height(); }

platform::Font AttendeeListCell::videoStatusBtnFont() { return AttendeeRowText::screenFont(15, 13); }

// Creates the subviews once; refreshInfoCellIndexPath later changes their content, frames and
// visibility. Sizes are fractions of the screen, written against a 750 by 1334 grid, so they scale
// with it.
AttendeeListCell::AttendeeListCell(const std::string& reuseIdentifier)
    : platform::TableViewCell(platform::TableViewCellStyle::Subtitle, reuseIdentifier) {
  const auto s = AttendeeRowText::screenSize();
  const double W = s.width, H = s.height;
  setFrame(getViewFrame());
  setBackgroundColor(platform::Color::clear());
  auto content = contentView();
  auto* self = this;  // the row owns its buttons
  // Makes a button that stays hidden until a refresh shows it; a null action leaves it without a
  // tap handler.
  auto button = [&](void (AttendeeListCell::*action)(platform::Button*)) {
    auto b = platform::Button::buttonWithType(platform::ButtonType::Custom);
    b->setBackgroundColor(platform::Color::clear());
    b->setHidden(true);
    if (action) {
      // The handler holds the row by plain address, which avoids an ownership cycle but means that
      // a button must not be tapped after its row is gone. If the control is not a Button the cast
      // gives null, which the actions check for.
      b->addTargetActionForControlEvents(
          [self, action](platform::Control& c) { (self->*action)(dynamic_cast<platform::Button*>(&c)); },
          platform::ControlEvent::TouchUpInside);
    }
    return b;
  };

  showStatusBtn_ = button(&AttendeeListCell::CheckDisplayAction);
  // On a 750 by 1334 screen this is a 38 by 38 square at x 40, y 38, so its centre lies 57 from
  // the top.
  showStatusBtn_->setFrame(Rect(W * 40 / 750, H * 57 / 1334 - H * 19 / 1334, W * 38 / 750, H * 38 / 1334));
  showStatusBtn_->setAccessibilityIdentifier("showStatusBtn");
  content->addSubview(showStatusBtn_);

  showAttendeeNameLabel_ = AttendeeRowText::makeTextLabel(18);
  content->addSubview(showAttendeeNameLabel_);
  showAttionalInfoLabel_ = AttendeeRowText::makeTextLabel(15);
  showAttionalInfoLabel_->setHidden(true);
  content->addSubview(showAttionalInfoLabel_);

  // A button used purely as a picture: it has no action and takes no touches.
  showModeImg_ = button(nullptr);
  showModeImg_->setUserInteractionEnabled(false);
  content->addSubview(showModeImg_);

  // The tap area lies under the amplify button, so the whole row height beside it answers.
  showVideoStatusBigBtn_ = button(&AttendeeListCell::AmplifyAction);
  content->addSubview(showVideoStatusBigBtn_);
  showVideoStatusBtn_ = button(&AttendeeListCell::AmplifyAction);
  showVideoStatusBtn_->setContentHorizontalAlignment(platform::ContentHorizontalAlignment::Center);
  showVideoStatusBtn_->titleLabel()->setFont(videoStatusBtnFont());
  showVideoStatusBtn_->setAccessibilityIdentifier("showVideoStatusBtn");
  content->addSubview(showVideoStatusBtn_);

  nullAttendName_ = AttendeeRowText::makePlaceholder();
  content->addSubview(nullAttendName_);
}

// Leaves the status and amplify buttons alone, since showDisplayState has already set them from
// the entry, which is known even when the attendee is not.
void AttendeeListCell::clearAttendee() {
  showAttendeeNameLabel_->setText("");
  showAttionalInfoLabel_->setText("");
  showAttionalInfoLabel_->setHidden(true);
  showModeImg_->setHidden(true);
}

// Puts the icon and the amplify button into one of three states: no video, not displayed, or
// displayed. The row is reused, so each state must undo whatever an earlier one left visible.
void AttendeeListCell::showDisplayState(const CConfUserPreviewInfo& entry) {
  const auto s = AttendeeRowText::screenSize();
  const double W = s.width, RW = getCellWidth(), RH = getCellHeight();
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  auto& cache = TCTVBoxCache::sharedVideoCache();
  const platform::Color orange = theme.getTvBoxBtnOrangeColor();
  auto& amplify = *showVideoStatusBtn_;
  showStatusBtn_->setHidden(false);
  if (entry.PreviewType() == CConfUserPreviewInfo::CNFPT_NONE) {
    showStatusBtn_->setImageForState(TCResourceImage::tvboxImageNamed("noVideo"), Normal);
    // The amplify button serves as a plain text here, so it is disabled and loses the border,
    // clipping and background images that a displayed entry gives it.
    amplify.setEnabled(false);
    amplify.setTitleForState(platform::localized("noVideo"), Normal);
    amplify.setTitleColorForState(theme.getTvBoxTextLigthGrayColor(), Normal);
    amplify.layer().borderWidth = 0;
    amplify.setClipsToBounds(false);
    amplify.setBackgroundImageForState(nullptr, Normal);
    amplify.setBackgroundImageForState(nullptr, Highlighted);
    amplify.setBackgroundColor(platform::Color::clear());
    // With W and RW both 375 the text is 50 wide and 20 high at x 305, which leaves a right margin
    // of 20.
    amplify.setFrame(Rect(RW - W * 40 / 750 - W * 100 / 750, RH / 2 - (W * 40 / 750) / 2, W * 100 / 750, W * 40 / 750));
    amplify.setHidden(false);
    showVideoStatusBigBtn_->setHidden(true);
    return;
  }
  // An entry with video that the local layout does not display can be switched on by its icon but
  // not amplified, so both amplify buttons are hidden.
  if (!cache.isDisplayAttendeeLocalUIWithPreviewType(entry.UserID(), entry.PreviewType())) {
    showStatusBtn_->setImageForState(TCResourceImage::tvboxImageNamed("undisplay"), Normal);
    amplify.setHidden(true);
    amplify.setEnabled(false);
    amplify.setFrame(Rect());
    showVideoStatusBigBtn_->setHidden(true);
    return;
  }
  const bool desktop = entry.PreviewType() == CConfUserPreviewInfo::CNFPT_DESKTOP;
  showStatusBtn_->setImageForState(TCResourceImage::tvboxImageNamed(desktop ? "unCheckVideo" : "display"), Normal);
  amplify.setEnabled(true);
  amplify.setTitleForState(platform::localized("Amplify"), Normal);
  // With W and RW both 375 the button is 41 wide at x 314. The tap area takes the same x and width
  // but the full row height.
  const Rect frame(RW - W * 40 / 750 - W * 82 / 750, RH / 2 - (W * 40 / 750) / 2, W * 82 / 750, W * 40 / 750);
  amplify.setFrame(frame);
  showVideoStatusBigBtn_->setFrame(Rect(frame.origin.x, 0, frame.width(), RH));
  showVideoStatusBigBtn_->setHidden(false);
  // The button is filled when the layout type is 0 and the cache marks this very entry, by user
  // and preview type, as amplified. In other cases it is an outline.
  const bool filled = cache.lPreviewLayoutTypeLocalUI() == 0 &&
                      cache.isAmplifyAttendeeLocalUIWithPreviewType(entry.UserID(), entry.PreviewType());
  const platform::Color white = platform::Color::whiteColor();
  // Pressing swaps the two looks: a filled button turns into an outline and an outline fills. The
  // null images matter as much as the colours, because they remove the fill set for a previous
  // entry.
  amplify.setTitleColorForState(filled ? white : orange, Normal);
  amplify.setTitleColorForState(filled ? orange : white, Highlighted);
  amplify.setBackgroundImageForState(filled ? UIButtonTCButton::imageWithColor(orange) : nullptr, Normal);
  amplify.setBackgroundImageForState(filled ? nullptr : UIButtonTCButton::imageWithColor(orange), Highlighted);
  amplify.setClipsToBounds(true);
  amplify.layer().borderColor = orange;
  amplify.layer().borderWidth = 2.0;
  amplify.layer().cornerRadius = 5.0;
  amplify.setHidden(false);
}

void AttendeeListCell::refreshInfoCellIndexPath(const std::shared_ptr<CConfUserPreviewInfo>& entry,
                                                platform::IndexPath) {
  if (!entry) {
    // Dropping the entry makes a late tap end in the actions' null check instead of acting on the
    // earlier attendee.
    previewInfo_.reset();
    for (const auto& view : std::initializer_list<std::shared_ptr<platform::View>>{
             showStatusBtn_, showVideoStatusBtn_, showVideoStatusBigBtn_, showAttendeeNameLabel_, showModeImg_,
             showAttionalInfoLabel_}) {
      view->setHidden(true);
    }
    AttendeeRowText::showPlaceholder(*nullAttendName_);
    return;
  }
  nullAttendName_->setHidden(true);
  nullAttendName_->setText("");
  // Held weakly, so once the entry's owners release it the row's taps find nothing to pass on.
  previewInfo_ = entry;
  // Must run before the width is worked out below, which reads the amplify button's visibility and
  // frame.
  showDisplayState(*entry);
  const auto user = TBAttendeeListService::sharedInstance()->getConferenceUserInfo(entry->UserID());
  if (!user) {
    // Nothing of the attendee the row showed before may stay.
    clearAttendee();
    return;
  }
  const auto s = AttendeeRowText::screenSize();
  const double W = s.width, RW = getCellWidth(), RH = getCellHeight();
  // The space for the name and tags shrinks step by step. With W and RW both 375 it starts at 355,
  // a visible amplify button of 41 leaves 314, and a PC client's icon and gap of 34.5 leave 279.5.
  double limit = RW - W * 40 / 750;
  if (!showVideoStatusBtn_->isHidden()) limit -= showVideoStatusBtn_->frame().width();
  // Room for the device icon.
  if (entry->PreviewType() == CConfUserPreviewInfo::CNFPT_DESKTOP) {
    // Desktop sharing is tested first, so a phone user's desktop entry reserves the 29-unit icon
    // width and not the phone's 22.
    limit -= W * 29 / 750 + W * 40 / 750;
  } else if (user->isPhoneClient()) {
    limit -= W * 22 / 750 + W * 40 / 750;
  } else if (user->isPCClient()) {
    limit -= W * 29 / 750 + W * 40 / 750;
  }
  const double X0 = AttendeeRowText::nameLeft();
  // Places both labels and returns the position from which the device icon is then laid out, so it
  // has to come before deviceIcon.
  const double anchor = AttendeeRowText::layoutNameAndTags(
      *showAttendeeNameLabel_, *showAttionalInfoLabel_, user->UserName().value_or(""),
      AttendeeRowText::roleTags(*entry, *user, TBMainCltService::sharedInstance()->getSelfUserID()), X0, limit, RH);
  const auto device = AttendeeRowText::deviceIcon(*entry, *user, anchor, AttendeeRowText::Row::Editor);
  // No icon for this entry means hiding the one a previous entry may have left.
  showModeImg_->setHidden(!device);
  if (device) {
    showModeImg_->setImageForState(TCResourceImage::tvboxImageNamed(device->image), Normal);
    showModeImg_->setFrame(device->frame);
  }
}

void AttendeeListCell::CheckDisplayAction(platform::Button* button) {
  if (!button) {
    TC_FLOG << "CheckDisplayItem btn is nil";
    return;
  }
  auto entry = previewInfo();
  if (!entry) {
    TC_FLOG << "CheckDisplayItem _info is nil";
    return;
  }
  auto d = delegate();
  if (!d) {
    TC_FLOG << "CheckDisplayItem _delegate is nil";
    return;
  }
  // The preview type is not tested here, so a tap on the icon of an entry without video reaches
  // the delegate too.
  d->changeVideoDiplayStatus(entry);
}

// Both the visible amplify button and the larger tap area beneath it end here.
void AttendeeListCell::AmplifyAction(platform::Button* button) {
  if (!button) {
    TC_FLOG << "AmplifyAction btn is nil";
    return;
  }
  auto entry = previewInfo();
  if (!entry) {
    TC_FLOG << "AmplifyAction _info is nil";
    return;
  }
  // The button is disabled for such entries, but this method is public and the entry is read
  // afresh at the tap, so the type is tested again.
  if (entry->PreviewType() == CConfUserPreviewInfo::CNFPT_NONE) {
    TC_FLOG << "AmplifyAction _info is CNFPT_NONE";
    return;
  }
  if (auto d = delegate()) d->amplifyDisplay(entry);
}
