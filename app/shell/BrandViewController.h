#pragma once

#include <memory>

#include "platform/ui/circle_activity_indicator.h"
#include "platform/ui/image_view.h"
#include "platform/ui/view_controller.h"

// What the main window shows while nobody is signed in, under the sign-in window: the
// logo above a row of circles in random colours on the theme's background. Main thread only.
class BrandViewController : public platform::ViewController, public platform::CircleActivityIndicatorDelegate {
 public:
  static constexpr std::size_t kCircles = 10;
  static constexpr double kCircleRadius = 10;
  static constexpr double kCircleSpacing = 5;
  // The logo's bottom edge lies this far above the view's centre.
  static constexpr double kLogoLift = 50;

  std::string className() const override { return "BrandViewController"; }
  void viewDidLoad() override;

  // Centres `view` in the screen's view by two constraints.
  void placeAtTheCenterWithView(const std::shared_ptr<platform::View>& view);
  // A new random opaque colour at every question.
  platform::Color activityIndicatorViewCircleBackgroundColorAtIndex(platform::CircleActivityIndicatorView& view,
                                                                    std::size_t index) override;
  // The logo's centre for a logo of `logoHeight` in a view whose centre is `center`.
  static platform::Point logoCenter(platform::Point center, double logoHeight);

  std::shared_ptr<platform::ImageView> logoView() const { return logo_; }
  std::shared_ptr<platform::CircleActivityIndicatorView> indicator() const { return indicator_; }

 private:
  std::shared_ptr<platform::ImageView> logo_;
  std::shared_ptr<platform::CircleActivityIndicatorView> indicator_;
};
