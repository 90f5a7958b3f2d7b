#include "app/meetings/TCArrangeViewController.h"

#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/button.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_field.h"
#include "tests/app/meetings/MeetingScreenFixture.h"

namespace {

class TCArrangeViewControllerTest : public MeetingScreenFixture {};

TEST_F(TCArrangeViewControllerTest, SendStaysDisabledUntilASubjectIsTyped) {
  auto arrange = std::make_shared<TCArrangeViewController>();
  auto navigation = std::make_shared<platform::NavigationController>(arrange);
  window->setRootViewController(navigation);
  window->layoutIfNeeded();
  EXPECT_EQ(arrange->title(), "安排会议");
  auto send = arrange->btnMeetingInvite();
  EXPECT_FALSE(send->isEnabled());
  EXPECT_EQ(send->backgroundColor(), platform::Color::rgb(207, 215, 227));
  EXPECT_FALSE(driver.tap(send));

  ASSERT_TRUE(driver.type(arrange->arrangeView()->textFieldID(), "a"));
  EXPECT_TRUE(send->isEnabled());
  EXPECT_EQ(send->backgroundColor(), TCThemeHelper::sharedGTThemeHelper().getAppMainColor());
  ASSERT_TRUE(driver.type(arrange->arrangeView()->textFieldID(), "\b"));
  EXPECT_FALSE(send->isEnabled());
  // The button sits 30 pt above the bottom, 90 % wide, below the form.
  EXPECT_EQ(send->frame(), platform::Rect(18.75, 667 - 30 - 44, 337.5, 44));
  EXPECT_EQ(arrange->arrangeView()->frame().maxY(), send->frame().minY());
}

}  // namespace
