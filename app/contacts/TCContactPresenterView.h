#pragma once

#include <memory>
#include <string>

#include "app/baselib/BaseView.h"
#include "app/contacts/records/PersonCard.h"
#include "platform/ui/collection_view.h"

// The participants of a meeting as a row of letter avatars with their names; shows only.
// Make it with BaseView::make<TCContactPresenterView>(frame). Main thread only.
class TCContactPresenterView : public BaseView, public platform::CollectionViewDataSource {
 public:
  std::string kind() const override { return "TCContactPresenterView"; }
  void initViews() override;

  void setChosedContact(PersonCardList contacts);
  const PersonCardList& arrDataSource() const { return arrDataSource_; }
  const std::shared_ptr<platform::CollectionView>& userlistView() const { return userlistView_; }

  int collectionViewNumberOfItemsInSection(platform::CollectionView&, int section) override;
  std::shared_ptr<platform::CollectionViewCell> collectionViewCellForItemAtIndexPath(platform::CollectionView&,
                                                                                     platform::IndexPath ip) override;

 private:
  PersonCardList arrDataSource_;
  std::shared_ptr<platform::CollectionView> userlistView_;
};
