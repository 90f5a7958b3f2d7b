/*
 * Shows one meeting as a two-section table above a tool bar and runs the actions on it. The record
 * has to be set first: initViews builds the invitee strip from it and initService the information
 * rows, so a later setMeetingInfo does not refresh either by itself. Button and alert callbacks
 * hold the controller weakly and stop when it is gone. Sharing, deleting and the strip go through
 * TCMeetingInvitation, while editing pushes another screen with the same record.
 */
#include "app/meetings/TCMeetingInfoViewController.h"

#include "app/infra/NSDateTCDateFormat.h"
#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/meetings/MeetingProgress.h"
#include "app/meetings/TCArrangeService.h"
#include "app/meetings/TCEditInviteMeetingViewController.h"
#include "app/meetings/TCMeetingInfoCell.h"
#include "app/meetings/TCMeetingInvitation.h"
#include "app/uikit/TCAlertView.h"
#include "app/uikit/TCIconSheetViewController.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/string_format.h"
#include "platform/ui/button.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view_cell.h"

using platform::IndexPath;
using platform::Rect;

namespace {
// The cast is not checked at run time; it holds because the weak pointers passed in here come from
// this class's own weak_from_this(). The result is null once the screen is gone, and otherwise
// keeps it alive while the callback runs.
std::shared_ptr<TCMeetingInfoViewController> lockInfoScreen(const std::weak_ptr<platform::ViewController>& weak) {
  return std::static_pointer_cast<TCMeetingInfoViewController>(weak.lock());
}
}  // namespace

void TCMeetingInfoViewController::setMeetingInfo(TCMeetingInfo info) {
  meetingInfo_ = std::move(info);
  // Clearing first keeps the former meeting's invitees out when a second record is set. arrMember_
  // feeds both the strip and the count in the section header, so the two agree on skipped entries.
  arrMember_.clear();
  arrMember_.reserve(3);
  for (const auto& attendee : meetingInfo_.attendees()) arrMember_.push_back(attendee.contactObjectValue());
}

void TCMeetingInfoViewController::viewDidLoad() {
  TCBaseViewController::viewDidLoad();
  setTitle(platform::localized("会议详情"));
}

// Constraints come last because they tie the table's bottom to the tool bar and place the three
// buttons, all of which must exist by then.
void TCMeetingInfoViewController::initViews() {
  TCBaseViewController::initViews();
  setupMemberView();
  setupTableViewMain();
  setupToolBar();
  setUpContraint();
}

// Relies on initViews having created the buttons, which are dereferenced here without a check. Any
// nonzero isHost counts as host; 0, also the value when the server sends no such key, turns off
// edit and delete, while sharing stays open to everyone.
void TCMeetingInfoViewController::initService() {
  TCBaseViewController::initService();
  UIButtonTCButton::setIBtnEnableStatus(*btnEnterMeeting_, true);
  arrMenuDataSource_ = TCArrangeService::meetingInfoDataSource(meetingInfo_);
  const bool host = meetingInfo_.isHost() != 0;
  btnDel_->setEnabled(host);
  btnEdit_->setEnabled(host);
}

void TCMeetingInfoViewController::setupMemberView() {
  // Created once and kept, since the member row gets a new cell on each request and takes this
  // same view in. contactStrip falls back to a plain view, so the pointer is not null.
  chosedContactView_ = TCMeetingInvitation::contactStrip(arrMember_);
}

void TCMeetingInfoViewController::setupTableViewMain() {
  tableViewMain_ = std::make_shared<platform::TableView>(Rect(), platform::TableViewStyle::Grouped);
  auto self = std::static_pointer_cast<TCMeetingInfoViewController>(shared_from_this());
  // These pointers share the controller's reference count but point at its base interfaces.
  // shared_from_this() throws unless a shared_ptr already owns the controller, so it must not be
  // built on the stack.
  tableViewMain_->setDataSource(std::shared_ptr<platform::TableViewDataSource>(self, this));
  tableViewMain_->setDelegate(std::shared_ptr<platform::TableViewDelegate>(self, this));
  tableViewMain_->setSeparatorStyle(platform::TableViewSeparatorStyle::SingleLine);
  tableViewMain_->setSeparatorColor(TCThemeHelper::sharedGTThemeHelper().getCellLineColor());
  tableViewMain_->setAllowsSelection(false);
  tableViewMain_->registerCellForReuseIdentifier(
      kCellIdentifier, [](const std::string& id) { return std::make_shared<TCMeetingInfoCell>(id); });
  // Building the footer also creates btnEnterMeeting_, which initService needs.
  tableViewMain_->setTableFooterView(tableViewFooter());
  view()->addSubview(tableViewMain_);
}

