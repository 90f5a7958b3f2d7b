/*
 * Builds one reusable row of the meeting manager and refills it for each entry it is given. A
 * refresh resolves the entry to an attendee, then derives the avatar, the commands, the mute
 * button and finally the text layout from that attendee's roles and those of the local user. The
 * selected and expanded flags merely store what the owner sets, so they must be set before the
 * refresh that should show the commands. Taps go through one shared check, which supplies the
 * entry and the delegate to call.
 */
#include "app/box/conference/AttendeeListMgrCell.h"

#include "app/box/conference/AttendeeRowText.h"
#include "app/box/services/TBAttendeeListService.h"
#include "app/box/services/TBMainCltService.h"
#include "app/infra/TCLog.h"
#include "app/infra/Tool.h"
#include "app/rcmodel/CConfUserInfo.h"
#include "app/rcmodel/CConfUserPreviewInfo.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"

using platform::ControlState::Normal;
using platform::Rect;

namespace {

std::shared_ptr<platform::Button> makeButton() {
  auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
  button->setBackgroundColor(platform::Color::clear());
  return button;
}

}  // namespace

Rect AttendeeListMgrCell::getViewFrame() { return AttendeeRowText::rowFrame(); }

double AttendeeListMgrCell::getCellWidth() { return getViewFrame().width(); }

double AttendeeListMgrCell::getCellHeight() { return getViewFrame().height(); }

platform::Font AttendeeListMgrCell::getAttendeeMgrFont() { return AttendeeRowText::screenFont(15, 12); }

