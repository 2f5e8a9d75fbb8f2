/*
 * Checks an SVG document as XML in one forward pass and writes a reduced copy that nanosvg can
 * read, together with the picture's size in pixels. prepare_svg_markup runs a MarkupReader, whose
 * loop hands each piece of markup to a method that moves the shared position on. Start tags push
 * onto a stack of open elements and record namespace bindings; end tags undo both, and the top of
 * the stack decides whether content is copied. The size and unsupported elements are judged after
 * the whole input has parsed, so a syntax error is reported before either.
 */
#include "decode/svg_render/svg_markup.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "base/utf8.hpp"
#include "decode/svg_texts.hpp"

namespace orvane::svg_render {
namespace {

namespace text = decode::svg_text;

constexpr std::string_view SVG_NAMESPACE = "http://www.w3.org/2000/svg";
constexpr std::string_view XLINK_NAMESPACE = "http://www.w3.org/1999/xlink";
// libxml2's default nesting limit, which the librsvg renderer meets as a parse error.
constexpr size_t MAX_DEPTH = 256;

// SVG elements nanosvg cannot draw, or whose children it would draw as ordinary shapes.
const std::set<std::string_view> UNSUPPORTED_ELEMENTS = {
    "text", "image", "use", "foreignObject", "svg", "clipPath", "mask", "pattern", "marker",
    "symbol",
};

// The CSS pixel sizes of the absolute units (96 per inch), and librsvg's 12-pixel default font
// for the font-relative ones.
std::optional<double> pixels_per_unit(std::string_view unit) {
  // The comparison is case-sensitive and covers the whole rest of the value, so "PX" is unknown. A
  // bare number counts as pixels: "24" gives 24.
  if (unit.empty() || unit == "px") return 1.0;
  if (unit == "in") return 96.0;
  if (unit == "cm") return 96.0 / 2.54;
  if (unit == "mm") return 96.0 / 25.4;
  if (unit == "pt") return 96.0 / 72.0;
  if (unit == "pc") return 16.0;
  if (unit == "em") return 12.0;
  if (unit == "ex") return 6.0;
  return std::nullopt;  // "%" and anything unknown: not an absolute length
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// A CSS number at the start of s (sign, digits, fraction, exponent); its length in `used`.
std::optional<double> leading_number(std::string_view s, size_t& used) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const size_t digits_from = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  size_t digits = i - digits_from;
  if (i < s.size() && s[i] == '.') {
    ++i;
    const size_t fraction_from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    digits += i - fraction_from;
  }
  // Digits on both sides of the point are counted together, so ".5" and "5." are numbers while "."
  // and "+" are not.
  if (digits == 0) return std::nullopt;
  // An exponent is taken only when digits follow it. In "2em" the e is followed by m, so i stays
  // at 1, the number is 2 and "em" is left as the unit, which gives 24 pixels.
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    const size_t exponent_from = j;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    if (j > exponent_from) i = j;
  }
  used = i;
  const std::string copy(s.substr(0, i));
  return std::strtod(copy.c_str(), nullptr);
}

// An absolute length in pixels; nothing for a missing, relative or malformed one.
std::optional<double> absolute_length(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string_view s = trimmed(*value);
  size_t used = 0;
  const auto number = leading_number(s, used);
  if (!number) return std::nullopt;
  // The unit must follow the number directly: "10mm" gives 10 * 96 / 25.4, about 37.8, while "10
  // mm" leaves " mm", which matches no unit.
  const auto factor = pixels_per_unit(s.substr(used));
  if (!factor) return std::nullopt;
  return *number * *factor;
}

struct Box {
  double width = 0.0;
  double height = 0.0;
};

// viewBox="min-x min-y width height", separated by white space and/or one comma.
std::optional<Box> view_box(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view s = *value;
  double numbers[4];
  // A separator is not required where a sign starts the next number: "0-5 10 10" reads as 0, -5,
  // 10, 10.
  for (double& number : numbers) {
    while (!s.empty() && (is_space(s.front()) || s.front() == ',')) s.remove_prefix(1);
    size_t used = 0;
    const auto parsed = leading_number(s, used);
    if (!parsed) return std::nullopt;
    number = *parsed;
    s.remove_prefix(used);
  }
  if (!trimmed(s).empty()) return std::nullopt;
  if (!(numbers[2] > 0.0) || !(numbers[3] > 0.0)) return std::nullopt;
  return Box{numbers[2], numbers[3]};
}

// Refuses zero, negative sides, infinity and NaN; the upper bound lies a little below the largest
// float, about 3.4e38.
bool usable(double side) { return std::isfinite(side) && side > 0.0 && side < 3.0e38; }

// The name keeps its prefix as written; the value already has its references resolved.
struct Attribute {
  std::string name;
  std::string value;
};

// One entry of the stack of open elements. An empty emitted_name also shuts out the descendants,
// since copying() looks at the innermost entry and a child of an uncopied element is left with an
// empty name too.
struct OpenElement {
  std::string qualified_name;    // as written, for matching the end tag
  std::string emitted_name;      // what the copy calls it; empty when not copied
  size_t namespace_bindings = 0;  // bindings this element declared
  bool is_style = false;
};

// Reads one document: the position, the copy and the stacks are not reset, so an instance serves
// for a single run(). It holds a view of the input, which must outlive it.
class MarkupReader {
 public:
  explicit MarkupReader(std::string_view input) : in_(input) {}

