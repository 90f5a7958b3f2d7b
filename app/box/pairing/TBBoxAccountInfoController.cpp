/*
 * Shows the box account's expiry text in a one-row table, with a warning and a renewal button
 * below it. Loading builds the views and then sets the warning and button once from the cached
 * expiry status; later appearances only place them again. The row reads the cache whenever the
 * table asks for its cell. Renewing is done by telephone: the button opens a sheet, and its call
 * choice opens a phone link.
 */
#include "app/box/pairing/TBBoxAccountInfoController.h"

#include "app/baselib/UIColorAddition.h"
#include "app/uikit/LeftImage_LRTextCell.h"
#include "app/uikit/UITableViewCommon.h"
#include "app/box/services/TCTVBoxCache.h"
#include "app/infra/TCServiceSettings.h"
#include "app/infra/Tool.h"
#include "app/uikit/AlertController.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/system_services.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"

using platform::ControlState::Highlighted;
using platform::ControlState::Normal;
using platform::Rect;

void TBBoxAccountInfoController::viewDidLoad() {
  TBSettingController::viewDidLoad();
  // Done after the base class has loaded, so a right-hand item set there is dropped as well.
  navigationItem().setRightBarButtonItem(nullptr);
  setTitle(platform::localized("Account"));
  setBackButton();
  auto& theme = TCThemeHelper::sharedGTThemeHelper();

  // The identifier given here must match the one used when a row is dequeued, and the factory must
  // make this cell type, because the row code casts to it.
  settingTableView_ = addSettingTableView(
      kCellIdentifier, [](const std::string& id) { return std::make_shared<LeftImage_LRTextCell>(id); });

  txtTipSmall_ = UIButtonEnlargeEdge::buttonWithType();
  txtTipSmall_->setBackgroundColor(platform::Color::clear());
  for (unsigned state : {Normal, Highlighted}) {
    txtTipSmall_->setImageForState(TCResourceImage::tvboxImageNamed("info_red"), state);
    txtTipSmall_->setTitleColorForState(theme.getTvBoxRedTextColor(), state);
  }
  txtTipSmall_->imageView()->setContentMode(platform::ContentMode::ScaleAspectFit);
  txtTipSmall_->setImageEdgeInsets({10, 0, 10, 0});
  txtTipSmall_->titleLabel()->setFont(platform::Font::systemFontOfSize(15));
  txtTipSmall_->titleLabel()->setTextAlignment(platform::TextAlignment::Center);
  txtTipSmall_->titleLabel()->setLineBreakMode(platform::LineBreakMode::TruncateTail);
  // The negative left inset lets the title reach 15 points closer to the picture.
  txtTipSmall_->setTitleEdgeInsets({0, -15, 0, 0});
  // The warning is a button only for its layout of picture beside text; with interaction off it
  // takes no taps.
  txtTipSmall_->setUserInteractionEnabled(false);
  view()->addSubview(txtTipSmall_);

  renewBtn_ = addGreyButton("MessageImmediatelyRenew");
  renewBtn_->setTag(kRenewTag);
  renewBtn_->setTitleColorForState(theme.getTvBoxDeepYellowBtnColor(), Normal);
  renewBtn_->titleLabel()->setMinimumScaleFactor(0.8);
  // The controller holds the button and the button holds this action, so a strong reference here
  // would keep both alive for good.
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  renewBtn_->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto self = std::dynamic_pointer_cast<TBBoxAccountInfoController>(weak.lock())) self->renewAction();
      },
      platform::ControlEvent::TouchUpInside);

  layoutButtons();
  // Both start hidden, and checkSetMealState then decides: it always shows the button, but shows
  // the warning only when expiry is near.
  txtTipSmall_->setHidden(true);
  renewBtn_->setHidden(true);
  checkSetMealState();
}

void TBBoxAccountInfoController::viewWillAppear(bool animated) {
  TBSettingController::viewWillAppear(animated);
  layoutButtons();
}

void TBBoxAccountInfoController::layoutButtons() {
  // Both values are shares of the screen height: on a screen 568 high the warning gets about 154
  // and the button about 124.
  const double H = platform::Screen::mainScreen().bounds().height();
  pinAboveBottom(txtTipSmall_, H * 520 / 1921, 40);
  pinAboveBottom(renewBtn_, H * 420 / 1921, 40);
}