// Creates the subviews and works out the command frames once. A refresh picks among those stored
// frames, while the name, tags and device icon are laid out anew each time.
AttendeeListMgrCell::AttendeeListMgrCell(const std::string& reuseIdentifier)
    : platform::TableViewCell(platform::TableViewCellStyle::Subtitle, reuseIdentifier) {
  const auto s = AttendeeRowText::screenSize();
  const double W = s.width, H = s.height, RW = getCellWidth(), RH = getCellHeight();
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  const platform::Color text = theme.getTvBoxTextDeepGrayColor();
  setFrame(getViewFrame());
  setBackgroundColor(platform::Color::clear());
  auto content = contentView();

  showImgBtn_ = makeButton();
  showImgBtn_->setFrame(Rect(W * 34 / 750, RH / 2 - (H * 50 / 1334) / 2, W * 50 / 750, H * 50 / 1334));
  // Half the width as radius, with clipping, rounds the picture: on a 750 by 1334 screen the
  // button is 50 by 50 and the radius 25, a circle.
  showImgBtn_->layer().cornerRadius = (W * 50 / 750) / 2;
  showImgBtn_->setClipsToBounds(true);
  // The avatar and the device icon only show pictures: a tap on them selects the row.
  showImgBtn_->setUserInteractionEnabled(false);
  content->addSubview(showImgBtn_);

  showAttendeeNameLabel_ = AttendeeRowText::makeTextLabel(18);
  content->addSubview(showAttendeeNameLabel_);
  showAttionalInfoLabel_ = AttendeeRowText::makeTextLabel(15);
  showAttionalInfoLabel_->setHidden(true);
  content->addSubview(showAttionalInfoLabel_);

  showModeImg_ = makeButton();
  showModeImg_->setUserInteractionEnabled(false);
  showModeImg_->setHidden(true);
  content->addSubview(showModeImg_);

  showMute_ = makeButton();
  // The button spans the whole row height to give a tall tap target, with its icon aligned to the
  // right edge.
  showMute_->setFrame(Rect(RW - W * 40 / 750 - W * 44 / 750, 0, W * 44 / 750, RH));
  showMute_->setContentHorizontalAlignment(platform::ContentHorizontalAlignment::Right);
  showMute_->titleLabel()->setFont(platform::Font::systemFontOfSize(15));
  showMute_->setHidden(true);
  showMute_->setAccessibilityIdentifier("showMute");
  // The row owns its buttons, so their handlers hold it by address.
  auto* self = this;
  showMute_->addTargetActionForControlEvents(
      [self](platform::Control& c) { self->MuteAction(dynamic_cast<platform::Button*>(&c)); },
      platform::ControlEvent::TouchUpInside);
  content->addSubview(showMute_);

  // The command frames start at RH or below, under the normal row, so they need the extra height
  // of an expanded row. Each command has a normal frame for standing beside the other and a
  // centred one for standing alone. With W and RW both 750, the normal speaker icon spans x 90 to
  // 120 and its text button 135 to 285; centred, they span 270 to 300 and 330 to 480.
  rcSetSpeakerImgBtnNormal_ = Rect(W * 90 / 750, RH + H * 28 / 1334, W * 30 / 750, H * 34 / 1334);
  rcSetSpeakerImgBtnCenter_ = Rect(RW / 2 - W * 105 / 750, RH + H * 28 / 1334, W * 30 / 750, H * 34 / 1334);
  rcSetSpeakerBtnNormal_ = Rect(W * 90 / 750 + W * 30 / 750 + W * 15 / 750, RH, W * 150 / 750, H * 90 / 1334);
  rcSetSpeakerBtnCenter_ = Rect(RW / 2 - W * 105 / 750 + W * 60 / 750, RH, W * 150 / 750, H * 90 / 1334);
  // K and C are the left edges of the remove button in its normal and centred place: 540 and 338
  // when W and RW are both 750. Its icon is placed back from that edge by a gap of 15 and its own
  // width of 31.
  const double K = RW - W * 90 / 750 - W * 120 / 750, C = RW / 2 + W * 83 / 750 - W * 120 / 750;
  rcKickOutBtnNormal_ = Rect(K, RH, W * 120 / 750, H * 90 / 1334);
  rcKickOutBtnCenter_ = Rect(C, RH, W * 120 / 750, H * 90 / 1334);
  rcKickOutImgBtnNormal_ = Rect(K - W * 15 / 750 - W * 31 / 750, RH + H * 30 / 1334, W * 31 / 750, H * 35 / 1334);
  rcKickOutImgBtnCenter_ = Rect(C - W * 46 / 750, RH + H * 30 / 1334, W * 31 / 750, H * 35 / 1334);

  // Makes a text button that carries a command's tap; the matching icon beside it is made without
  // touch handling.
  auto command = [&](const char* key, const Rect& frame, const char* id, void (AttendeeListMgrCell::*action)(platform::Button*)) {
    auto button = makeButton();
    button->setFrame(frame);
    button->setTitleForState(platform::localized(key), Normal);
    button->setTitleColorForState(text, Normal);
    button->titleLabel()->setFont(getAttendeeMgrFont());
    button->setAccessibilityIdentifier(id);
    button->addTargetActionForControlEvents(
        [self, action](platform::Control& c) { (self->*action)(dynamic_cast<platform::Button*>(&c)); },
        platform::ControlEvent::TouchUpInside);
    return button;
  };
  auto icon = [&](const char* image, const Rect& frame) {
    auto button = makeButton();
    button->setFrame(frame);
    button->setImageForState(TCResourceImage::tvboxImageNamed(image), Normal);
    button->setUserInteractionEnabled(false);
    return button;
  };
  setSpeakerImgBtn_ = icon("set_speaker", rcSetSpeakerImgBtnNormal_);
  content->addSubview(setSpeakerImgBtn_);
  setSpeakerBtn_ = command("SetSpeaker", rcSetSpeakerBtnNormal_, "setSpeakerBtn", &AttendeeListMgrCell::setSpeakerAction);
  content->addSubview(setSpeakerBtn_);
  kickOutBtn_ = command("KickOutConf", rcKickOutBtnNormal_, "kickOutBtn", &AttendeeListMgrCell::kickOutConfAction);
  content->addSubview(kickOutBtn_);
  kickOutImgBtn_ = icon("kick_out", rcKickOutImgBtnNormal_);
  content->addSubview(kickOutImgBtn_);
  // A new row starts without commands; a refresh decides which to show.
  showCommands(false, false, false, false);

  nullAttendName_ = AttendeeRowText::makePlaceholder();
  content->addSubview(nullAttendName_);
}