std::shared_ptr<platform::View> TCMeetingInfoViewController::tableViewFooter() {
  const double width = view()->bounds().width();
  auto footer = std::make_shared<platform::View>(Rect(0, 0, width, 88));
  btnEnterMeeting_ = UIButtonTCButton::tcButtonWithStr(platform::localized("立即入会"));
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  btnEnterMeeting_->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto me = lockInfoScreen(weak)) me->actionStartMeeting();
      },
      platform::ControlEvent::TouchUpInside);
  btnEnterMeeting_->layer().cornerRadius = 22;
  // For a view 375 wide the button starts at 18.75 and is 337.5 wide. Its height of 44 is twice
  // the corner radius, which makes the ends half circles; change the two together. The width is
  // read once, when the footer is built.
  btnEnterMeeting_->setFrame(Rect(width * 0.05, 15, width * 0.9, 44));
  footer->addSubview(btnEnterMeeting_);
  return footer;
}

// Taking the action as a member pointer lets the three tool buttons share one callback. It
// captures the controller weakly, because the controller owns the button and a strong capture
// would keep both alive for good. viewTool_ must exist before the first call.
std::shared_ptr<platform::Button> TCMeetingInfoViewController::toolButton(
    const std::string& image, void (TCMeetingInfoViewController::*action)()) {
  auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
  const auto picture = TCResourceImage::imageNamed(image);
  button->setImageForState(picture, platform::ControlState::Normal);
  // The same picture for both states, so pressing does not swap it.
  button->setImageForState(picture, platform::ControlState::Highlighted);
  button->sizeToFit();
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  button->addTargetActionForControlEvents(
      [weak, action](platform::Control&) {
        if (auto me = lockInfoScreen(weak)) ((*me).*action)();
      },
      platform::ControlEvent::TouchUpInside);
  viewTool_->addSubview(button);
  return button;
}

void TCMeetingInfoViewController::setupToolBar() {
  viewTool_ = std::make_shared<platform::View>(Rect());
  view()->addSubview(viewTool_);
  btnShare_ = toolButton("ico_share", &TCMeetingInfoViewController::actionShareMeeting);
  btnEdit_ = toolButton("ico_modif", &TCMeetingInfoViewController::actionEditMeeting);
  btnDel_ = toolButton("ico_del", &TCMeetingInfoViewController::actionDeleteMeeting);
}

void TCMeetingInfoViewController::setUpContraint() {
  auto root = view();
  platform::makeConstraints(viewTool_, [&](platform::ConstraintMaker& m) {
    m.left().right().bottom().equalTo(root);
    m.height().equalTo(kToolBarHeight);
  });
  platform::makeConstraints(tableViewMain_, [&](platform::ConstraintMaker& m) {
    m.left().right().top().equalTo(root);
    // The table ends where the tool bar begins, so the bar does not cover the last rows.
    m.bottom().equalTo(platform::ViewAttribute{viewTool_, platform::LayoutAttribute::Top});
  });
  auto tool = viewTool_;
  platform::makeConstraints(btnShare_, [&](platform::ConstraintMaker& m) {
    m.centerY().equalTo(tool);
    m.left().equalTo(tool).offset(45);
  });
  platform::makeConstraints(btnDel_, [&](platform::ConstraintMaker& m) {
    m.centerY().equalTo(tool);
    m.right().equalTo(tool).offset(-45);
  });
  platform::makeConstraints(btnEdit_, [&](platform::ConstraintMaker& m) { m.center().equalTo(tool); });
}

// Both dates must parse: a readable start with an unreadable end still gives an empty text, not
// half a range.
std::string TCMeetingInfoViewController::shareTimeText(const TCMeetingInfo& info) {
  const auto start = NSDateTCDateFormat::strDateToDate(info.startTime().str());
  const auto end = NSDateTCDateFormat::strDateToDate(info.endTime().str());
  if (!start || !end) return {};
  return NSDateTCDateFormat::formatMeetingInfoTimeWithStartTimeEndTime(*start, *end);
}

void TCMeetingInfoViewController::actionShareMeeting() {
  // Filled by position, so the order of these values must follow MeetingShare's own order.
  const TCMeetingInvitation::MeetingShare share{meetingInfo_.conferenceTitle().str(),
                                                meetingInfo_.creatorAccount().str(), meetingInfo_.pcode2().str(),
                                                shareTimeText(meetingInfo_), meetingInfo_.conferenceId().str()};
  auto sheet = TCIconSheetViewController::alertControllerWithTitle(platform::localized("选择邀请平台"));
  // The outer lambda may capture by reference because it runs only inside this method. The handler
  // runs later, after the locals are gone, so it copies share and send.
  auto add = [&](const char* title, const char* icon, void (*send)(const TCMeetingInvitation::MeetingShare&)) {
    sheet->addAction(TCAction::actionWithTitleImgIconBorderColorHandler(
        platform::localized(title), TCResourceImage::imageNamed(icon), platform::Color::clear(),
        [share, send](TCAction&) { send(share); }));
  };
  if (TCMeetingInvitation::isWXInstalled()) add("微信", "inv_weixin", &TCMeetingInvitation::sendMeetingInfoByWeixin);
  if (TCMeetingInvitation::isQQInstalled()) add("QQ", "inv_qq", &TCMeetingInvitation::sendMeetingInfoByQQ);
  // Added without an installed check, so the sheet offers at least one choice.
  add("邮箱", "inv_email", &TCMeetingInvitation::sendMeetingInfoByMail);
  presentViewController(sheet, true);
}

