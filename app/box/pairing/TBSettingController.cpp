/*
 * Gives the settings pages their shared behaviour: tips shown as toasts while a page is on screen,
 * and helpers that build and place tables, rows and buttons. viewWillAppear makes the page the
 * settings service's delegate and schedules a first toast; viewWillDisappear undoes both. Events
 * from the service lead to showTipDelayToastOnView, which uses the strip computed in initViews, so
 * initViews must run before a toast is due. Tables go through addSettingTableView, and
 * contentFrame keeps them below the navigation bar.
 */
#include "app/box/pairing/TBSettingController.h"

#include <algorithm>

#include "app/uikit/LeftImage_LRTextCell.h"
#include "app/uikit/UITableViewCommon.h"
#include "app/box/services/TBMainCltService.h"
#include "app/infra/TCLog.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/animation.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"

TBSettingController::~TBSettingController() { cancelFirstTip(); }

void TBSettingController::initViews() {
  TBBaseViewController::initViews();
  const platform::Rect screen = platform::Screen::mainScreen().bounds();
  // Full width, and 80 / 1334 of the height: 40 on a screen 667 high.
  rcTipMessage_ = platform::Rect(0, 0, screen.width(), screen.height() * 80 / 1334);
}

void TBSettingController::viewWillAppear(bool animated) {
  TBBaseViewController::viewWillAppear(animated);
  // The bar may lie over the page differently on this stack.
  if (auto table = settingTable_.lock()) pinToContent(table);
  TBSettingService::sharedInstance()->setDelegate(std::dynamic_pointer_cast<TBSettingController>(shared_from_this()));
  cancelFirstTip();
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  firstTip_ = platform::ui_clock::after(kFirstTipDelay, [weak] {
    auto self = std::dynamic_pointer_cast<TBSettingController>(weak.lock());
    if (!self) return;
    // The timer has fired, so its id is dropped before the toast starts; cancelFirstTip would
    // otherwise try to cancel an id already used up.
    self->firstTip_ = 0;
    self->onShowTipDelayToast();
  });
}

void TBSettingController::viewWillDisappear(bool animated) {
  TBBaseViewController::viewWillDisappear(animated);
  // The delegate is cleared without a look at who holds it, so this has to run before the next
  // page sets itself in viewWillAppear.
  TBSettingService::sharedInstance()->setDelegate({});
  // The delayed start would take the queued tips onto a page no longer shown.
  cancelFirstTip();
  exitTipDelayToastOnView();
}

void TBSettingController::cancelFirstTip() {
  if (!firstTip_) return;
  platform::ui_clock::cancel(firstTip_);
  firstTip_ = 0;
}

// isViewLoaded is tested first so that view() is not asked for on a page that has none yet.
bool TBSettingController::isViewHidden() { return !isViewLoaded() || view()->isHidden(); }

void TBSettingController::onConfUserEnterNotify(const ConfUserInfoList&) {
  if (!isViewHidden()) showTipDelayToastOnView();
}

void TBSettingController::onConfUserQuitNotifyUserName(std::int64_t userID, const std::optional<std::string>&) {
  if (!isViewHidden() && userID != TBMainCltService::sharedInstance()->getSelfUserID()) showTipDelayToastOnView();
}

void TBSettingController::onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>&) {
  if (!isViewHidden()) showTipDelayToastOnView();
}

void TBSettingController::onShowErrorMessage(const std::string& text) { showTipMessage(text); }

void TBSettingController::showTipDelayToastOnView() {
  TC_FLOG << "setToastMsg:" << className();
  beginTipDelayToast(rcTipMessage_);
}

void TBSettingController::exitTipDelayToastOnView() { exitTipDelayToast(); }

void TBSettingController::onShowTipDelayToast() { showTipDelayToastOnView(); }

void TBSettingController::popSelf() {
  if (auto* nav = navigationController()) nav->popViewController(true);
}

std::shared_ptr<platform::TableView> TBSettingController::addSettingTableView(const std::string& reuseIdentifier,
                                                                            platform::TableView::CellFactory factory) {
  auto table = std::make_shared<platform::TableView>(contentFrame(), platform::TableViewStyle::Plain);
  table->setBackgroundColor(platform::Color::clear());
  table->setSeparatorStyle(platform::TableViewSeparatorStyle::None);
  table->setSeparatorInset({});
  table->setBounces(false);
  table->registerCellForReuseIdentifier(reuseIdentifier, std::move(factory));
  // shared_from_this needs a page already owned by a shared_ptr, so this cannot be called from a
  // constructor. A table interface that the page does not implement comes out of the cast as null.
  auto self = shared_from_this();
  table->setDataSource(std::dynamic_pointer_cast<platform::TableViewDataSource>(self));
  table->setDelegate(std::dynamic_pointer_cast<platform::TableViewDelegate>(self));
  view()->addSubview(table);
  pinToContent(table);
  settingTable_ = table;
  return table;
}