void TBBoxAccountInfoController::checkSetMealState() {
  auto& cache = TCTVBoxCache::sharedVideoCache();
  // Only status 1 turns on the warning and enables the button. With any other value the button
  // stays visible but is disabled and grey.
  const bool aboutToExpire = cache.getExpireStatus() == 1;
  txtTipSmall_->setHidden(!aboutToExpire);
  renewBtn_->setHidden(false);
  renewBtn_->setEnabled(aboutToExpire);
  if (aboutToExpire) {
    // The cached day text goes between two localized halves, so both translations must still read
    // correctly around it. The title is left alone in the other case, where the warning is hidden.
    txtTipSmall_->setTitleForState(platform::localized("MessagePleaseRenew1") + cache.expireDay() +
                                       platform::localized("MessagePleaseRenew2"),
                                   Normal);
    renewBtn_->setBackgroundImageForState(stretchedImage("button_normal"), Normal);
  } else {
    // Each branch sets the background, so running the check again after a status change replaces
    // the earlier picture.
    renewBtn_->setBackgroundImageForState(
        std::make_shared<const platform::Image>(Tool::imageWithColor({0xdd, 0xdd, 0xdd, 0xff})), Normal);
  }
}

// Nothing is renewed here; the sheet only offers to call customer service or to cancel.
void TBBoxAccountInfoController::renewAction() {
  auto alert = AlertController::initWithTitleMessageViewController(
      "", platform::localized("MessageCallCustomerServicePhone"), weak_from_this());
  // The call action holds the controller weakly, so an open sheet does not keep the screen alive,
  // and a choice made after it is gone does nothing.
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  alert->addButtonType(AlertChoice::itemWithLabelAction(platform::localized("Call"),
                                                        [weak] {
                                                          if (auto self = std::dynamic_pointer_cast<
                                                                  TBBoxAccountInfoController>(weak.lock())) {
                                                            self->callCustomServicePhone();
                                                          }
                                                        }),
                       AlertChoiceType_Destructive);
  alert->addButtonType(AlertChoice::itemWithLabel(platform::localized("Cancel")), AlertChoiceType_Cancel);
  alert->show();
}

void TBBoxAccountInfoController::callCustomServicePhone() {
  // The hotline is read from the settings at the moment of the call, and the tel scheme makes the
  // system treat it as a phone number.
  platform::SystemUrlOpener::shared().openUrl("tel:" + TCServiceSettings::serviceHotline());
}

void TBBoxAccountInfoController::dismissSelf() {
  TBSettingController::dismissSelf();
  popSelf();
}

int TBBoxAccountInfoController::tableViewNumberOfRowsInSection(platform::TableView&, int) { return 1; }

std::shared_ptr<platform::TableViewCell> TBBoxAccountInfoController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<LeftImage_LRTextCell>(
      table.dequeueReusableCellWithIdentifierForIndexPath(kCellIdentifier, ip));
  if (!cell) return cell;
  cell->leftLabel()->setText(platform::localized("MessageAccountSet"));
  cell->rightLabel()->setText(TCTVBoxCache::sharedVideoCache().expireDayStr());
  cell->rightLabel()->setFont(platform::Font::systemFontOfSize(14));
  // A reused cell can still carry earlier pictures, so both are cleared each time, just as the
  // texts are set each time.
  cell->alertView()->setImage(nullptr);
  cell->imageView()->setImage(nullptr);
  cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
  cell->setAccessoryType(platform::TableViewCellAccessoryType::None);
  UITableViewCommon::addLineforPlainCellForRowAtIndexPathWithLeftSpace(table, *cell, ip, 20);
  return cell;
}

double TBBoxAccountInfoController::tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) {
  return LeftImage_LRTextCell::cellHeight();
}

double TBBoxAccountInfoController::tableViewHeightForHeaderInSection(platform::TableView&, int) { return 10; }

std::shared_ptr<platform::View> TBBoxAccountInfoController::tableViewViewForFooterInSection(platform::TableView&,
                                                                                          int) {
  // An empty view stands in for the footer, so no text or picture appears under the row.
  return std::make_shared<platform::View>();
}

void TBBoxAccountInfoController::tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                                                  platform::IndexPath ip) {
  // The row leads nowhere; the selection is undone so that the table does not keep it.
  table.deselectRowAtIndexPath(ip, true);
}
