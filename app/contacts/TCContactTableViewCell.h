#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/contacts/records/PersonCard.h"
#include "platform/ui/button.h"
#include "platform/ui/check_box.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view_cell.h"

// The row of every contact list: a check box (in selection mode), the letter avatar and the
// display name. The owner keeps the selection and sets the box for each row it configures;
// the row decides only whether a contact can be chosen at all. Make rows with create<T>().
// Main thread only.
class TCContactTableViewCell : public platform::TableViewCell, public platform::CheckBoxDelegate {
 public:
  using DidTapCheckBlock = std::function<void(const PersonCardPtr&)>;
  static constexpr std::uint64_t kChooseAnyMask = 0xFFFF;

  TCContactTableViewCell(platform::TableViewCellStyle style, std::string reuseIdentifier);
  std::string kind() const override { return "TCContactTableViewCell"; }

  // A new row with its views and layout (setupView, then setupConstraint, most derived).
  template <class T = TCContactTableViewCell>
  static std::shared_ptr<T> create(platform::TableViewCellStyle style, const std::string& reuseIdentifier) {
    auto cell = std::make_shared<T>(style, reuseIdentifier);
    cell->setupView();
    cell->setupConstraint();
    return cell;
  }
  static double cellheight() { return 54.0; }

  virtual void setupView();
  virtual void setupConstraint();

  // Shows the contact; the box's on/off state stays as it is.
  void setupCellWithData(const PersonCardPtr& contact);
  // False only when both the preferred phone and e-mail are the empty text (any contact
  // with the mask 0xFFFF).
  bool shouldEnableCellforContact(const PersonCard& contact) const;
  void setBtnCheckShow(bool show);
  bool btnCheckShow() const { return btnCheckShow_; }

  void didTapCheckBox(platform::CheckBox& box) override;

  const std::shared_ptr<platform::Label>& labelName() const { return labelName_; }
  const std::shared_ptr<platform::Button>& imgViewAvatar() const { return imgViewAvatar_; }
  const std::shared_ptr<platform::CheckBox>& checkBox() const { return checkBox_; }
  const PersonCardPtr& userInfo() const { return userInfo_; }
  std::uint64_t filedMask() const { return filedMask_; }
  void setFiledMask(std::uint64_t mask) { filedMask_ = mask; }
  const DidTapCheckBlock& didTapCheckBlock() const { return didTapCheckBlock_; }
  void setDidTapCheckBlock(DidTapCheckBlock block) { didTapCheckBlock_ = std::move(block); }

 private:
  void updateCheckBoxConstraints();

  std::shared_ptr<platform::Label> labelName_;
  std::shared_ptr<platform::Button> imgViewAvatar_;
  std::shared_ptr<platform::CheckBox> checkBox_;
  PersonCardPtr userInfo_;
  std::uint64_t filedMask_ = 8;
  DidTapCheckBlock didTapCheckBlock_;
  bool btnCheckShow_ = false;
};