// Sets the visibility of both commands on every call, so nothing carries over from the last
// attendee. Each icon follows its text button, and a centred flag has no effect while its command
// is hidden.
void AttendeeListMgrCell::showCommands(bool speaker, bool speakerCentred, bool remove, bool removeCentred) {
  setSpeakerBtn_->setHidden(!speaker);
  setSpeakerImgBtn_->setHidden(!speaker);
  kickOutBtn_->setHidden(!remove);
  kickOutImgBtn_->setHidden(!remove);
  if (speaker) {
    setSpeakerBtn_->setFrame(speakerCentred ? rcSetSpeakerBtnCenter_ : rcSetSpeakerBtnNormal_);
    setSpeakerImgBtn_->setFrame(speakerCentred ? rcSetSpeakerImgBtnCenter_ : rcSetSpeakerImgBtnNormal_);
  }
  if (remove) {
    kickOutBtn_->setFrame(removeCentred ? rcKickOutBtnCenter_ : rcKickOutBtnNormal_);
    kickOutImgBtn_->setFrame(removeCentred ? rcKickOutImgBtnCenter_ : rcKickOutImgBtnNormal_);
  }
}

// Leaves the entry and the name label's visibility alone, because this also serves an entry whose
// attendee cannot be found.
void AttendeeListMgrCell::clearAttendee() {
  showImgBtn_->setHidden(true);
  showModeImg_->setHidden(true);
  showMute_->setHidden(true);
  showCommands(false, false, false, false);
  showAttionalInfoLabel_->setText("");
  showAttionalInfoLabel_->setHidden(true);
  showAttendeeNameLabel_->setText("");
}

void AttendeeListMgrCell::showPlaceholder() {
  // Without an entry, canPassOn turns away any later tap.
  previewInfo_.reset();
  clearAttendee();
  showAttendeeNameLabel_->setHidden(true);
  AttendeeRowText::showPlaceholder(*nullAttendName_);
}

void AttendeeListMgrCell::refreshInfoCellIndexPath(const std::shared_ptr<CConfUserPreviewInfo>& entry,
                                                   platform::IndexPath indexPath) {
  if (!entry) {
    showPlaceholder();
    return;
  }
  nullAttendName_->setHidden(true);
  // Undoes the hiding done by showPlaceholder or clearAttendee when the row is reused.
  showAttionalInfoLabel_->setHidden(false);
  showAttendeeNameLabel_->setHidden(false);
  previewInfo_ = entry;
  // Kept for setSpeakerAction, which reports where the row stood at its last refresh.
  indexPath_ = indexPath;
  const auto user = TBAttendeeListService::sharedInstance()->getConferenceUserInfo(entry->UserID());
  if (!user) {
    // Nothing of the attendee the row showed before may stay.
    clearAttendee();
    return;
  }
  const auto s = AttendeeRowText::screenSize();
  const double W = s.width, RW = getCellWidth(), RH = getCellHeight();

  // The first matching client kind wins, in the order box, PC, phone; an attendee of no such kind
  // gets no avatar.
  const char* avatar = user->isBoxClient() ? "boxjoin" : user->isPCClient() ? "pcjoin" : user->isPhoneClient() ? "avatar_03" : nullptr;
  showImgBtn_->setHidden(avatar == nullptr);
  if (avatar) showImgBtn_->setImageForState(TCResourceImage::tvboxImageNamed(avatar), Normal);

  auto main = TBMainCltService::sharedInstance();
  const bool selfMaster = main->isSelfMaster(), selfSpeaker = main->isSelfSpeaker();
  // Commands need a row that is both selected and expanded. An attendee who is already master and
  // speaker gets none, whoever is looking.
  if (!(bSelect_ && bExpand_) || (user->isMaster() && user->isSpeaker())) {
    showCommands(false, false, false, false);
  } else if (user->isSpeaker()) {
    // The speaker can be removed by a host only.
    showCommands(false, false, selfMaster, true);
  } else if (user->isMaster() || (selfSpeaker && !selfMaster)) {
    // Set speaker stands alone, and so centred, in two cases: the attendee is the master, or the
    // local user is a speaker without being master. Such a user therefore gets no remove command
    // on any row.
    showCommands(true, true, false, false);
  } else {
    // What is left is an attendee who is neither master nor speaker, with both commands side by
    // side in their normal frames.
    showCommands(true, false, true, false);
  }

  // The mute button needs a local user who is master and an attendee with open audio who is not a
  // desktop share. Muted audio does not hide it but changes its picture.
  const bool muteShown = selfMaster && !user->isDesktopShare() && user->isAudioOpen();
  showMute_->setHidden(!muteShown);
  if (muteShown) {
    showMute_->setImageForState(TCResourceImage::tvboxImageNamed(user->isAudioMute() ? "mute_vocie" : "voice"), Normal);
  }

  // With W and RW both 750 the text may reach 666 beside the mute button, exactly that button's
  // left edge, and 720 without it.
  double limit = muteShown ? RW - W * 40 / 750 - W * 44 / 750 : RW - W * 30 / 750;
  if (entry->PreviewType() == CConfUserPreviewInfo::CNFPT_DESKTOP) {
    // Desktop sharing takes precedence over the client kind: it reserves 49 of 750 units for icon
    // and gap, a phone 44. Other clients reserve nothing here.
    limit -= W * 29 / 750 + W * 20 / 750;
  } else if (user->isPhoneClient()) {
    limit -= W * 24 / 750 + W * 20 / 750;
  }
  const double X0 = AttendeeRowText::nameLeft();
  // The returned position anchors the device icon, so the labels must be laid out first.
  const double anchor = AttendeeRowText::layoutNameAndTags(
      *showAttendeeNameLabel_, *showAttionalInfoLabel_, user->UserName().value_or(""),
      AttendeeRowText::roleTags(*entry, *user, main->getSelfUserID()), X0, limit, RH);
  const auto device = AttendeeRowText::deviceIcon(*entry, *user, anchor, AttendeeRowText::Row::Manager);
  // Hiding comes first so that an attendee without a device icon does not keep the previous one's.
  showModeImg_->setHidden(!device);
  if (device) {
    showModeImg_->setImageForState(TCResourceImage::tvboxImageNamed(device->image), Normal);
    showModeImg_->setFrame(device->frame);
  }
}

