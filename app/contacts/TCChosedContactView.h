#pragma once

#include <memory>
#include <string>

#include "app/baselib/BaseView.h"
#include "app/contacts/records/PersonCard.h"
#include "platform/ui/button.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/layout_constraint.h"

// The picking screen behind the chosen-contacts strip.
class TCChosedContactViewDelegate {
 public:
  virtual ~TCChosedContactViewDelegate() = default;
  // The invite button was tapped (whatever the count).
  virtual void didCommitChose() {}
  // The avatar of a chosen contact was tapped.
  virtual void didSelectedContact(const PersonCardPtr&) {}
};

// The strip under a picking list: the chosen contacts' avatars and an invite button with
// their count. It shows the list its owner hands over and never changes it. Make it with
// BaseView::make<TCChosedContactView>(frame). Main thread only.
class TCChosedContactView : public BaseView,
                            public platform::CollectionViewDataSource,
                            public platform::CollectionViewDelegate {
 public:
  static constexpr double kDefaultHeight = 53;

  std::string kind() const override { return "TCChosedContactView"; }
  void initViews() override;

  void setChosedContact(PersonCardList contacts);
  const PersonCardList& arrDataSource() const { return arrDataSource_; }
  // "邀请(n)" for the list's length.
  std::string strBtnInviteTitle() const;

  std::shared_ptr<TCChosedContactViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TCChosedContactViewDelegate> d) { delegate_ = std::move(d); }
  const std::shared_ptr<platform::Button>& btnInvite() const { return btnInvite_; }
  const std::shared_ptr<platform::CollectionView>& userlistView() const { return userlistView_; }
  // The strip's own height; the owner changes its constant.
  const std::shared_ptr<platform::LayoutConstraint>& heightConstraint() const { return height_; }

  int collectionViewNumberOfItemsInSection(platform::CollectionView&, int section) override;
  std::shared_ptr<platform::CollectionViewCell> collectionViewCellForItemAtIndexPath(platform::CollectionView&,
                                                                                     platform::IndexPath ip) override;
  void collectionViewDidSelectItemAtIndexPath(platform::CollectionView&, platform::IndexPath ip) override;

 private:
  void setUpContraint();

  PersonCardList arrDataSource_;
  std::shared_ptr<platform::CollectionView> userlistView_;
  std::shared_ptr<platform::Button> btnInvite_;
  std::shared_ptr<platform::LayoutConstraint> height_;
  std::weak_ptr<TCChosedContactViewDelegate> delegate_;
};
