#include "scripts/ScriptSplitter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif


namespace dbu::script {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// Written by script authors where a line break must survive a one-line editor.
constexpr std::string_view kBreakMarker = ">>VBCRLF<<";
constexpr std::string_view kBreakMarkerLower = ">>vbcrlf<<";

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Letter case of ASCII only, as the rest of the system compares. Kept here,
// inline, since the splitter asks them on every CREATE and GO line.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// `lowerWord` in lower case.
bool iequalsLower(std::string_view text, std::string_view lowerWord) {
  if (text.size() != lowerWord.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (lower(text[i]) != lowerWord[i]) return false;
  return true;
}

bool istartsWithLower(std::string_view text, std::string_view lowerWord) {
  return text.size() >= lowerWord.size() && iequalsLower(text.substr(0, lowerWord.size()), lowerWord);
}

std::string_view trimmed(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  return text.substr(b, e - b);
}

bool containsDbo(std::string_view text) {
  for (std::size_t i = 0; i + 3 <= text.size(); ++i)
    if (lower(text[i]) == 'd' && lower(text[i + 1]) == 'b' && lower(text[i + 2]) == 'o') return true;
  return false;
}

// Each `c` in [d, d + n) as a space, 16 bytes a step where the compiler has SSE2.
void toSpaces(char* d, std::size_t n, char c) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i from = _mm_set1_epi8(c), space = _mm_set1_epi8(' ');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i hit = _mm_cmpeq_epi8(v, from);
    if (_mm_movemask_epi8(hit) != 0)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                       _mm_or_si128(_mm_andnot_si128(hit, v), _mm_and_si128(hit, space)));
  }
#endif
  for (; i < n; ++i)
    if (d[i] == c) d[i] = ' ';
}

const char* findByte(std::string_view text, std::size_t from, char c) {
  if (from >= text.size()) return nullptr;
  return static_cast<const char*>(std::memchr(text.data() + from, c, text.size() - from));
}

}  // namespace

// None of the break forms can overlap or combine with another, so breaks are
// found in the original text and no normalised copy is made.
bool LineCursor::next(ScriptLine& line) {
  if (done_) return false;
  // The line feed is searched again only once the cursor has passed it: a
  // line cut by many markers is not scanned to its end for each of them.
  if (!lfKnown_) {
    const char* lfAt = findByte(text_, pos_, '\n');
    lf_ = lfAt ? static_cast<std::size_t>(lfAt - text_.data()) : std::string_view::npos;
    lfKnown_ = true;
  }
  if (!markerKnown_) {
    marker_ = findMarker(pos_);
    markerKnown_ = true;
  }
  const std::size_t lf = lf_;
  line.number = number_;
  line.endsWithMarker = false;
  line.endsWithBareLf = false;
  if (lf == std::string_view::npos && marker_ == std::string_view::npos) {
    line.text = text_.substr(pos_);
    line.last = true;
    done_ = true;
    return true;
  }
  line.last = false;
  if (lf < marker_) {
    const bool crlf = lf > pos_ && text_[lf - 1] == '\r';
    line.text = text_.substr(pos_, lf - pos_ - (crlf ? 1 : 0));
    line.endsWithBareLf = !crlf;
    pos_ = lf + 1;
    ++number_;
    lfKnown_ = false;
  } else {
    line.text = text_.substr(pos_, marker_ - pos_);
    line.endsWithMarker = true;
    pos_ = marker_ + kBreakMarker.size();
    markerKnown_ = false;
  }
  return true;
}

// Searched once per marker, not once per line, so a text without markers is
// scanned for them only once.
std::size_t LineCursor::findMarker(std::size_t from) const {
  for (std::size_t p = text_.find(">>", from); p != std::string_view::npos;
       p = text_.find(">>", p + 1)) {
    if (iequalsLower(text_.substr(p, kBreakMarker.size()), kBreakMarkerLower)) return p;
  }
  return std::string_view::npos;
}