  Result<SvgMarkup> run() {
    // Covers the whole input first, comments and DOCTYPE included, so a forbidden character is
    // reported even when a syntax error stands before it.
    if (auto failure = check_characters()) return *failure;
    // A UTF-8 byte order mark is stepped over; left in place, it would be read as text before the
    // root and refused.
    if (in_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    while (pos_ < in_.size()) {
      if (in_[pos_] != '<') {
        if (auto failure = read_text()) return *failure;
        continue;
      }
      std::optional<Error> failure;
      // The start tag is the fallback, so the longer openings have to be tested first. Each branch
      // that succeeds leaves pos_ past what it read, which keeps the loop moving.
      if (at("<?")) {
        failure = skip_past("?>", "processing instruction not terminated");
      } else if (at("<!--")) {
        failure = skip_past("-->", "Comment not terminated");
      } else if (at("<![CDATA[")) {
        failure = read_cdata();
      } else if (at("<!DOCTYPE")) {
        failure = skip_doctype();
      } else if (at("</")) {
        failure = read_end_tag();
      } else {
        failure = read_start_tag();
      }
      if (failure) return *failure;
    }
    if (!open_.empty()) {
      return parse_error("Premature end of data in tag " + open_.back().qualified_name);
    }
    if (!seen_root_) return parse_error("Document is empty");
    if (elements_ > MAX_SVG_ELEMENTS) return make_error(text::TOO_MANY_ELEMENTS);
    if (!root_is_svg_) return parse_error("the root element is not <svg>");

    const auto width = absolute_length(root_width_);
    const auto height = absolute_length(root_height_);
    Box size;
    // Both sides must be stated as absolute lengths, otherwise the viewBox supplies both:
    // width="100" height="50%" viewBox="0 0 24 12" gives 24 x 12. A side of 0 or less still counts
    // as stated and fails below without the viewBox being tried.
    if (width && height) {
      size = Box{*width, *height};
    } else if (const auto box = view_box(root_view_box_)) {
      size = *box;
    } else {
      return make_error(text::INVALID_SIZE);
    }
    // The renderer takes the size in single precision, as the librsvg renderer checks it: a side
    // that is no float above 0 (1e-63, say) is no size either.
    if (!usable(static_cast<float>(size.width)) || !usable(static_cast<float>(size.height))) {
      return make_error(text::INVALID_SIZE);
    }
    if (!unsupported_.empty()) {
      return make_error(std::string(text::UNSUPPORTED_ELEMENT_PREFIX) + "<" + unsupported_ + ">");
    }

    // Each number takes at most 14 characters at this precision, such as 1.23456789e-10, so the
    // text has at most 47 and fits.
    char stated[96];
    std::snprintf(stated, sizeof stated, " width=\"%.9g\" height=\"%.9g\"", size.width,
                  size.height);
    // root_size_at_ is an offset into the copy. It still holds here because a document over the
    // element limit, whose copy was cleared, has already been turned away.
    out_.insert(root_size_at_, stated);
    SvgMarkup markup;
    markup.document = std::move(out_);
    markup.width = static_cast<float>(size.width);
    markup.height = static_cast<float>(size.height);
    return markup;
  }

 private:
  static Error parse_error(const std::string& detail) {
    return make_error(std::string(text::PARSE_FAILED_PREFIX) + detail);
  }

  bool at(std::string_view token) const { return in_.substr(pos_).starts_with(token); }

  std::optional<Error> skip_past(std::string_view end, const char* unterminated) {
    const size_t found = in_.find(end, pos_);
    if (found == std::string_view::npos) return parse_error(unterminated);
    pos_ = found + end.size();
    return std::nullopt;
  }

  // XML 1.0's Char production: no C0 control other than tab, line feed and carriage return, and
  // neither U+FFFE nor U+FFFF. A NUL would also end the copy early, as nanosvg reads a C string.
  std::optional<Error> check_characters() const {
    for (size_t i = 0; i < in_.size(); ++i) {
      const auto c = static_cast<unsigned char>(in_[i]);
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
        char detail[48];
        std::snprintf(detail, sizeof detail, "Char 0x%X out of allowed range", c);
        return parse_error(detail);
      }
      // U+FFFE and U+FFFF are EF BF BE and EF BF BF in UTF-8, so masking the lowest bit of the
      // third byte catches both. Putting that bit back into 0xFFFE names the one found: BF gives
      // 0xFFFF.
      if (c == 0xEF && i + 2 < in_.size() && static_cast<unsigned char>(in_[i + 1]) == 0xBF &&
          (static_cast<unsigned char>(in_[i + 2]) & 0xFE) == 0xBE) {
        const unsigned scalar = 0xFFFEu | (static_cast<unsigned char>(in_[i + 2]) & 1u);
        char detail[48];
        std::snprintf(detail, sizeof detail, "Char 0x%X out of allowed range", scalar);
        return parse_error(detail);
      }
    }
    return std::nullopt;
  }

