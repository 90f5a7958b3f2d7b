/*
 * Takes a screen through one round of picking an image: the camera permission, then a configured
 * and presented picker, then the pick or the cancel handed back once the picker is dismissed.
 * Control returns through the main queue twice, after the permission answer and after the
 * dismissal. Between these steps the shared object keeps the current picker, the finish callback
 * and a counter that tells the latest request from older ones.
 */
#include "app/account/UIImagePickerTools.h"

#include "app/uikit/TCAlertView.h"
#include "platform/foundation/bundle.h"
#include "platform/media/camera.h"
#include "platform/runloop/main_loop.h"

std::shared_ptr<UIImagePickerTools> UIImagePickerTools::sharedInstance() {
  // Must be owned by a shared_ptr, because showing and finishing both call shared_from_this().
  static const std::shared_ptr<UIImagePickerTools> tools = std::make_shared<UIImagePickerTools>();
  return tools;
}

std::shared_ptr<platform::ImagePickerController> UIImagePickerTools::imagePickerController() {
  if (!imagePickerController_) {
    imagePickerController_ = std::make_shared<platform::ImagePickerController>();
    imagePickerController_->setVideoQuality(platform::ImagePickerQualityType::Medium);
    imagePickerController_->setAllowsEditing(true);
    imagePickerController_->setEdgesForExtendedLayout(15);  // all four edges
    imagePickerController_->setVideoMaximumDuration(60);
  }
  return imagePickerController_;
}

void UIImagePickerTools::checkVideoPermission(std::function<void(bool granted)> done) {
  // The answer comes on another thread; nothing waits for it on the main thread.
  platform::CameraAuthorization::shared().requestAccess([done = std::move(done)](bool granted) {
    platform::MainLoop::shared().post([done, granted] { done(granted); });
  });
}

void UIImagePickerTools::showImagePickerControllerWithWillPickBlockWithFinishPickBlock(platform::ViewController& presenter,
                                                                                      WillPickBlock willPick,
                                                                                      FinishPickBlock finishPick) {
  // Weak references, so waiting for the permission answer keeps neither the screen nor this object
  // alive.
  std::weak_ptr<platform::ViewController> weakPresenter = presenter.shared_from_this();
  std::weak_ptr<UIImagePickerTools> weakSelf = shared_from_this();
  const uint64_t show = ++shows_;
  checkVideoPermission([weakPresenter, weakSelf, show, willPick = std::move(willPick),
                        finishPick = std::move(finishPick)](bool granted) {
    auto self = weakSelf.lock();
    // With shows 1 and 2 both waiting, shows_ is 2, so the answer to show 1 is dropped whichever
    // comes first. A dropped show ends silently, with neither of its callbacks called.
    if (!self || show != self->shows_) return;
    // A refusal ends the round with this alert; finishPick is not called.
    if (!granted) {
      TCAlertView::titleMessageCancelButtonTitleOtherButtonTitles(
          "", platform::localized("需要访问您的相机。\n请启用相机-设置/隐私/相机"), platform::localized("知道了"),
          std::nullopt)
          ->show();
      return;
    }
    auto presenter = weakPresenter.lock();
    if (!presenter) return;
    auto picker = self->imagePickerController();
    // Runs before the presentation, so the caller can still choose the source. The delegate is set
    // afterwards and replaces one set in willPick.
    if (willPick) willPick(*picker);
    picker->setDelegate(self);
    if (finishPick) self->finishPickBlock_ = finishPick;
    presenter->presentViewController(picker, true, {});
  });
}

void UIImagePickerTools::imagePickerControllerDidFinishPickingMediaWithInfo(platform::ImagePickerController& picker,
                                                                            const platform::ImagePickerMediaInfo& info) {
  finish(picker, info);
}

void UIImagePickerTools::imagePickerControllerDidCancel(platform::ImagePickerController& picker) {
  finish(picker, std::nullopt);
}

void UIImagePickerTools::finish(platform::ImagePickerController& picker,
                                std::optional<platform::ImagePickerMediaInfo> info) {
  std::weak_ptr<UIImagePickerTools> weakSelf = shared_from_this();
  // Keeps the picker alive until the callback has run, even though the member below lets go of it
  // first.
  auto held = std::static_pointer_cast<platform::ImagePickerController>(picker.shared_from_this());
  picker.dismissViewController(true, [weakSelf, held, info = std::move(info)] {
    // Posted instead of called directly, so the callback runs after the dismissal's completion
    // handler has returned and may present another screen.
    platform::MainLoop::shared().post([weakSelf, held, info] {
      auto self = weakSelf.lock();
      if (!self) return;
      // Taken out and cleared before the call, so each stored callback runs at most once and a new
      // show started from inside it can store its own. The explicit nullptr is needed because a
      // moved-from std::function has an unspecified state.
      auto block = std::move(self->finishPickBlock_);
      self->finishPickBlock_ = nullptr;
      // Drops only the picker that has just finished; one made for a newer show stays.
      if (self->imagePickerController_ == held) self->imagePickerController_.reset();
      if (block) block(*held, info);
    });
  });
}
