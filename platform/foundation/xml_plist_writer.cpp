#include "platform/foundation/xml_plist_writer.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "platform/foundation/base64.h"
#include "platform/foundation/plist_dates.h"

namespace platform {

namespace {

constexpr std::string_view kXmlHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
constexpr std::string_view kXmlTail = "</plist>\n";
constexpr std::size_t kXmlDataLine = 76;

class XmlWriter {
 public:
  std::string write(const PlistValue& top) {
    if (top.isNone()) return {};
    out_ += kXmlHead;
    value(top, 0);
    if (failed_) return {};
    out_ += kXmlTail;
    return std::move(out_);
  }

 private:
  void indent(int depth) { out_.append(static_cast<std::size_t>(depth), '\t'); }

  // Text up to its first NUL, '&', '<' and '>' as entities; a carriage return as a reference,
  // which XML readers keep (a raw one they make a line feed of, with the one after it).
  void escaped(const std::string& text) {
    const std::string_view t = std::string_view(text).substr(0, text.find('\0'));
    std::size_t from = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      std::string_view entity;
      switch (t[i]) {
        case '&':
          entity = "&amp;";
          break;
        case '<':
          entity = "&lt;";
          break;
        case '>':
          entity = "&gt;";
          break;
        case '\r':
          entity = "&#13;";
          break;
        default:
          continue;
      }
      out_.append(t, from, i - from);
      out_ += entity;
      from = i + 1;
    }
    out_.append(t, from, t.size() - from);
  }

  void element(std::string_view name, std::string_view content) {
    out_ += '<';
    out_ += name;
    out_ += '>';
    out_ += content;
    out_ += "</";
    out_ += name;
    out_ += ">\n";
  }

  void textElement(std::string_view name, const std::string& text) {
    out_ += '<';
    out_ += name;
    out_ += '>';
    escaped(text);
    out_ += "</";
    out_ += name;
    out_ += ">\n";
  }

  // The shortest text that reads back as the same double; the names common writers use for
  // NaN and the infinities.
  void real(double d) {
    if (std::isnan(d)) return element("real", "nan");
    if (std::isinf(d)) return element("real", d > 0 ? "+infinity" : "-infinity");
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    element("real", std::string_view(buf, static_cast<std::size_t>(end - buf)));
  }

  void data(const PlistValue::Data& d, int depth) {
    out_ += "<data>\n";
    const std::string encoded = base64Encode(d.data(), d.size());
    for (std::size_t at = 0; at < encoded.size(); at += kXmlDataLine) {
      indent(depth);
      out_.append(encoded, at, kXmlDataLine);
      out_ += '\n';
    }
    indent(depth);
    out_ += "</data>\n";
  }

  // Members sit one level deeper; past the depth a reader takes, the list is not written.
  bool deepEnough(int depth) {
    if (depth + 1 > kPlistMostDepth) failed_ = true;
    return !failed_;
  }

  template <class Members, class Each>
  void container(std::string_view name, const Members& members, int depth, Each each) {
    bool empty = true;
    for (const auto& m : members) {
      if (!valueOf(m).isNone()) empty = false;
    }
    if (empty) {
      out_ += '<';
      out_ += name;
      out_ += "/>\n";
      return;
    }
    if (!deepEnough(depth)) return;
    out_ += '<';
    out_ += name;
    out_ += ">\n";
    for (const auto& m : members) {
      if (failed_) return;
      if (!valueOf(m).isNone()) each(m);
    }
    indent(depth);
    out_ += "</";
    out_ += name;
    out_ += ">\n";
  }
  static const PlistValue& valueOf(const PlistValue& v) { return v; }
  static const PlistValue& valueOf(const PlistValue::Dictionary::value_type& entry) { return entry.second; }

  // Writes `v` (not None), already indented, and the line's end.
  void value(const PlistValue& v, int depth) {
    switch (v.type()) {
      case PlistValue::Type::None:
        return;
      case PlistValue::Type::Bool:
        out_ += *v.boolean() ? "<true/>\n" : "<false/>\n";
        return;
      case PlistValue::Type::Integer: {
        char buf[24];
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *v.integer());
        return element("integer", std::string_view(buf, static_cast<std::size_t>(end - buf)));
      }
      case PlistValue::Type::Real:
        return real(*v.real());
      case PlistValue::Type::String:
        return textElement("string", *v.string());
      case PlistValue::Type::Data:
        return data(*v.data(), depth);
      case PlistValue::Type::Date: {
        const auto text = plistDateText(*v.date());
        if (!text) {
          failed_ = true;
          return;
        }
        return element("date", *text);
      }
      case PlistValue::Type::Array:
        return container("array", *v.array(), depth, [&](const PlistValue& m) {
          indent(depth + 1);
          value(m, depth + 1);
        });
      case PlistValue::Type::Dictionary:
        return container("dict", *v.dictionary(), depth, [&](const PlistValue::Dictionary::value_type& entry) {
          indent(depth + 1);
          textElement("key", entry.first);
          indent(depth + 1);
          value(entry.second, depth + 1);
        });
    }
  }

  std::string out_;
  bool failed_ = false;
};

}  // namespace

std::string writeXmlPlist(const PlistValue& value) { return XmlWriter().write(value); }

}  // namespace platform