std::string_view spacesForTabs(std::string_view line, std::string& buffer, TextEncoding encoding) {
  const char nbspLead = encoding == TextEncoding::Utf8 ? '\xC2' : '\xA0';
  const char* tab = findByte(line, 0, '\t');
  const char* nbsp = findByte(line, 0, nbspLead);
  if (!tab && !nbsp) return line;
  const char* first = !tab ? nbsp : !nbsp ? tab : std::min(tab, nbsp);
  buffer.assign(line);
  std::size_t out = static_cast<std::size_t>(first - line.data());
  for (std::size_t in = out; in < line.size(); ++in) {
    char c = line[in];
    if (c == '\t') {
      c = ' ';
    } else if (c == nbspLead && encoding == TextEncoding::Windows1252) {
      c = ' ';
    } else if (c == nbspLead && in + 1 < line.size() && line[in + 1] == '\xA0') {
      c = ' ';
      ++in;
    }
    buffer[out++] = c;
  }
  buffer.resize(out);
  return buffer;
}

bool mbIsGOLine(std::string_view line) {
  const std::string_view u = trimmed(line);
  if (!istartsWithLower(u, "go")) return false;
  if (u.size() == 2) return true;
  // GO followed by a letter or underscore is a word such as GOTO, not a separator.
  return !isAsciiLetter(u[2]) && u[2] != '_';
}

bool mbBlockCommentBegins(std::string_view line) {
  const std::size_t open = line.find("/*");
  if (open == std::string_view::npos) return false;
  const std::size_t lineComment = line.find("--");
  if (lineComment != std::string_view::npos && lineComment < open) return false;
  return line.find("*/", open) == std::string_view::npos;
}

bool mbBlockCommentEnds(std::string_view line) { return line.find("*/") != std::string_view::npos; }

bool mbCheckDBO(std::string_view line, std::string& message) {
  message.clear();
  if (!istartsWithLower(trimmed(line), "create ")) return true;
  // The word after the first space: an indented CREATE or one followed by two
  // spaces yields another word and is deliberately not checked.
  const std::string_view rest = line.substr(line.find(' ') + 1);
  const std::string_view word = rest.substr(0, rest.find(' '));
  if (!iequalsLower(word, "procedure") && !iequalsLower(word, "function") && !iequalsLower(word, "view") &&
      !iequalsLower(word, "trigger")) {
    return true;
  }
  if (containsDbo(line)) return true;
  message.reserve(line.size() + 40);
  message.append("In der Zeile ").append(kCrLf).append(line).append(kCrLf);
  message.append("fehlt die DBO-Angabe!").append(kCrLf);
  return false;
}

namespace {

constexpr std::size_t kNone = std::string_view::npos;
constexpr std::size_t kPrefetchAhead = 4096;

// What a stretch of text holds besides plain characters.
constexpr unsigned kHasTab = 1, kHasNbspLead = 2, kHasSlash = 4, kHasAngle = 8;

// The splitter's pass over a text. Each line is scanned once, 16 bytes at a
// time, for its line feed and for the bytes that can make a rule apply: a tab
// or no-break space (the line changes), a '/' (comment opener or closer), a
// '>' (break marker). A line with none of them needs no further look but at
// its first characters; one with some is searched again for what they may
// start, within the line only.
// A batch whose lines stand unchanged and end in CR LF in the text is handed
// on as a view into it; lines are copied only where one must change or one
// between them is dropped.
template <TextEncoding kEncoding, bool kAssemble>
class Splitter {
 public:
  Splitter(std::string_view text, const std::function<void(std::string_view)>* batch)
      : base_(text.data()), size_(text.size()), batch_(batch) {}

  std::string run();
  std::size_t batches() const { return batches_; }

 private:
  static constexpr char kNbspLead = kEncoding == TextEncoding::Utf8 ? '\xC2' : '\xA0';

  // The next line feed from `from` (kNone when none) and the kinds of bytes before it.
  struct Scan {
    std::size_t lf;
    unsigned kinds;
  };
  Scan scan(std::size_t from);
  // Classifies the 64 bytes from `at` (a multiple of 64) once: where the line
  // feeds and the bytes of the kinds stand.
  void load(std::size_t at);
  static unsigned kindOf(char c) {
    return c == '\t' ? kHasTab : c == kNbspLead ? kHasNbspLead : c == '/' ? kHasSlash : c == '>' ? kHasAngle : 0u;
  }

