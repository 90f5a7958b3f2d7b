/*
 * Sets a view's frame on every call but runs its set-up hooks only on the first.
 */
#include "app/baselib/BaseView.h"

void BaseView::initViews() { setBackgroundColor(platform::Color::whiteColor()); }

void BaseView::initWithFrame(const platform::Rect& frame) {
  setFrame(frame);
  if (initialized_) return;
  // Set before the hooks run, so a nested call from one of them only changes the frame.
  initialized_ = true;
  initViews();
  initService();
}
