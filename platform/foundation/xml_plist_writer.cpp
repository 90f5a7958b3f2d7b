#include "platform/foundation/xml_plist_writer.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <cmath>
#include <string_view>

#include "platform/foundation/base64.h"
#include "platform/foundation/plist_dates.h"
#include "platform/foundation/plist_write_text.h"

namespace platform {

namespace {

constexpr std::string_view kXmlHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
constexpr std::string_view kXmlTail = "</plist>\n";
constexpr std::size_t kXmlDataLine = 76;

// Where the writer's bytes go: into the text written (TextOut), or only counted (CountOut),
// so that the size of what would be written is known without holding it. Either is past its
// bound once it was given more than `most` bytes, which the writer looks at as it goes.
class TextOut {
 public:
  explicit TextOut(std::uint64_t most) : most_(most) {}
  void put(std::string_view s) { text_ += s; }
  void put(char c) { text_ += c; }
  void repeat(std::size_t n, char c) { text_.append(n, c); }
  std::uint64_t size() const { return text_.size(); }
  bool past() const { return text_.size() > most_; }
  std::string take() { return std::move(text_); }

 private:
  const std::uint64_t most_;
  std::string text_;
};

class CountOut {
 public:
  explicit CountOut(std::uint64_t most) : most_(most) {}
  void put(std::string_view s) { counted_ += s.size(); }
  void put(char) { ++counted_; }
  void repeat(std::size_t n, char) { counted_ += n; }
  std::uint64_t size() const { return counted_; }
  bool past() const { return counted_ > most_; }

 private:
  const std::uint64_t most_;
  std::uint64_t counted_ = 0;
};

template <class Out>
class XmlWriter {
 public:
  explicit XmlWriter(std::uint64_t most) : out_(most) {}

  // False when the value cannot be written (or, counting, once past the bytes allowed).
  bool write(const PlistValue& top) {
    if (top.isNone()) {
      fault_ = XmlPlistFault::NoValue;
      return false;
    }
    return whole([&] { value(top, 0); });
  }
  bool write(const PlistValue::Dictionary& top) {
    return whole([&] { dictionary(top, 0); });
  }
  Out& out() { return out_; }
  // Why write() gave false.
  XmlPlistFault fault() const { return fault_ != XmlPlistFault::None ? fault_ : XmlPlistFault::TooLarge; }

 private:
  bool failed() const { return fault_ != XmlPlistFault::None || out_.past(); }

  template <class Top>
  bool whole(Top top) {
    out_.put(kXmlHead);
    top();
    if (failed()) return false;
    out_.put(kXmlTail);
    return !failed();
  }
  void indent(int depth) { out_.repeat(static_cast<std::size_t>(depth), '\t'); }

  // Text up to its first NUL, '&', '<' and '>' as entities; a carriage return as a reference,
  // which XML readers keep (a raw one they make a line feed of, with the one after it).
  void escaped(std::string_view text) {
    const std::string_view t = plistTextBeforeNul(text);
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
      if (out_.past()) return;  // a text of entities grows five times: stop at the bound
      out_.put(t.substr(from, i - from));
      out_.put(entity);
      from = i + 1;
    }
    out_.put(t.substr(from));
  }

  void element(std::string_view name, std::string_view content) {
    out_.put('<');
    out_.put(name);
    out_.put('>');
    out_.put(content);
    out_.put("</");
    out_.put(name);
    out_.put(">\n");
  }

  void textElement(std::string_view name, std::string_view text) {
    out_.put('<');
    out_.put(name);
    out_.put('>');
    escaped(text);
    out_.put("</");
    out_.put(name);
    out_.put(">\n");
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
    out_.put("<data>\n");
    const std::string encoded = base64Encode(d.data(), d.size());
    for (std::size_t at = 0; at < encoded.size() && !failed(); at += kXmlDataLine) {
      indent(depth);
      out_.put(std::string_view(encoded).substr(at, kXmlDataLine));
      out_.put('\n');
    }
    indent(depth);
    out_.put("</data>\n");
  }

