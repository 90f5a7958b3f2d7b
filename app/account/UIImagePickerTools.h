#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/services/image_picker.h"

// Shows the image picker for a screen: asks for camera access first (for every source, as
// the album needs it too), lets the caller configure the picker, presents it, and after it is
// dismissed calls the caller back once on the main queue with the pick, or with nothing for a
// cancel. A picker is made for each show and dropped after it. One per process.
// Main thread only.
class UIImagePickerTools : public platform::ImagePickerControllerDelegate,
                           public std::enable_shared_from_this<UIImagePickerTools> {
 public:
  using WillPickBlock = std::function<void(platform::ImagePickerController& picker)>;
  using FinishPickBlock = std::function<void(platform::ImagePickerController& picker,
                                             const std::optional<platform::ImagePickerMediaInfo>& info)>;

  static std::shared_ptr<UIImagePickerTools> sharedInstance();

  // The picker of the current show, made when there is none: medium video quality, editing
  // allowed, laid out under all bars, videos of at most 60 s.
  std::shared_ptr<platform::ImagePickerController> imagePickerController();

  // Either callback may be empty. The camera-access answer comes asynchronously; a presenter
  // gone by then shows nothing.
  void showImagePickerControllerWithWillPickBlockWithFinishPickBlock(platform::ViewController& presenter,
                                                                    WillPickBlock willPick, FinishPickBlock finishPick);

  // Asks for camera access (the person is asked the first time only); `done` runs on the
  // main queue with the answer.
  static void checkVideoPermission(std::function<void(bool granted)> done);

  void imagePickerControllerDidFinishPickingMediaWithInfo(platform::ImagePickerController& picker,
                                                          const platform::ImagePickerMediaInfo& info) override;
  void imagePickerControllerDidCancel(platform::ImagePickerController& picker) override;

 private:
  void finish(platform::ImagePickerController& picker, std::optional<platform::ImagePickerMediaInfo> info);

  std::shared_ptr<platform::ImagePickerController> imagePickerController_;
  FinishPickBlock finishPickBlock_;
  // Shows asked for so far (main thread). The camera's answers come back in any order;
  // only the latest show's answer presents the picker.
  uint64_t shows_ = 0;
};
