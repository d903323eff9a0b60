// The editor's HTML reader: a forgiving forward scanner over tags and text, never a conforming
// parser. Every input gives a model.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/text.h"
#include "edit/html/html.h"
#include "edit/text_edit.h"

namespace quarl::edit::html {
namespace {

using model::Block;
using model::Mark;
using model::MarkRange;

constexpr std::size_t kMaxFrames = 512;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool heading(std::string_view name) {
  return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

bool block_level(std::string_view name) {
  return heading(name) || one_of(name, {"p", "div", "ul", "ol", "li", "pre", "blockquote"});
}

// White space of text runs: Unicode White_Space but the no-break space.
bool space(char32_t c) { return c != 0xA0 && oculet::text::is_white_space(c); }

bool all_space(std::string_view s) {
  while (!s.empty()) {
    if (!space(oculet::text::next_char(s))) return false;
  }
  return true;
}

bool control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The '>' that ends the tag opened before `from`: a quoted attribute value may hold one.
std::size_t tag_end(std::string_view in, std::size_t from) {
  // A quote counts only after an equals sign and optional white space. In title="x>y" the search
  // jumps from the opening to the closing quote; an unclosed quote gives npos, and markup() then
  // takes the rest as text.
  for (std::size_t i = from; i < in.size(); ++i) {
    if (in[i] == '>') return i;
    if (in[i] != '=') continue;
    std::size_t k = i + 1;
    while (k < in.size() && html_space(in[k])) ++k;
    if (k == in.size() || (in[k] != '"' && in[k] != '\'')) continue;
    i = in.find(in[k], k + 1);
    if (i == std::string_view::npos) return i;
  }
  return std::string_view::npos;
}

// Unicode White_Space split, empty pieces dropped.
std::vector<std::string_view> tokens(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  std::string_view rest = s;
  while (!rest.empty()) {
    // The offset of the character about to be read; it equals start between two adjacent spaces,
    // which drops the empty piece. The pieces are views into s, which must outlive them.
    const std::size_t at = s.size() - rest.size();
    if (oculet::text::is_white_space(oculet::text::next_char(rest))) {
      if (at > start) out.push_back(s.substr(start, at - start));
      start = s.size() - rest.size();
    }
  }
  if (start < s.size()) out.push_back(s.substr(start));
  return out;
}

// A 32-bit float's text: sign, digits with an optional fraction, an optional exponent, or the
// words inf, infinity and nan in any case.
std::optional<float> number(std::string_view s) {
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  const std::string word = lower_ascii(body);
  // The form is checked in full before strtof, which by itself would also accept hexadecimal and
  // stop quietly at trailing text. So "600px" gives none, while "1e99" passes and comes back
  // infinite.
  if (word != "inf" && word != "infinity" && word != "nan") {
    std::size_t i = 0, digits = 0;
    auto run = [&] {
      std::size_t n = 0;
      while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++n;
      return n;
    };
    digits += run();
    if (i < body.size() && body[i] == '.') {
      ++i;
      digits += run();
    }
    if (digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
      ++i;
      if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
      if (run() == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;
  }
  return std::strtof(std::string(s).c_str(), nullptr);
}

// Marks a style attribute turns on and off.
void style_marks(std::string_view style, std::vector<Mark>& on, std::vector<Mark>& off) {
  const std::string decoded = decode_entities(style);
  std::string_view rest = decoded;
  while (!rest.empty()) {
    const std::size_t semi = rest.find(';');
    const std::string_view decl = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    const std::size_t colon = decl.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string prop = lower_ascii(oculet::text::trim(decl.substr(0, colon)));
    const std::vector<std::string_view> words = tokens(decl.substr(colon + 1));
    if (words.empty()) continue;
    const std::string first = lower_ascii(words[0]);
    if (prop == "font-style") {
      if (first == "italic" || first == "oblique") on.push_back({Mark::Kind::Italic, ""});
      if (first == "normal") off.push_back({Mark::Kind::Italic, ""});
    } else if (prop == "font-weight") {
      const std::optional<float> n = number(first);
      // 700 turns bold on and 400 turns it off. nan fails both comparisons and so changes nothing,
      // like a word that is neither listed nor a number.
      if (first == "bold" || first == "bolder" || (n && *n >= 600)) {
        on.push_back({Mark::Kind::Bold, ""});
      } else if (first == "normal" || first == "lighter" || (n && *n < 600)) {
        off.push_back({Mark::Kind::Bold, ""});
      }
    } else if (prop == "text-decoration" || prop == "text-decoration-line") {
      for (std::string_view w : words) {
        const std::string t = lower_ascii(w);
        if (t == "underline") on.push_back({Mark::Kind::Underline, ""});
        if (t == "line-through") on.push_back({Mark::Kind::Strike, ""});
        if (t == "none") {
          off.push_back({Mark::Kind::Underline, ""});
          off.push_back({Mark::Kind::Strike, ""});
        }
      }
    }
  }
}

// Builds the model in one forward pass. text_ grows together with blocks_, one entry per line;
// open_ holds the marks in force and stack_ the elements that turned them on. A mark becomes a
// range only when it ends, its line ends or the input ends. started_ says that a line has been
// begun, has_content_ that the current line holds text or a break; line_open_ is cleared when a
// block ends, so that text after a filled block starts a new line. One object reads one input.
class Reader {
 public:
  Reader(std::string_view in, std::size_t* steps) : in_(in), steps_(steps) {}

  TextEdit run() {
    while (pos_ < in_.size() && !stopped_) {
      count(1);
      if (in_[pos_] == '<') {
        markup();
      } else {
        const std::size_t lt = std::min(in_.find('<', pos_), in_.size());
        const std::string run = decode_entities(in_.substr(pos_, lt - pos_));
        count(lt - pos_);
        // Moved on before the run is handled, because block_tag_follows() looks at the tag that
        // comes after it.
        pos_ = lt;
        pre_ > 0 ? pre_text(run) : text_run(run);
      }
    }
    return finish();
  }

 private:
  void count(std::size_t n) {
    if (steps_) *steps_ += n;
  }
  std::uint32_t len() const { return static_cast<std::uint32_t>(text_.size()); }
  std::uint32_t lines() const { return static_cast<std::uint32_t>(blocks_.size()); }

  // The first that applies wins: pre, list item, quote, paragraph. A list counts only inside an
  // li, and its level is capped: six open lists give 3, not 5.
  Block context() const {
    if (pre_ > 0) return {Block::kCode, 0};
    if (item_ > 0 && !lists_.empty()) {
      const auto level = static_cast<std::uint8_t>(std::min<std::size_t>(lists_.size() - 1, 3));
      return {lists_.back() == ListKind::Unordered ? Block::kBullet : Block::kNumbered, level};
    }
    if (quote_ > 0) return {Block::kQuote, 0};
    return {};
  }

  void write_part(const ActiveMark& m, std::uint32_t at) {
    if (pre_ == 0 && m.start < at) marks_.push_back({m.mark, m.start, at});
  }
  // The not-yet-written parts of the open marks, up to `at`.
  void write_pending(std::uint32_t at) {
    // Outside pre the starts are left alone, so line_feed() must follow and move them past the new
    // line feed, except at the end of input; otherwise the same text would be marked twice.
    for (ActiveMark& m : open_) {
      write_part(m, at);
      if (pre_ > 0) m.start = at;
    }
  }
  // Marks stop before a line feed and start again after it. A bold "a", br, "b" gives the text
  // "a\nb" with bold on [0, 1) and [2, 3).
  void line_feed(Block b) {
    text_ += '\n';
    blocks_.push_back(b);
    for (ActiveMark& m : open_) m.start = len();
  }
  void block_start(Block b) {
    // A line that is open and still empty is taken over, so a p directly inside a div makes one
    // line, not two. An empty p that was closed stays: line_open_ is false by then, and the next
    // block gets a line of its own.
    if ((!started_ || line_open_) && !has_content_) {
      blocks_.back() = b;
    } else {
      write_pending(len());
      line_feed(b);
      has_content_ = false;
    }
    started_ = line_open_ = true;
  }
  bool pending_valid() const {
    // Holds only while neither text nor a line was added since the br; otherwise the stored length
    // and line count no longer match.
    return pending_break_ && pending_break_->first == len() && pending_break_->second == lines();
  }
  // A deferred line break made real: a soft line continuing the last line's block.
  void real_break() {
    write_pending(len());
    line_feed(blocks_.back());
    soft_.push_back(lines() - 1);
    started_ = line_open_ = true;
  }

  // A br waits until text or another br follows, so one at the end of a block adds no line. In
  // "a", br, br, "b" the second br makes the first real and the "b" the second, giving "a\n\nb".
  // In pre a br is a line feed at once, and the open marks restart there without a range.
  void line_break() {
    if (pre_ > 0) {
      for (ActiveMark& m : open_) m.start = len();
      line_feed(blocks_.back());
      has_content_ = false;
      pending_break_.reset();
      return;
    }
    if (pending_valid()) real_break();
    pending_break_ = std::pair(len(), lines());
    started_ = line_open_ = has_content_ = true;
  }

  void append(char32_t c) {
    oculet::text::append_utf8(text_, c);
    started_ = line_open_ = has_content_ = true;
  }

  // Whitespace before a block tag is indentation.
  bool block_tag_follows() const {
    // Looks ahead from pos_ without moving it. A closing tag yields an empty name and so false,
    // and the character after the name must end it: a tag named "p-x" is no p.
    if (pos_ >= in_.size() || in_[pos_] != '<') return false;
    std::string_view rest = in_.substr(pos_ + 1);
    while (!rest.empty()) {
      std::string_view probe = rest;
      if (!oculet::text::is_white_space(oculet::text::next_char(probe))) break;
      rest = probe;
    }
    std::size_t n = 0;
    auto alnum = [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    while (n < rest.size() && alnum(rest[n])) ++n;
    if (!block_level(lower_ascii(rest.substr(0, n)))) return false;
    if (n == rest.size() || rest[n] == '/' || rest[n] == '>') return true;
    std::string_view after = rest.substr(n);
    return oculet::text::is_white_space(oculet::text::next_char(after));
  }

  void text_run(std::string_view t) {
    const bool blank = all_space(t);
    // Blank text after a filled block is dropped. Other text there starts its own line, so "b"
    // after a p holding "a" gives "a\nb"; after an empty p it goes into that empty line.
    if (!line_open_) {
      if (blank) {
        if (!(started_ && !has_content_)) return;
      } else if (!started_) {
        blocks_.back() = context();
        started_ = line_open_ = true;
      } else if (has_content_) {
        block_start(context());
      }
    }
    if (line_open_ && !has_content_ && blank && block_tag_follows()) return;
    if (!blank) {
      // Must come before after_space is read: the break puts '\n' at the end of the text, and a
      // space that follows the br is then dropped.
      if (pending_valid()) real_break();
      pending_break_.reset();
    } else if (pending_valid()) {
      return;
    } else {
      pending_break_.reset();
    }
    // Taken from the text written so far, so white space collapses across tags too: "a " followed
    // by a bold " b" gives "a b" with bold on the "b" alone.
    bool after_space = text_.empty() || text_.back() == '\n' || text_.back() == ' ';
    while (!t.empty()) {
      const char32_t c = oculet::text::next_char(t);
      if (space(c)) {
        if (!after_space) append(' ');
        after_space = true;
      } else if (!control(c)) {
        append(c);
        after_space = false;
      }
    }
  }

  void pre_text(std::string_view t) {
    for (std::size_t i = 0; i < t.size();) {
      const char c = t[i];
      const bool first = i == 0;
      if (c == '\n' || c == '\r') {
        const bool pair = c == '\r' && i + 1 < t.size() && t[i + 1] == '\n';
        const bool feed = c == '\n' || pair;
        i += pair ? 2 : 1;
        // Drops the line feed right after the pre tag: "\na\r\nb" gives "a\nb". line_open_ is true
        // only there, since the first character or line written below clears it.
        if (first && feed && line_open_ && !has_content_) continue;
        text_ += '\n';
        blocks_.push_back({Block::kCode, 0});
        started_ = true;
        line_open_ = has_content_ = false;
        continue;
      }
      std::string_view rest = t.substr(i);
      const char32_t ch = oculet::text::next_char(rest);
      i = t.size() - rest.size();
      if (ch == '\t' || !control(ch)) {
        oculet::text::append_utf8(text_, ch);
        started_ = has_content_ = true;
        line_open_ = false;
      }
    }
  }

  void markup() {
    const std::string_view rest = in_.substr(pos_);
    if (rest.starts_with("<!--")) {
      // Sought past the opening dashes, so these cannot serve as the end. An unclosed comment
      // swallows the rest of the input.
      const std::size_t end = in_.find("-->", pos_ + 4);
      if (end == std::string_view::npos) return stop();
      count(end - pos_);
      pos_ = end + 3;
      return;
    }
    if (rest.starts_with("<!") || rest.starts_with("<?")) {
      const std::size_t gt = in_.find('>', pos_);
      if (gt == std::string_view::npos) return stop();
      count(gt - pos_);
      pos_ = gt + 1;
      return;
    }
    const std::size_t gt = tag_end(in_, pos_ + 1);
    if (gt == std::string_view::npos) {
      // An unterminated tag: the rest is literal text.
      text_ += decode_entities(rest);
      count(rest.size());
      return stop();
    }
    const std::string_view raw = in_.substr(pos_ + 1, gt - pos_ - 1);
    count(raw.size());
    pos_ = gt + 1;
    tag(raw);
  }

  void stop() {
    stopped_ = true;
    pos_ = in_.size();
  }

  void tag(std::string_view raw) {
    std::string_view t = oculet::text::trim(raw);
    if (t.empty()) return;
    const bool closing = t.front() == '/';
    const bool slash_end = t.back() == '/';
    while (!t.empty() && t.front() == '/') t.remove_prefix(1);
    while (!t.empty() && t.back() == '/') t.remove_suffix(1);
    t = oculet::text::trim(t);
    std::size_t n = 0;
    for (std::string_view probe = t; !probe.empty();) {
      const char32_t c = oculet::text::next_char(probe);
      if (c == '/' || oculet::text::is_white_space(c)) break;
      n = t.size() - probe.size();
    }
    const std::string name = lower_ascii(t.substr(0, n));
    const std::string_view attrs = t.substr(n);
    if (closing) return close(name);
    const bool is_void =
        slash_end || one_of(name, {"hr", "col", "img", "wbr", "area", "base", "link", "meta",
                                   "embed", "input", "track", "source"});
    open(name, attrs, is_void);
  }

  void skip_content(std::string_view name) {
    const std::string close = "</" + std::string(name);
    // Where counting has got to, so that no byte is counted twice as the search moves on. Tags in
    // between are not read, and without an end tag the rest of the input is dropped.
    std::size_t counted = pos_;
    for (std::size_t at = in_.find("</", pos_); at != std::string_view::npos;
         at = in_.find("</", at + 2)) {
      count(at - counted);
      counted = at;
      if (lower_ascii(in_.substr(at, close.size())) == close) {
        const std::size_t gt = in_.find('>', at);
        if (gt == std::string_view::npos) return stop();
        pos_ = gt + 1;
        return;
      }
    }
    stop();
  }

  void open(const std::string& name, std::string_view attrs, bool is_void) {
    if (name == "br") return line_break();
    if (one_of(name, {"head", "style", "script"})) {
      if (!is_void) skip_content(name);
      return;
    }
    // Past the limit a start tag has no effect, though the text after it is still read. The
    // elements handled above need no frame.
    if (!is_void && stack_.size() >= kMaxFrames) return;
    std::vector<Mark> on, off;
    if (name == "p" || name == "div") {
      block_start(context());
    } else if (heading(name)) {
      block_start(context());
      on.push_back({Mark::Kind::Bold, ""});
    } else if (name == "ul" || name == "ol") {
      lists_.push_back(name == "ul" ? ListKind::Unordered : ListKind::Ordered);
      if (has_content_) line_open_ = false;
    } else if (name == "li") {
      // Raised before block_start(), because context() gives a list block only while item_ is
      // above zero; quote_ below works the same way.
      ++item_;
      block_start(context());
    } else if (name == "blockquote") {
      ++quote_;
      block_start(context());
    } else if (name == "pre") {
      ++pre_;
      block_start({Block::kCode, 0});
    } else if (name == "b" || name == "strong") {
      on.push_back({Mark::Kind::Bold, ""});
    } else if (name == "i" || name == "em") {
      on.push_back({Mark::Kind::Italic, ""});
    } else if (name == "u" || name == "ins") {
      on.push_back({Mark::Kind::Underline, ""});
    } else if (name == "s" || name == "del" || name == "strike") {
      on.push_back({Mark::Kind::Strike, ""});
    } else if (name == "code") {
      if (pre_ == 0) on.push_back({Mark::Kind::Code, ""});
    } else if (name == "a") {
      const std::optional<std::string> href = extract_attr(attrs, "href");
      if (href && is_safe_href(*href))
        on.push_back({Mark::Kind::Link, std::string(oculet::text::trim(*href))});
    } else if (name == "span") {
      if (std::optional<std::string> id = extract_attr(attrs, "data-pill"))
        on.push_back({Mark::Kind::Pill, std::move(*id)});
    }
    if (const std::optional<std::string> style = extract_attr(attrs, "style"))
      style_marks(*style, on, off);
    TagFrame frame{name, {}, {}};
    apply(on, off, frame);
    if (!is_void) {
      stack_.push_back(std::move(frame));
      ++counts_[name];
    }
  }

  std::vector<ActiveMark>::iterator oldest(Mark::Kind kind) {
    return std::find_if(open_.begin(), open_.end(),
                        [&](const ActiveMark& m) { return m.mark.kind == kind; });
  }
  void take_off(std::vector<ActiveMark>::iterator it, TagFrame& frame) {
    // The part so far must be written before the mark moves into the frame, from which close()
    // takes it back.
    write_part(*it, len());
    frame.suppressed.push_back(std::move(it->mark));
    open_.erase(it);
  }

  // Keeps at most one open mark of a kind. A link to /y inside one to /x sets /x aside in the
  // inner frame: "a", then "b" in the inner link, then "c" give /x on [0, 1), /y on [1, 2) and,
  // reopened by close(), /x on [2, 3).
  void apply(std::vector<Mark>& on, const std::vector<Mark>& off, TagFrame& frame) {
    TextEdit::remove_kinds(on, off);
    for (const Mark& m : off) {
      if (auto it = oldest(m.kind); it != open_.end()) take_off(it, frame);
    }
    for (Mark& m : on) {
      auto it = oldest(m.kind);
      if (it != open_.end()) {
        // Kinds before Link carry no text, so a second one adds nothing and the new frame does not
        // own it: a strong inside a b ends without ending the b.
        if (m.kind < Mark::Kind::Link || it->mark.text == m.text) continue;
        take_off(it, frame);
      }
      frame.opened.push_back(m);
      open_.push_back({std::move(m), len()});
    }
  }

  // An end tag with no matching open element is ignored. Otherwise the elements above the match
  // close with it: after b, i, "x" and the end of b, a "y" has neither mark, and the later end of
  // i finds its count at zero.
  void close(const std::string& name) {
    const auto c = counts_.find(name);
    if (c == counts_.end() || c->second <= 0) return;
    bool block = false;
    for (bool done = false; !done && !stack_.empty();) {
      count(1);
      TagFrame f = std::move(stack_.back());
      stack_.pop_back();
      done = f.name == name;
      --counts_[f.name];
      for (auto m = f.opened.rbegin(); m != f.opened.rend(); ++m) {
        const auto it = std::find_if(open_.rbegin(), open_.rend(),
                                     [&](const ActiveMark& a) { return a.mark == *m; });
        if (it == open_.rend()) continue;
        write_part(*it, len());
        // base() lies one past the element a reverse iterator names, so the base() of the next one
        // is the element itself.
        open_.erase(std::next(it).base());
      }
      // Runs after the frame's own marks are gone, or a mark set aside would find its kind still
      // taken. It restarts at the current length, as take_off() has written the part before.
      for (Mark& m : f.suppressed) {
        if (oldest(m.kind) == open_.end()) open_.push_back({std::move(m), len()});
      }
      if (f.name == "ul" || f.name == "ol") {
        if (!lists_.empty()) lists_.pop_back();
      } else if (f.name == "li") {
        item_ = std::max(item_ - 1, 0);
      } else if (f.name == "blockquote") {
        quote_ = std::max(quote_ - 1, 0);
      } else if (f.name == "pre") {
        pre_ = std::max(pre_ - 1, 0);
      }
      block = block || block_level(f.name);
    }
    // No line feed yet: the next block or text decides whether one is needed.
    if (block) line_open_ = false;
  }

  TextEdit finish() {
    if (pre_ == 0) write_pending(len());
    const std::uint32_t last = count_newlines(text_);
    // The unterminated tail that markup() appends can hold line feeds with no entry in blocks_, so
    // last may lie past its end.
    const bool last_code = last < blocks_.size() && blocks_[last].kind == Block::kCode;
    // A line feed just before the end of pre leaves an empty last code line: "a\n" becomes "a",
    // and text and blocks lose the line together. A soft line is kept.
    if (last >= 1 && last_code && text_.back() == '\n' &&
        std::find(soft_.begin(), soft_.end(), last) == soft_.end()) {
      text_.pop_back();
      blocks_.pop_back();
    }
    TextEdit e;
    e.text.assign(text_);
    e.marks = std::move(marks_);
    e.blocks = std::move(blocks_);
    e.soft_breaks = std::move(soft_);
    e.anchor = e.caret = len();
    e.rich = true;
    for (Block& b : e.blocks) {
      if (b.kind == Block::kBullet || b.kind == Block::kNumbered)
        b.level = std::min<std::uint8_t>(b.level, 3);
    }
    e.sync_invariants();
    return e;
  }

  std::string_view in_;
  std::size_t* steps_;
  std::size_t pos_ = 0;
  bool stopped_ = false;
  std::string text_;
  // One entry from the start, since empty text is still one line; back() can therefore be called
  // at any time while reading.
  std::vector<Block> blocks_{Block{}};
  std::vector<std::uint32_t> soft_;
  std::vector<MarkRange> marks_;
  std::vector<ActiveMark> open_;
  std::vector<TagFrame> stack_;
  // How many frames on stack_ bear each name, so that close() can skip a stray end tag without
  // searching the stack.
  std::unordered_map<std::string, int> counts_;
  std::vector<ListKind> lists_;
  int pre_ = 0, quote_ = 0, item_ = 0;
  bool started_ = false, line_open_ = false, has_content_ = false;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> pending_break_;
};

}  // namespace

TextEdit parse_html(std::string_view html, std::size_t* steps) {
  // Invalid UTF-8 becomes U+FFFD first, so every offset below lies on a character.
  if (!oculet::text::valid_utf8(html)) {
    // Must live until run() returns: the reader keeps only a view of it.
    const std::string fixed = oculet::text::lossy(html);
    return Reader(fixed, steps).run();
  }
  return Reader(html, steps).run();
}

}  // namespace quarl::edit::html

namespace quarl::edit {

TextEdit TextEdit::from_html(std::string_view html) { return html::parse_html(html); }

}  // namespace quarl::edit