  // Members sit one level deeper; past the depth a reader takes, the list is not written.
  bool deepEnough(int depth) {
    if (depth + 1 > kPlistMostDepth && !failed()) fault_ = XmlPlistFault::TooDeep;
    return !failed();
  }

  // Writes the element `name` around what `members` writes; empty when nothing would be.
  template <class Members>
  void container(std::string_view name, bool empty, int depth, Members members) {
    if (empty) {
      out_.put('<');
      out_.put(name);
      out_.put("/>\n");
      return;
    }
    if (!deepEnough(depth)) return;
    out_.put('<');
    out_.put(name);
    out_.put(">\n");
    members();
    if (failed()) return;
    indent(depth);
    out_.put("</");
    out_.put(name);
    out_.put(">\n");
  }

  // Whether every member is None, which a container leaves out.
  template <class Members>
  static bool allNone(const Members& members) {
    for (const auto& m : members) {
      if (!valueOf(m).isNone()) return false;
    }
    return true;
  }
  static const PlistValue& valueOf(const PlistValue& v) { return v; }
  static const PlistValue& valueOf(const PlistValue::Dictionary::value_type& entry) { return entry.second; }

  // Writes `v` (not None), already indented, and the line's end.
  void value(const PlistValue& v, int depth) {
    switch (v.type()) {
      case PlistValue::Type::None:
        return;
      case PlistValue::Type::Bool:
        out_.put(*v.boolean() ? "<true/>\n" : "<false/>\n");
        return;
      case PlistValue::Type::Integer: {
        char buf[24];
        const auto [end, ec] = v.isLargeUnsigned() ? std::to_chars(buf, buf + sizeof buf, *v.unsignedInteger())
                                                   : std::to_chars(buf, buf + sizeof buf, *v.integer());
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
          if (!failed()) fault_ = XmlPlistFault::DateOutOfRange;
          return;
        }
        return element("date", *text);
      }
      case PlistValue::Type::Array:
        return container("array", allNone(*v.array()), depth, [&] {
          for (const auto& m : *v.array()) {
            if (failed()) return;
            if (m.isNone()) continue;
            indent(depth + 1);
            value(m, depth + 1);
          }
        });
      case PlistValue::Type::Dictionary:
        return dictionary(*v.dictionary(), depth);
    }
  }

  void dictionary(const PlistValue::Dictionary& d, int depth) {
    container("dict", allNone(d), depth, [&] {
      plistForEachMemberToWrite(d, PlistFormat::Xml, [&](std::string_view key, const PlistValue& m) {
        if (failed()) return;
        indent(depth + 1);
        textElement("key", key);
        indent(depth + 1);
        value(m, depth + 1);
      });
    });
  }

  Out out_;
  XmlPlistFault fault_ = XmlPlistFault::None;
};

}  // namespace

namespace {

template <class Top>
std::string written(const Top& top, std::uint64_t most = std::numeric_limits<std::uint64_t>::max()) {
  XmlWriter<TextOut> writer(most);
  if (!writer.write(top)) return {};
  return writer.out().take();
}

template <class Top>
std::optional<std::uint64_t> counted(const Top& top, std::uint64_t most, XmlPlistFault* fault) {
  XmlWriter<CountOut> writer(most);
  const bool written = writer.write(top);
  if (fault) *fault = written ? XmlPlistFault::None : writer.fault();
  if (!written) return std::nullopt;
  return writer.out().size();
}

}  // namespace

std::string writeXmlPlist(const PlistValue& value) { return written(value); }
std::string writeXmlPlist(const PlistValue::Dictionary& top, std::uint64_t most) { return written(top, most); }

std::optional<std::uint64_t> xmlPlistSize(const PlistValue& value, std::uint64_t most, XmlPlistFault* fault) {
  return counted(value, most, fault);
}
std::optional<std::uint64_t> xmlPlistSize(const PlistValue::Dictionary& top, std::uint64_t most,
                                          XmlPlistFault* fault) {
  return counted(top, most, fault);
}

}  // namespace platform
