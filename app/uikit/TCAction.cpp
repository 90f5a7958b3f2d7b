/*
 * Creates, copies and runs menu entries, and prepares the collection cells that show them. The
 * factories funnel into one that takes title, icon and handler, with the ring colour set
 * afterwards. Running an entry passes the entry itself to its handler.
 */
#include "app/uikit/TCAction.h"

std::shared_ptr<TCAction> TCAction::actionWithTitleImgIconHandler(std::string title,
                                                                  std::shared_ptr<const platform::Image> icon,
                                                                  Handler handler) {
  return std::make_shared<TCAction>(std::move(title), std::move(icon), std::move(handler));
}

std::shared_ptr<TCAction> TCAction::actionWithTitleHandler(std::string title, Handler handler) {
  return actionWithTitleImgIconHandler(std::move(title), nullptr, std::move(handler));
}

std::shared_ptr<TCAction> TCAction::actionWithTitleImgIconBorderColorHandler(std::string title,
                                                                             std::shared_ptr<const platform::Image> icon,
                                                                             platform::Color borderColor,
                                                                             Handler handler) {
  auto action = actionWithTitleImgIconHandler(std::move(title), std::move(icon), std::move(handler));
  action->setBorderColor(borderColor);
  return action;
}

std::shared_ptr<TCAction> TCAction::copy() const {
  // Builds a plain TCAction, so a subclass with more state has to override copy.
  auto twin = std::make_shared<TCAction>(title_, imgIcon_, handler_);
  // A new entry starts disabled, so the flag has to be carried over.
  twin->setEnabled(enabled_);
  return twin;
}

// The enabled flag is not consulted here; a caller that wants disabled entries to stay inert has
// to check it first.
void TCAction::perform() {
  if (!handler_) return;
  // The handler may drop the last other reference to this entry.
  auto keep = weak_from_this().lock();
  // Running a copy lets the handler call setHandler on this entry without destroying the function
  // that is executing.
  auto run = handler_;
  run(*this);
}

std::shared_ptr<platform::CollectionViewCell> prepareActionCell(platform::CollectionView& cv,
                                                                platform::IndexPath ip,
                                                                const std::string& identifier) {
  auto cell = cv.dequeueReusableCellWithReuseIdentifierForIndexPath(identifier, ip);
  if (!cell) cell = std::make_shared<platform::CollectionViewCell>(identifier);
  cell->setFrame(cv.frameForItemAtIndexPath(ip));
  auto content = cell->contentView();
  // The cell's frame is set first, so its bounds already have the size for this item.
  content->setFrame(cell->bounds());
  while (!content->subviews().empty()) content->subviews().back()->removeFromSuperview();
  content->setBackgroundColor(platform::Color::clear());
  return cell;
}
