/*
 * Keeps the HTML source and rebuilds the styled text from it whenever the source or the text view
 * is replaced.
 */
#include "app/baselib/HtmlTextViewViewController.h"

#include "app/baselib/HtmlText.h"

void HtmlTextViewViewController::setStrHtml(std::string html) {
  strHtml_ = std::move(html);
  show();
}

void HtmlTextViewViewController::initViews() {
  auto root = view();
  // A repeated call replaces the text view instead of stacking a second one.
  if (textView_) textView_->removeFromSuperview();
  textView_ = std::make_shared<platform::TextView>(root->bounds());
  show();
  root->addSubview(textView_);
}

void HtmlTextViewViewController::show() {
  if (textView_) textView_->setAttributedText(HtmlText::attributedStringFromHtml(strHtml_, textView_->font()));
}