  // <!DOCTYPE name ... [ internal subset ] >; declared entities are not expanded.
  std::optional<Error> skip_doctype() {
    if (seen_root_) return parse_error("DOCTYPE after the root element");
    char quote = 0;
    bool in_subset = false;
    // Starts after the nine characters of "<!DOCTYPE". A '>' inside quotes or between the brackets
    // belongs to a declaration, as in <!ENTITY a "b">, and must not end the skip.
    for (size_t i = pos_ + 9; i < in_.size(); ++i) {
      const char c = in_[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        in_subset = true;
        // Stays set for the rest of the document and makes decode_references keep unknown entity
        // names instead of refusing them, since the subset may have declared them.
        has_internal_subset_ = true;
      } else if (c == ']') {
        in_subset = false;
      } else if (c == '>' && !in_subset) {
        pos_ = i + 1;
        return std::nullopt;
      }
    }
    return parse_error("DOCTYPE improperly terminated");
  }

  bool copying() const { return open_.empty() || !open_.back().emitted_name.empty(); }
  bool in_style() const { return !open_.empty() && open_.back().is_style; }

  // Character data: only the text of <style> is copied (CSS is all nanosvg reads of content).
  void copy_style_text(std::string_view chars) {
    if (!in_style() || !copying()) return;
    // References are resolved and CDATA markers gone by now, so a '<' kept here would start a tag
    // in the copy, where nothing is escaped again.
    for (const char c : chars) out_ += (c == '<' || c == '>') ? ' ' : c;
  }

  std::optional<Error> read_text() {
    const size_t end = std::min(in_.find('<', pos_), in_.size());
    const std::string_view raw = in_.substr(pos_, end - pos_);
    pos_ = end;
    // Outside the root only white space may stand. The raw text is tested, so even a reference to
    // a space, &#32;, is refused there.
    if (open_.empty()) {
      if (!trimmed(raw).empty()) {
        return parse_error(seen_root_ ? "Extra content at the end of the document"
                                      : "Start tag expected, '<' not found");
      }
      return std::nullopt;
    }
    // Decoded even when the text is then dropped, so a bad reference is an error inside uncopied
    // elements too.
    auto decoded = decode_references(raw);
    if (!decoded) return std::move(decoded).take_error();
    copy_style_text(*decoded);
    return std::nullopt;
  }