void TCMeetingInfoViewController::actionEditMeeting() {
  auto edit = std::make_shared<TCEditInviteMeetingViewController>();
  edit->setIsRestart(false);
  edit->setMeetingInfo(meetingInfo_);
  // Without a navigation controller nothing is pushed and the new edit screen is dropped.
  if (auto* navigation = navigationController()) navigation->pushViewController(edit, true);
}

void TCMeetingInfoViewController::actionDeleteMeeting() {
  auto alert = TCAlertView::titleMessageCancelButtonTitleOtherButtonTitles(
      "", platform::localized("确定删除会议吗？"), platform::localized("取消"), platform::localized("确认"));
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  alert->setAlertBlock([weak](bool confirmed) {
    auto me = lockInfoScreen(weak);
    // Cancelling ends here, as does a confirmation that arrives after the screen has gone.
    if (!confirmed || !me) return;
    // The progress display must be up before the request: with no service installed,
    // cancelConference calls the failure block before it returns. Both outcome blocks capture hud,
    // so they finish the display that this deletion opened.
    auto hud = MeetingProgress::show(*me, platform::localized("正在删除会议..."));
    me->hud_ = hud;
    const auto& info = me->meetingInfo_;
    TCMeetingInvitation::cancelConference(
        NSUserDefaultsTCUserDefaults().userID().value_or(""), info.conferenceId().str(), info.endTime().str(),
        [hud, weak](const nlohmann::json&) {
          MeetingProgress::succeedAndPopToRoot(hud, "right", platform::localized("会议删除成功"), weak);
        },
        [hud, weak](const FailureRecord& record) { MeetingProgress::fail(hud, weak, record); });
  });
  alert->show();
}

std::vector<TCMeetingInfoViewController::PreviewAction> TCMeetingInfoViewController::previewActionItems() {
  // Held weakly, so choosing edit after the previewed screen is gone does nothing.
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  return {
      {platform::localized("编辑会议"), PreviewAction::Style::Default,
       [weak] {
         if (auto me = lockInfoScreen(weak)) me->actionEditMeeting();
       }},
      {platform::localized("立即入会"), PreviewAction::Style::Destructive, [] {}},
  };
}

// The second section keeps its one row even without invitees, because a single strip shows them
// all.
int TCMeetingInfoViewController::tableViewNumberOfRowsInSection(platform::TableView&, int section) {
  return section == 0 ? static_cast<int>(arrMenuDataSource_.size()) : 1;
}

std::shared_ptr<platform::TableViewCell> TCMeetingInfoViewController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, IndexPath ip) {
  if (ip.section == 0) {
    auto cell = std::dynamic_pointer_cast<TCMeetingInfoCell>(
        table.dequeueReusableCellWithIdentifierForIndexPath(kCellIdentifier, ip));
    if (!cell) cell = std::make_shared<TCMeetingInfoCell>(kCellIdentifier);
    // A row outside the data gets a cell that is not filled, instead of an index past the end of
    // the vector.
    if (ip.row >= 0 && static_cast<std::size_t>(ip.row) < arrMenuDataSource_.size()) {
      cell->setupCellWithData(arrMenuDataSource_[ip.row]);
    }
    return cell;
  }
  // Built anew instead of dequeued, as there is only one strip to show. Remaking its constraints
  // drops those that tied it to the previous cell's content view.
  auto cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, "MemberCell");
  auto content = cell->contentView();
  content->addSubview(chosedContactView_);
  platform::remakeConstraints(chosedContactView_,
                              [&](platform::ConstraintMaker& m) { m.edges().equalTo(content); });
  return cell;
}

std::optional<std::string> TCMeetingInfoViewController::tableViewTitleForHeaderInSection(platform::TableView&,
                                                                                        int section) {
  if (section == 0) return std::string();
  // Three invitees give the localized word followed by "(3)".
  return platform::format("%@(%zi)", platform::localized("参会人"), static_cast<std::int64_t>(arrMember_.size()));
}

double TCMeetingInfoViewController::tableViewHeightForRowAtIndexPath(platform::TableView&, IndexPath ip) {
  return ip.section == 0 ? kInfoRowHeight : kMemberRowHeight;
}

double TCMeetingInfoViewController::tableViewHeightForHeaderInSection(platform::TableView&, int section) {
  return section == 0 ? 20 : 25;
}

void TCMeetingInfoViewController::tableViewWillDisplayCellForRowAtIndexPath(platform::TableView& table,
                                                                            platform::TableViewCell& cell,
                                                                            IndexPath) {
  // Pushed past the row's width, so no separator is drawn.
  cell.setSeparatorInset(platform::EdgeInsets{0, table.bounds().width(), 0, 0});
}