  std::string_view text(std::size_t b, std::size_t e) const { return {base_ + b, e - b}; }
  // The first break marker in [b, e), or kNone.
  std::size_t findMarker(std::size_t b, std::size_t e) const {
    for (std::size_t p = text(b, e).find(">>"); p != kNone; p = text(b, e).find(">>", p + 1))
      if (iequalsLower(text(b + p, std::min(b + p + kBreakMarker.size(), size_)), kBreakMarkerLower))
        return b + p;
    return kNone;
  }
  bool hasNbsp(std::size_t b, std::size_t e) const {
    return text(b, e).find(kEncoding == TextEncoding::Utf8 ? "\xC2\xA0" : "\xA0") != kNone;
  }
  // Length of the no-break space at p, 0 when none stands there.
  std::size_t nbspAt(std::size_t p, std::size_t end) const {
    if constexpr (kEncoding == TextEncoding::Utf8)
      return base_[p] == '\xC2' && p + 1 < end && base_[p + 1] == '\xA0' ? 2 : 0;
    else
      return base_[p] == '\xA0' ? 1 : 0;
  }

  // What may change in a line; true may be too careful, false is certain.
  struct Changes {
    bool tab = false, nbsp = false;
    bool any() const { return tab || nbsp; }
  };
  // Appends the line [b, e) with tabs and no-break spaces as spaces.
  void appendSpaced(std::string& out, std::size_t b, std::size_t e, Changes changes) const;
  // The line [b, e) as the rules see it; copies only when it may change.
  std::string_view spaced(std::size_t b, std::size_t e, Changes changes) {
    if (!changes.any()) return {base_ + b, e - b};
    line_.clear();
    appendSpaced(line_, b, e, changes);
    return line_;
  }

  // Adds a kept line [b, e) to the batch, with CR LF when `withBreak`;
  // `verbatim` says the text holds exactly that at b. `spacedLine` is the
  // changed line when already made.
  void keep(std::size_t b, std::size_t e, bool withBreak, bool verbatim, Changes changes,
            std::string_view spacedLine);
  void flushSpan() {
    if (spanEnd_ > spanBegin_) out_.append(base_ + spanBegin_, spanEnd_ - spanBegin_);
    spanBegin_ = spanEnd_ = 0;
  }
  void endBatch();

  const char* base_;
  std::size_t size_;
  const std::function<void(std::string_view)>* batch_;
  std::size_t batches_ = 0;
  bool content_ = false;  // the batch has text (count mode)
  // The batch: out_ followed by the text's bytes [spanBegin_, spanEnd_).
  std::string out_;
  std::size_t spanBegin_ = 0, spanEnd_ = 0;
  std::string line_;
  // The block last classified.
  std::size_t blockAt_ = kNone;
  std::uint64_t blockLf_ = 0, blockKinds_ = 0;
};

template <TextEncoding kEncoding, bool kAssemble>
void Splitter<kEncoding, kAssemble>::load(std::size_t at) {
  blockAt_ = at;
  const char* p = base_ + at;
  char tail[64];
  if (size_ - at < 64) {
    // The text's last bytes; what lies beyond is no line feed and no kind.
    std::memset(tail, 0, sizeof tail);
    std::memcpy(tail, p, size_ - at);
    p = tail;
  }
#if defined(__SSE2__)
  // A page ahead: the hardware's own prefetch stops at each page's end, and
  // a mapped file's next page may still need its translation looked up.
  if (size_ - at > kPrefetchAhead) _mm_prefetch(base_ + at + kPrefetchAhead, _MM_HINT_T0);
  const __m128i lf = _mm_set1_epi8('\n'), tab = _mm_set1_epi8('\t'), nbsp = _mm_set1_epi8(kNbspLead),
                slash = _mm_set1_epi8('/'), angle = _mm_set1_epi8('>');
  std::uint64_t lfs = 0, kinds = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, nbsp)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, slash), _mm_cmpeq_epi8(v, angle)));
    lfs |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))))
           << (16 * i);
    kinds |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(any))) << (16 * i);
  }
  blockLf_ = lfs;
  blockKinds_ = kinds;