  std::optional<Error> read_cdata() {
    const size_t from = pos_ + 9;
    const size_t end = in_.find("]]>", from);
    if (end == std::string_view::npos) return parse_error("CData section not finished");
    if (open_.empty()) return parse_error("CData section outside the root element");
    copy_style_text(in_.substr(from, end - from));
    pos_ = end + 3;
    return std::nullopt;
  }

  // Resolves the five predefined entities and character references.
  Result<std::string> decode_references(std::string_view raw) const {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '&') {
        out += raw[i];
        continue;
      }
      const size_t semicolon = raw.find(';', i);
      if (semicolon == std::string_view::npos) return parse_error("EntityRef: expecting ';'");
      const std::string_view name = raw.substr(i + 1, semicolon - i - 1);
      if (name.starts_with("#")) {
        const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        const std::string digits(name.substr(hex ? 2 : 1));
        char* end = nullptr;
        // A number too large for unsigned long comes back as the type's maximum, which the upper
        // limit refuses, and *end shows whether something other than a digit was left over. "#x41"
        // gives 0x41, the letter A.
        const unsigned long scalar = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
        const bool valid = !digits.empty() && *end == '\0' && scalar > 0 && scalar <= 0x10ffff &&
                           !(scalar >= 0xd800 && scalar <= 0xdfff);
        if (!valid) return parse_error("invalid character reference &" + std::string(name) + ";");
        append_utf8(out, static_cast<char32_t>(scalar));
      } else if (name == "lt") {
        out += '<';
      } else if (name == "gt") {
        out += '>';
      } else if (name == "amp") {
        out += '&';
      } else if (name == "quot") {
        out += '"';
      } else if (name == "apos") {
        out += '\'';
      } else if (has_internal_subset_) {
        out.append(raw.substr(i, semicolon - i + 1));  // declared in the DOCTYPE, not expanded
      } else {
        return parse_error("Entity '" + std::string(name) + "' not defined");
      }
      // Goes on after the semicolon, so nothing is decoded twice: "&amp;lt;" becomes "&lt;", not
      // "<".
      i = semicolon;
    }
    return out;
  }

  // A colon does not stop the scan, so a prefix stays part of the name. The result equals from
  // when no name starts there, which read_start_tag reports as an error.
  size_t name_end(size_t from) const {
    size_t i = from;
    while (i < in_.size() && !is_space(in_[i]) && in_[i] != '/' && in_[i] != '>' &&
           in_[i] != '=' && in_[i] != '<' && in_[i] != '"' && in_[i] != '\'') {
      ++i;
    }
    return i;
  }

  void skip_spaces() {
    while (pos_ < in_.size() && is_space(in_[pos_])) ++pos_;
  }

  std::optional<Error> read_end_tag() {
    pos_ += 2;
    const size_t end = name_end(pos_);
    const std::string name(in_.substr(pos_, end - pos_));
    pos_ = end;
    skip_spaces();
    if (pos_ >= in_.size() || in_[pos_] != '>') return parse_error("expected '>'");
    ++pos_;
    if (open_.empty()) return parse_error("Extra content at the end of the document");
    if (open_.back().qualified_name != name) {
      return parse_error("Opening and ending tag mismatch: " + open_.back().qualified_name +
                         " and " + name);
    }
    close_element();
    return std::nullopt;
  }

  // Undoes what read_start_tag did for the innermost element. Its bindings can be cut from the end
  // because elements close in reverse order of opening. The reference into open_ is dead after
  // pop_back, so that comes last.
  void close_element() {
    const OpenElement& element = open_.back();
    if (!element.emitted_name.empty()) out_ += "</" + element.emitted_name + ">";
    bindings_.resize(bindings_.size() - element.namespace_bindings);
    open_.pop_back();
  }

  // The namespace a prefix ("" for the default) is bound to; "" when unbound.
  std::string_view namespace_of(std::string_view prefix) const {
    // Searched from the newest, so an inner declaration hides an outer one. The returned view
    // points into bindings_ and must not be kept once those change.
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
      if (it->first == prefix) return it->second;
    }
    return {};
  }

  std::optional<Error> read_start_tag() {
    if (open_.empty() && seen_root_) return parse_error("Extra content at the end of the document");
    ++pos_;
    const size_t end = name_end(pos_);
    if (end == pos_) return parse_error("StartTag: invalid element name");
    OpenElement element;
    element.qualified_name = std::string(in_.substr(pos_, end - pos_));
    pos_ = end;

    std::vector<Attribute> attributes;
    bool self_closing = false;
    for (;;) {
      const size_t before = pos_;
      skip_spaces();
      if (pos_ >= in_.size()) {
        return parse_error("Couldn't find end of Start Tag " + element.qualified_name);
      }
      if (in_[pos_] == '>') {
        ++pos_;
        break;
      }
      if (at("/>")) {
        pos_ += 2;
        self_closing = true;
        break;
      }
      // No space was skipped, so the attribute touches what stands before it, as in a="1"b="2".
      if (pos_ == before) return parse_error("attributes construct error");
      const size_t name_to = name_end(pos_);
      if (name_to == pos_) return parse_error("attributes construct error");
      Attribute attribute{std::string(in_.substr(pos_, name_to - pos_)), {}};
      pos_ = name_to;
      skip_spaces();
      if (pos_ >= in_.size() || in_[pos_] != '=') {
        return parse_error("Specification mandates value for attribute " + attribute.name);
      }
      ++pos_;
      skip_spaces();
      if (pos_ >= in_.size() || (in_[pos_] != '"' && in_[pos_] != '\'')) {
        return parse_error("AttValue: \" or ' expected");
      }
      const char quote = in_[pos_++];
      const size_t close = in_.find(quote, pos_);
      if (close == std::string_view::npos) return parse_error("AttValue: ' expected");
      const std::string_view raw = in_.substr(pos_, close - pos_);
      if (raw.find('<') != std::string_view::npos) {
        return parse_error("Unescaped '<' not allowed in attributes values");
      }
      pos_ = close + 1;
      auto value = decode_references(raw);
      if (!value) return std::move(value).take_error();
      attribute.value = std::move(*value);
      for (const Attribute& earlier : attributes) {
        if (earlier.name == attribute.name) {
          return parse_error("Attribute " + attribute.name + " redefined");
        }
      }
      attributes.push_back(std::move(attribute));
    }

    ++elements_;
    if (elements_ > MAX_SVG_ELEMENTS) {
      // Keep checking the markup but stop copying: the document is refused anyway.
      out_.clear();
    }
    const bool is_root = open_.empty();
    seen_root_ = true;

    // Bindings are recorded before any prefix is looked up, since an element may use a prefix that
    // it declares itself, even later in the same tag.
    for (const Attribute& attribute : attributes) {
      if (attribute.name == "xmlns") {
        bindings_.emplace_back("", attribute.value);
        ++element.namespace_bindings;
      } else if (attribute.name.starts_with("xmlns:")) {
        bindings_.emplace_back(attribute.name.substr(6), attribute.value);
        ++element.namespace_bindings;
      }
    }
    const size_t colon = element.qualified_name.find(':');
    const std::string prefix =
        colon == std::string::npos ? std::string() : element.qualified_name.substr(0, colon);
    const std::string local =
        colon == std::string::npos ? element.qualified_name : element.qualified_name.substr(colon + 1);
    const std::string_view ns = namespace_of(prefix);
    if (!prefix.empty() && ns.empty()) {
      return parse_error("Namespace prefix " + prefix + " on " + local + " is not defined");
    }
    for (const Attribute& attribute : attributes) {
      const size_t attribute_colon = attribute.name.find(':');
      if (attribute_colon == std::string::npos) continue;
      const std::string attribute_prefix = attribute.name.substr(0, attribute_colon);
      if (attribute_prefix != "xmlns" && attribute_prefix != "xml" &&
          namespace_of(attribute_prefix).empty()) {
        return parse_error("Namespace prefix " + attribute_prefix + " for " +
                           attribute.name.substr(attribute_colon + 1) + " on " + local +
                           " is not defined");
      }
    }
    // The new element is not on the stack yet, so 256 may be open inside one another and the 257th
    // is refused.
    if (open_.size() >= MAX_DEPTH) {
      return parse_error("Excessive depth in document: 256 use XML_PARSE_HUGE option");
    }
    // Documents written without any namespace declaration are read as SVG, as browsers do for
    // files named .svg.
    const bool is_svg = ns == SVG_NAMESPACE || (prefix.empty() && ns.empty());

    if (is_root) {
      root_is_svg_ = is_svg && local == "svg";
      for (const Attribute& attribute : attributes) {
        if (attribute.name == "width") root_width_ = attribute.value;
        if (attribute.name == "height") root_height_ = attribute.value;
        if (attribute.name == "viewBox") root_view_box_ = attribute.value;
      }
    }

    // An element of another namespace gets no emitted_name and drops out with its whole subtree,
    // SVG elements included; an unsupported element in there raises no error.
    if (copying() && is_svg) {
      // Only the first one is kept, for the message, and reading goes on so that a later syntax
      // error takes precedence. A nested <svg> is in the set, hence the exception for the root.
      if (!is_root && UNSUPPORTED_ELEMENTS.contains(local) && unsupported_.empty()) {
        unsupported_ = local;
      }
      // nanosvg ignores <a> and <switch> but draws their children: as groups they keep their
      // transform and style.
      element.emitted_name = (local == "a" || local == "switch") ? "g" : local;
      element.is_style = local == "style";
    }
    if (!element.emitted_name.empty() && elements_ <= MAX_SVG_ELEMENTS) {
      // Has to run before close_element drops the bindings of a self-closing element, because
      // attribute prefixes are looked up in it.
      write_start_tag(element.emitted_name, attributes, is_root, self_closing);
    }
    // A self-closing element goes through the stack as well, so that close_element removes its
    // bindings in the usual way.
    open_.push_back(std::move(element));
    if (self_closing) {
      open_.back().emitted_name.clear();  // written whole above
      close_element();
    }
    return std::nullopt;
  }

  void write_start_tag(const std::string& name, const std::vector<Attribute>& attributes,
                       bool is_root, bool self_closing) {
    out_ += '<';
    out_ += name;
    for (const Attribute& attribute : attributes) {
      if (attribute.name == "xmlns" || attribute.name.starts_with("xmlns:")) continue;
      // run() inserts the resolved size in their place, so copying these would state each side
      // twice.
      if (is_root && (attribute.name == "width" || attribute.name == "height")) continue;
      const size_t colon = attribute.name.find(':');
      std::string name_out = attribute.name;
      if (colon != std::string::npos) {
        // Only XLink references (gradients' href) mean anything to nanosvg.
        if (namespace_of(attribute.name.substr(0, colon)) != XLINK_NAMESPACE) continue;
        // The document may use another prefix: with xmlns:l bound to the XLink namespace, l:href
        // comes out as xlink:href.
        name_out = "xlink:" + attribute.name.substr(colon + 1);
      } else if (attribute.name == "href") {
        name_out = "xlink:href";  // SVG 2's plain href, which nanosvg knows only by its old name
      }
      // nanosvg ends a tag at any '>' and a value at its quote character.
      std::string value;
      value.reserve(attribute.value.size());
      for (const char c : attribute.value) {
        // The copy puts values in double quotes, so one inside becomes a single quote. Each
        // character is replaced by exactly one, which is why the reserved length is enough.
        value += (c == '<' || c == '>') ? ' ' : (c == '"' ? '\'' : c);
      }
      out_ += ' ';
      out_ += name_out;
      out_ += "=\"";
      out_ += value;
      out_ += '"';
    }
    // Taken before the tag is ended, so the size lands inside it whether it closes with ">" or "
    // />".
    if (is_root) root_size_at_ = out_.size();
    out_ += self_closing ? " />" : ">";
  }

  std::string_view in_;
  size_t pos_ = 0;
  std::string out_;
  std::vector<OpenElement> open_;
  // Pairs of prefix and namespace in order of declaration, with "" as the default prefix; the
  // innermost element's bindings are at the end.
  std::vector<std::pair<std::string, std::string>> bindings_;
  size_t elements_ = 0;
  bool seen_root_ = false;
  bool root_is_svg_ = false;
  bool has_internal_subset_ = false;
  std::optional<std::string> root_width_, root_height_, root_view_box_;
  size_t root_size_at_ = 0;
  std::string unsupported_;
};

}  // namespace

Result<SvgMarkup> prepare_svg_markup(std::string_view utf8) { return MarkupReader(utf8).run(); }

}  // namespace orvane::svg_render