void TBSettingController::pinToContent(const std::shared_ptr<platform::TableView>& table) {
  table->setFrame(contentFrame());
  auto page = view();
  // contentFrame adds bounds().minY() and this takes it off again, leaving the bar's height as the
  // offset. remakeConstraints replaces the earlier set, so viewWillAppear can call this each time.
  const double top = contentFrame().minY() - page->bounds().minY();
  platform::remakeConstraints(table, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(page).offset(top);
    m.left().right().bottom().equalTo(page);
  });
}

// The distance runs from the page's bottom to the view's top edge, not to its bottom edge. On a
// 375 x 667 page, a distance of 100 and a height of 44 put the view at y 567 to 611 and x 20 to
// 355.
void TBSettingController::pinAboveBottom(const std::shared_ptr<platform::View>& view, double distance,
                                         double height) {
  auto page = this->view();
  const platform::Rect bounds = page->bounds();
  view->setFrame(platform::Rect(20, bounds.maxY() - distance, bounds.width() - 40, height));
  platform::remakeConstraints(view, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(platform::ViewAttribute{page, platform::LayoutAttribute::Bottom}).offset(-distance);
    m.left().equalTo(page).offset(20);
    m.right().equalTo(page).offset(-20);
    m.height().equalTo(height);
  });
}

std::shared_ptr<platform::TableViewCell> TBSettingController::checkedRow(platform::TableView& table,
                                                                        platform::IndexPath ip,
                                                                        const std::string& reuseIdentifier,
                                                                        const std::string& name) {
  // The identifier must be registered with a factory that makes LeftImage_LRTextCheckCell; for
  // another type the cast gives null and so does this method.
  auto cell = std::dynamic_pointer_cast<LeftImage_LRTextCheckCell>(
      table.dequeueReusableCellWithIdentifierForIndexPath(reuseIdentifier, ip));
  if (!cell) return nullptr;
  cell->alertView()->setImage(nullptr);
  cell->leftLabel()->setText(name);
  cell->setCheck(true);
  UITableViewCommon::addLineforPlainCellForRowAtIndexPathWithLeftSpace(table, *cell, ip, 20);
  cell->setAccessoryType(platform::TableViewCellAccessoryType::None);
  return cell;
}

std::shared_ptr<const platform::Image> TBSettingController::stretchedImage(const std::string& name) {
  auto image = TCResourceImage::tvboxImageNamed(name);
  if (!image) return nullptr;
  // The caps keep the first two points at the left and top unstretched, so the corners hold their
  // shape when a small picture fills a wide button.
  return std::make_shared<const platform::Image>(image->stretchableImageWithLeftCapWidthTopCapHeight(2, 2));
}

// The button comes back without a frame; the caller has to place it, for instance with
// pinAboveBottom.
std::shared_ptr<UIButtonEnlargeEdge> TBSettingController::addGreyButton(const std::string& titleKey) {
  auto button = UIButtonEnlargeEdge::buttonWithType();
  button->setTitleForState(platform::localized(titleKey), platform::ControlState::Normal);
  button->setTitleColorForState(TCThemeHelper::sharedGTThemeHelper().getTvBoxLightGrayTextColor(),
                                platform::ControlState::Normal);
  button->setBackgroundImageForState(stretchedImage("button_normal"), platform::ControlState::Normal);
  button->setBackgroundImageForState(stretchedImage("button_press"), platform::ControlState::Highlighted);
  view()->addSubview(button);
  return button;
}

platform::Rect TBSettingController::contentFrame() {
  platform::Rect page = view()->bounds();
  // An opaque bar ends where the page begins: adding its height again would push the
  // page's content that far off the screen's bottom.
  const double top = std::clamp(topLayoutGuideLength(), 0.0, page.height());
  // The clamp keeps the height from going negative, even for a guide longer than the page. With a
  // guide of 64 on a page 667 high, the content starts at 64 and is 603 high.
  return platform::Rect(page.minX(), page.minY() + top, page.width(), page.height() - top);
}
