#pragma once

#include <memory>
#include <string>

#include "app/uikit/TCBaseViewController.h"
#include "app/uikit/UIPlaceHolderTextView.h"

namespace platform {
class Button;
class ProgressHUD;
}  // namespace platform

// The problem report: a text and a submit button that is enabled only while there is text.
// The report goes through the user-centre service; on success the screen says so and pops
// itself a second later, on failure it shows the record and keeps the text. Main thread only.
class TCFeedbackViewController : public TCBaseViewController, public platform::TextViewDelegate {
 public:
  static constexpr double kSuccessSeconds = 1.0;

  std::string className() const override { return "TCFeedbackViewController"; }

  void viewDidLoad() override;
  void initViews() override;
  void setUpContraint() override;
  void initService() override;
  bool textViewShouldChangeTextInRangeReplacementText(platform::TextView& view, platform::TextRange range,
                                                      const std::string& text) override;
  void actionSubmit();

  std::shared_ptr<UIPlaceHolderTextView> textView() const { return textView_; }
  std::shared_ptr<platform::Button> btnSubmit() const { return btnSubmit_; }
  std::shared_ptr<platform::ProgressHUD> hud() const { return hud_; }

 private:
  std::shared_ptr<UIPlaceHolderTextView> textView_;
  std::shared_ptr<platform::Button> btnSubmit_;
  std::shared_ptr<platform::ProgressHUD> hud_;
};