#else
  blockLf_ = blockKinds_ = 0;
  for (int i = 0; i < 64; ++i) {
    blockLf_ |= static_cast<std::uint64_t>(p[i] == '\n') << i;
    blockKinds_ |= static_cast<std::uint64_t>(kindOf(p[i]) != 0) << i;
  }
#endif
}

// Each block is classified once however many lines it holds; a line then
// costs a few operations on its masks, and one per byte of a kind in it.
template <TextEncoding kEncoding, bool kAssemble>
typename Splitter<kEncoding, kAssemble>::Scan Splitter<kEncoding, kAssemble>::scan(std::size_t from) {
  unsigned kinds = 0;
  std::size_t at = from & ~std::size_t{63};
  std::uint64_t after = ~std::uint64_t{0} << (from & 63);
  for (; at < size_; at += 64, after = ~std::uint64_t{0}) {
    if (blockAt_ != at) load(at);
    const std::uint64_t lfs = blockLf_ & after;
    const std::uint64_t before = lfs ? (lfs & (0 - lfs)) - 1 : ~std::uint64_t{0};
    for (std::uint64_t k = blockKinds_ & after & before; k != 0; k &= k - 1)
      kinds |= kindOf(base_[at + static_cast<std::size_t>(__builtin_ctzll(k))]);
    if (lfs) return {at + static_cast<std::size_t>(__builtin_ctzll(lfs)), kinds};
  }
  return {kNone, kinds};
}

template <TextEncoding kEncoding, bool kAssemble>
void Splitter<kEncoding, kAssemble>::appendSpaced(std::string& out, std::size_t b, std::size_t e,
                                                  Changes changes) const {
  const std::size_t at = out.size(), n = e - b;
  out.append(base_ + b, n);
  char* const d = out.data() + at;
  if (changes.tab) toSpaces(d, n, '\t');
  if (!changes.nbsp) return;
  if constexpr (kEncoding == TextEncoding::Windows1252) {
    toSpaces(d, n, '\xA0');
  } else {
    // Two bytes become one: the rest of the line moves.
    const void* lead = std::memchr(d, '\xC2', n);
    std::size_t w = lead ? static_cast<std::size_t>(static_cast<const char*>(lead) - d) : n;
    for (std::size_t r = w; r < n; ++r) {
      char c = d[r];
      if (c == '\xC2' && r + 1 < n && d[r + 1] == '\xA0') {
        c = ' ';
        ++r;
      }
      d[w++] = c;
    }
    out.resize(at + w);
  }
}

template <TextEncoding kEncoding, bool kAssemble>
void Splitter<kEncoding, kAssemble>::keep(std::size_t b, std::size_t e, bool withBreak, bool verbatim,
                                          Changes changes, std::string_view spacedLine) {
  if constexpr (!kAssemble) {
    content_ = true;
  } else if (verbatim) {
    const std::size_t end = e + (withBreak ? 2 : 0);
    if (spanEnd_ == b && spanEnd_ > spanBegin_) {
      spanEnd_ = end;
    } else {
      flushSpan();
      spanBegin_ = b;
      spanEnd_ = end;
    }
  } else {
    flushSpan();
    if (!changes.any()) out_.append(base_ + b, e - b);
    else if (spacedLine.data()) out_.append(spacedLine);
    else appendSpaced(out_, b, e, changes);
    if (withBreak) out_.append(kCrLf);
  }
}

template <TextEncoding kEncoding, bool kAssemble>
void Splitter<kEncoding, kAssemble>::endBatch() {
  if constexpr (!kAssemble) {
    batches_ += content_ ? 1 : 0;
    content_ = false;
  } else {
    std::string_view statement;
    if (out_.empty()) {
      statement = {base_ + spanBegin_, spanEnd_ - spanBegin_};
    } else {
      flushSpan();
      statement = out_;
    }
    spanBegin_ = spanEnd_ = 0;
    if (!statement.empty()) {
      ++batches_;
      (*batch_)(statement);
    }
    // Keeps its capacity for the next batch.
    out_.clear();
  }
}