// Fills entry and to for the caller, who may use them only when the result is true: a failure at
// the delegate has already set entry.
bool AttendeeListMgrCell::canPassOn(platform::Button* button, const char* operation,
                                    std::shared_ptr<CConfUserPreviewInfo>& entry,
                                    std::shared_ptr<AttendeeListMgrCellDelegate>& to) const {
  const std::string name(operation);
  if (!button) {
    TC_FLOG << name << " btn is nil";
    return false;
  }
  // Turns the weak reference into an owning one, as is done for the delegate below, so both stay
  // alive during the delegate's call even if it rebuilds the list.
  entry = previewInfo();
  if (!entry) {
    TC_FLOG << name << " _info is nil";
    return false;
  }
  to = delegate();
  if (!to) {
    TC_FLOG << name << " _delegate is nil";
    return false;
  }
  return true;
}

void AttendeeListMgrCell::MuteAction(platform::Button* button) {
  std::shared_ptr<CConfUserPreviewInfo> entry;
  std::shared_ptr<AttendeeListMgrCellDelegate> to;
  // The row does not switch its own icon; the new state appears at a refresh after the attendee's
  // data has changed.
  if (canPassOn(button, "MuteAction", entry, to)) to->changeMuteAction(entry);
}

void AttendeeListMgrCell::setSpeakerAction(platform::Button* button) {
  std::shared_ptr<CConfUserPreviewInfo> entry;
  std::shared_ptr<AttendeeListMgrCellDelegate> to;
  // Unlike the other two actions this one also passes the row's position, as stored by the last
  // refresh with an entry.
  if (canPassOn(button, "setSpeakerAction", entry, to)) to->setSpeakerAction(entry, indexPath_);
}

void AttendeeListMgrCell::kickOutConfAction(platform::Button* button) {
  std::shared_ptr<CConfUserPreviewInfo> entry;
  std::shared_ptr<AttendeeListMgrCellDelegate> to;
  // The request goes out without a confirmation step here; the delegate decides what follows.
  if (canPassOn(button, "kickOutConfAction", entry, to)) to->kickOutConfAction(entry);
}
