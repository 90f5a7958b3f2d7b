#include "app/shell/TCMainViewController.h"

#include "platform/ui/view.h"

void TCMainViewController::initViews() {
  TCBaseViewController::initViews();
  auto root = view();
  auto gesture = std::make_shared<platform::View>(root->bounds());
  gesture->setBackgroundColor(platform::Color::clear());
  gesture->setUserInteractionEnabled(true);
  root->insertSubviewAtIndex(gesture, 0);
  setViewForGesture(gesture);
}
