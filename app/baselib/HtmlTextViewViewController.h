#pragma once

#include <memory>
#include <string>

#include "platform/ui/text_view.h"
#include "platform/ui/view_controller.h"

// A screen showing an HTML text, decoded into styled text, in a text view. It is not a base
// screen: whoever shows it runs initViews once its view is loaded. Main thread only.
class HtmlTextViewViewController : public platform::ViewController {
 public:
  std::string className() const override { return "HtmlTextViewViewController"; }

  const std::string& strHtml() const { return strHtml_; }
  // Stores the document and shows it in the text view, when there is one.
  void setStrHtml(std::string html);
  // Builds the text view over the whole view, showing the document.
  void initViews();
  std::shared_ptr<platform::TextView> textView() const { return textView_; }

 private:
  void show();
  std::string strHtml_;
  std::shared_ptr<platform::TextView> textView_;
};
