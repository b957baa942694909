#include "search/text_matcher.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/escape_codes.h"
#include "document/shown_text.h"
#include "document/substring_search.h"
#include "search/candidate_scan.h"
#include "search/caseless_word.h"
#include "search/literal_filter.h"

namespace kesh {

namespace {

// What the testers of one search share: the alternatives, and the bytes that
// tell the lines worth trying when those are few.
struct TextSearch {
  std::string pattern;  // the alternatives look into it
  std::vector<Alternative> parts;
  SearchScope scope;
  // A single alternative compared bytewise skips by the literal filter,
  // the others by the rarest byte of each alternative when those are few.
  std::optional<LiteralFilter> filter;
  ByteSet rare;
  bool skipLines = false;
};

// The lines as the view shows them, tried one at a time.
class TextTester : public LineTester {
 public:
  TextTester(const LogLineList& lines, std::shared_ptr<const TextSearch> search)
      : lines_(lines), search_(std::move(search)) {}

  std::optional<SearchHit> tryLine(std::size_t index) override {
    std::string_view text = lines_.line(index);
    // Most lines carry colour codes, but a line without ESC strips to itself,
    // and one that cannot show any alternative need not be stripped.
    if (!search_->scope.rawMode && text.find(kEsc) != std::string_view::npos) {
      if (std::none_of(search_->parts.begin(), search_->parts.end(),
                       [&](const Alternative& part) { return mayShow(text, part); }))
        return std::nullopt;
      marksGone_.clear();
      stripRmaTo(text, marksGone_);
      clean_.clear();
      stripAnsiTo(marksGone_, clean_, search_->scope.dialect);
      text = clean_;
    }
    for (const Alternative& part : search_->parts) {
      // In GBK and Big5 the bytes of a hit may belong to other characters:
      // the search goes on a byte later.
      for (std::size_t from = 0; from < text.size();) {
        const std::size_t col = find(text.substr(from), part);
        if (col == 0) break;
        const std::size_t start = from + col - 1;
        if (isWholeCharacters(text, start, start + part.text.size(),
                              search_->scope.codePage))
          return hitAt(index, text, start + 1, part);
        from = start + 1;
      }
    }
    return std::nullopt;
  }

  bool skips() const override { return search_->skipLines; }

  std::size_t nextCandidate(std::size_t from, std::size_t to) override {
    if (search_->filter) return search_->filter->next(lines_.bytes(), from, to);
    return search_->rare.next(lines_.bytes().data(), from, to);
  }

 private:
  // Whether the line, once stripped, may show word: stripping only removes
  // runs of bytes that begin with ESC (marks and codes alike, in either
  // reading, however long the run), so the word is either in the raw line
  // already or a run cuts it, and then some first part of it stands right
  // before an ESC.
  bool mayShow(std::string_view raw, const Alternative& part) const {
    const std::string_view word = part.text;
    if (find(raw, part) != 0) return true;
    for (std::size_t esc = raw.find(kEsc, 1); esc != std::string_view::npos;
         esc = raw.find(kEsc, esc + 1)) {
      const std::size_t longest = std::min(esc, word.size() - 1);
      for (std::size_t k = 1; k <= longest; ++k) {
        if (part.caseless ? part.caseless->mayStartAt(raw, esc - k, k)
                          : find(raw.substr(esc - k, k), word.substr(0, k), part) != 0)
          return true;
      }
    }
    return false;
  }

  // The 1-based position of the first occurrence of the word in text, or 0.
  std::size_t find(std::string_view text, const Alternative& part) const {
    return find(text, part.text, part);
  }
  std::size_t find(std::string_view text, std::string_view word,
                   const Alternative& part) const {
    if (part.caseless) {
      const std::size_t at = part.caseless->find(text);
      return at == std::string_view::npos ? 0 : at + 1;
    }
    return search_->scope.ignoreCase ? findFromNoCase(text, word, 1)
                                     : findFrom(text, word, 1);
  }

