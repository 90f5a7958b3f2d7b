/*
 * Builds a screen with a logo and an animated row of circles once its view has loaded, and
 * supplies the circles' colours as the indicator's delegate. The logo is placed by a computed
 * centre, the indicator by constraints.
 */
#include "app/shell/BrandViewController.h"

#include <random>

#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/image_view.h"
#include "platform/ui/layout_constraint.h"

void BrandViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  auto root = view();
  root->setBackgroundColor(TCThemeHelper::sharedGTThemeHelper().getAppMainBg());

  logo_ = std::make_shared<platform::ImageView>(TCResourceImage::imageNamed("about_logo"));
  logo_->sizeToFit();
  const platform::Rect b = root->bounds();
  // Needs the size set by sizeToFit, since the logo's height decides how far up its centre goes.
  logo_->setCenter(logoCenter({b.midX(), b.midY()}, logo_->bounds().height()));
  root->addSubview(logo_);

  indicator_ = std::make_shared<platform::CircleActivityIndicatorView>(kCircles, kCircleRadius, kCircleSpacing);
  // shared_from_this requires the controller to be owned by a shared_ptr; the cast turns its base
  // pointer into the delegate interface.
  indicator_->setDelegate(std::dynamic_pointer_cast<platform::CircleActivityIndicatorDelegate>(shared_from_this()));
  indicator_->startAnimating();
  indicator_->sizeToFit();
  root->addSubview(indicator_);
  placeAtTheCenterWithView(indicator_);
}

// For a centre at y 300 and a logo 80 high: 300 - 40 - 50 = 210, which puts the bottom edge at
// 250.
platform::Point BrandViewController::logoCenter(platform::Point center, double logoHeight) {
  return {center.x, center.y - logoHeight / 2 - kLogoLift};
}

void BrandViewController::placeAtTheCenterWithView(const std::shared_ptr<platform::View>& subject) {
  using platform::LayoutAttribute;
  using platform::LayoutRelation;
  auto root = view();
  // Otherwise the constraints generated from the view's frame would conflict with the two below.
  subject->setTranslatesAutoresizingMaskIntoConstraints(false);
  platform::LayoutConstraint::activate(subject, LayoutAttribute::CenterX, LayoutRelation::Equal, root,
                                       LayoutAttribute::CenterX, 1, 0);
  platform::LayoutConstraint::activate(subject, LayoutAttribute::CenterY, LayoutRelation::Equal, root,
                                       LayoutAttribute::CenterY, 1, 0);
}

platform::Color BrandViewController::activityIndicatorViewCircleBackgroundColorAtIndex(
    platform::CircleActivityIndicatorView&, std::size_t) {
  // Three independent draws from the system's random source, each 0..255.
  static std::random_device source;
  std::uniform_int_distribution<int> channel(0, 255);
  return platform::Color::rgb(channel(source), channel(source), channel(source), 1);
}