template <TextEncoding kEncoding, bool kAssemble>
std::string Splitter<kEncoding, kAssemble>::run() {
  if (size_ == 0) return {};
  // The last scan: a line feed and what lies between `from` and it. Lines
  // cut by a break marker reuse it, what it found then possibly lying after
  // them: a kind it names is only searched for where it matters.
  Scan line{0, 0};
  bool scanned = false;
  std::string message;
  bool inBlockComment = false;
  for (std::size_t pos = 0;;) {
    // The line [b, e) and where the next one starts.
    const std::size_t b = pos;
    if (!scanned || line.lf < b) {
      line = scan(b);
      scanned = true;
    }
    const std::size_t marker =
        line.kinds & kHasAngle ? findMarker(b, std::min(line.lf, size_)) : kNone;
    std::size_t e;
    bool last = false, crlf = false;
    if (marker != kNone) {
      e = marker;
      pos = e + kBreakMarker.size();
    } else if (line.lf != kNone) {
      crlf = line.lf > b && base_[line.lf - 1] == '\r';
      e = line.lf - (crlf ? 1 : 0);
      pos = line.lf + 1;
    } else {
      e = size_;
      last = true;
    }

    const Changes changes{(line.kinds & kHasTab) != 0, (line.kinds & kHasNbspLead) && hasNbsp(b, e)};

    // The first character that is not blank once tabs and no-break spaces are spaces.
    std::size_t f = b;
    while (f < e) {
      if (base_[f] == ' ' || base_[f] == '\t') {
        ++f;
      } else if (const std::size_t n = nbspAt(f, e)) {
        f += n;
      } else {
        break;
      }
    }
    // In lower case when a letter; only 'c' and 'g' are asked for.
    const char first = f < e ? static_cast<char>(base_[f] | 0x20) : '\0';
    bool empty = e == b || (f + 1 < e && base_[f] == '-' && base_[f + 1] == '-');

    std::string_view spacedLine;  // made only when a rule needs the line's text
    if (inBlockComment) {
      // A line emptied as a line comment does not close: "-- */".
      if (!empty && (line.kinds & kHasSlash) && text(b, e).find("*/") != kNone) inBlockComment = false;
      empty = true;
    } else if (!empty) {
      if (first == 'c') {
        spacedLine = spaced(b, e, changes);
        if (!mbCheckDBO(spacedLine, message)) return message;
      }
      // Read in the text as it stands: a tab or a no-break space becoming a
      // space neither makes nor breaks "/*", "--" or "*/".
      if ((line.kinds & kHasSlash) && mbBlockCommentBegins(text(b, e))) {
        empty = true;
        inBlockComment = true;
      }
    }

    // The GO test on the text from its first character that is not blank:
    // what follows "go" is a letter or '_' in the text exactly when it is
    // once tabs and no-break spaces are spaces.
    const bool go = !empty && first == 'g' && e - f >= 2 && lower(base_[f + 1]) == 'o' &&
                    (e - f == 2 || (!isAsciiLetter(base_[f + 2]) && base_[f + 2] != '_'));
    if (!go && !last) {
      if (!empty) keep(b, e, true, !changes.any() && crlf, changes, spacedLine);
      continue;
    }
    if (!go && !empty) keep(b, e, false, !changes.any(), changes, spacedLine);
    endBatch();
    if (last) return {};
  }
}

}  // namespace

std::string split(std::string_view text, const std::function<void(std::string_view)>& batch,
                  TextEncoding encoding) {
  if (encoding == TextEncoding::Windows1252)
    return Splitter<TextEncoding::Windows1252, true>(text, &batch).run();
  return Splitter<TextEncoding::Utf8, true>(text, &batch).run();
}

std::size_t countBatches(std::string_view text, std::string& message, TextEncoding encoding) {
  if (encoding == TextEncoding::Windows1252) {
    Splitter<TextEncoding::Windows1252, false> s(text, nullptr);
    message = s.run();
    return s.batches();
  }
  Splitter<TextEncoding::Utf8, false> s(text, nullptr);
  message = s.run();
  return s.batches();
}

}  // namespace dbu::script