  // The hit at 1-based byte position col of text; in UTF-8 its columns are
  // characters.
  SearchHit hitAt(std::size_t index, std::string_view text, std::size_t col,
                  const Alternative& part) const {
    std::size_t start = col;
    std::size_t length = part.text.size();
    if (const CodePage page = search_->scope.codePage; isMultiByte(page)) {
      start = countColumns(text.substr(0, col - 1), page) + 1;
      length = countColumns(text.substr(col - 1, length), page);
    }
    const auto first = static_cast<std::int32_t>(start);
    return SearchHit{static_cast<std::int32_t>(index + 1), first,
                     first + static_cast<std::int32_t>(length)};
  }

  const LogLineList& lines_;
  std::shared_ptr<const TextSearch> search_;
  std::string marksGone_;
  std::string clean_;
};

// A single alternative compared bytewise goes by the literal filter. Else it
// is worth skipping to the lines holding the rarest byte of each alternative
// when most lines hold none of them: the share of bytes that are rare times
// the mean line length well under one. When those bytes are common in this
// log (short or many alternatives), trying every line is as quick.
void chooseSkipping(TextSearch& search, const LogLineList& lines, std::size_t first,
                    std::size_t last) {
  const auto rangeBytes = static_cast<std::size_t>(lines.start(last + 1) - lines.start(first));
  const ByteCounts counts = sampleByteCounts(
      std::string_view(lines.bytes().data() + lines.start(first), rangeBytes));
  if (search.parts.size() == 1 && !search.parts[0].caseless) {
    search.filter.emplace(
        std::string(search.parts[0].text),
        search.scope.ignoreCase ? LiteralFold::kBit0x20 : LiteralFold::kExact,
        search.scope.rawMode, counts);
    search.skipLines = true;
    return;
  }
  if (search.parts[0].caseless) {
    std::vector<const BytePositions*> words;
    for (const Alternative& part : search.parts)
      words.push_back(&part.caseless->positions());
    search.rare = rareBytes(words, counts);
  } else {
    std::vector<std::string_view> words;
    for (const Alternative& part : search.parts) words.push_back(part.text);
    search.rare = rareBytes(words, counts, search.scope.ignoreCase);
  }
  std::size_t sampled = 0;
  std::size_t rareSampled = 0;
  for (std::size_t b = 0; b < counts.size(); ++b) {
    sampled += counts[b];
    if (search.rare.contains(static_cast<unsigned char>(b))) rareSampled += counts[b];
  }
  const std::size_t lineCount = last + 1 - first;
  search.skipLines = rareSampled * rangeBytes * 4 < sampled * lineCount;
}

}  // namespace

std::vector<Alternative> splitAlternatives(std::string_view pattern,
                                           const SearchScope& scope) {
  std::vector<Alternative> parts;
  const bool caseless = scope.ignoreCase && scope.codePage != CodePage::kWindows1251;
  while (!pattern.empty()) {
    // A '|' of its own, not the second byte of a GBK or Big5 character.
    const auto* bytes = reinterpret_cast<const unsigned char*>(pattern.data());
    std::size_t bar = 0;
    while (bar < pattern.size() && pattern[bar] != '|')
      bar += charLength(bytes + bar, bytes + pattern.size(), scope.codePage);
    if (bar >= pattern.size()) bar = std::string_view::npos;
    const std::string_view part = pattern.substr(0, bar);
    if (!part.empty())
      parts.push_back({part, caseless ? std::optional<CaselessWord>(std::in_place, part,
                                                                    scope.codePage)
                                      : std::nullopt});
    if (bar == std::string_view::npos) break;
    pattern.remove_prefix(bar + 1);
  }
  return parts;
}

TesterFactory textTesters(const LogLineList& lines, const SearchScope& scope,
                          std::string_view pattern, std::size_t first, std::size_t last) {
  auto search = std::make_shared<TextSearch>();
  search->pattern = pattern;
  search->scope = scope;
  search->scope.control = nullptr;
  search->parts = splitAlternatives(search->pattern, search->scope);
  if (search->parts.empty()) return nullptr;
  chooseSkipping(*search, lines, first, last);
  return [&lines, shared = std::shared_ptr<const TextSearch>(std::move(search))] {
    return std::make_unique<TextTester>(lines, shared);
  };
}

}  // namespace kesh
