// The pieces a line is left in once its RMA marks are removed, handed out
// without copying the line: the walks of the pane (the Kesh reading's and
// the terminal's) read them in turn and may stop early.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "document/escape_codes.h"

namespace kesh {

// stripRma's result, handed out as pieces that are slices of the line, so a
// long line is never copied. A removal can take back the ESC or ESC 'p' that
// end the text kept before the mark (when the bytes after the mark continue
// them into a new mark), so those few bytes are held back until it is known;
// all kept bytes before them are final.
//
// A walk that stops at the right edge need not know where the next mark is
// if that is megabytes on: with a search span, text without a mark is handed
// out a span at a time. Kept text is the same however it is cut, so the
// pieces join up to the same stripped line.
class RmaStripper {
 public:
  explicit RmaStripper(std::string_view line,
                       std::size_t searchSpan = std::string_view::npos)
      : s_(line), span_(std::max<std::size_t>(2, searchSpan)) {}

  // The next non-empty piece; false at the end. lastPiece: none follows.
  bool next(std::string_view& piece, bool& lastPiece) {
    while (front_ == queued_) {
      if (done_) return false;
      front_ = queued_ = 0;
      step();
    }
    piece = queue_[front_++];
    lastPiece = done_ && front_ == queued_;
    return true;
  }

 private:
  // One step of stripRma: a removal that joins across the previous cut, or
  // the kept text up to the next mark and that mark's removal.
  void step() {
    if (removed_ && takeJoinedMark()) return;
    const std::size_t q = findMark(i_);
    if (q == std::string_view::npos && s_.size() - i_ > span_) {
      // No mark starts in the span, so none ends its kept text: the last
      // bytes of it are the line's own and take back nothing.
      keep(s_.substr(i_, span_));
      i_ += span_;
      return;
    }
    if (q == std::string_view::npos) {
      held_.swap(tail_);
      tail_.clear();
      queue(held_);
      queue(s_.substr(i_));
      i_ = s_.size();
      done_ = true;
      return;
    }
    keep(s_.substr(i_, q - i_));
    i_ = q + rmaCutAt(s_, q);
    removed_ = true;
  }

  // The kept text ends with ESC 'p' and the line goes on with ':', or with
  // ESC and the line goes on with "p:": that is a mark too.
  bool takeJoinedMark() {
    const std::size_t t = tail_.size();
    std::size_t joined = 0;
    if (t >= 2 && tail_[t - 2] == kEsc && tail_[t - 1] == 'p' && i_ < s_.size() &&
        s_[i_] == ':')
      joined = 2;
    else if (t >= 1 && tail_[t - 1] == kEsc && i_ + 1 < s_.size() && s_[i_] == 'p' &&
             s_[i_ + 1] == ':')
      joined = 1;
    if (joined == 0) return false;
    const std::size_t n = paramBytes(s_, i_ + 3 - joined, i_ + kRmaWindow - joined);
    i_ += std::min(n + 4 - joined, s_.size() - i_);
    tail_.erase(t - joined);
    return true;
  }

  // First mark that starts at or after from and within the span. A mark is
  // rare, its ':' rarer than ESC in a coloured line, so the search jumps from
  // ':' to ':'.
  std::size_t findMark(std::size_t from) const {
    const std::size_t end = s_.size() - from > span_ ? from + span_ + 2 : s_.size();
    std::size_t c = from + 2;
    while (c < end) {
      const void* hit = std::memchr(s_.data() + c, ':', end - c);
      if (hit == nullptr) break;
      c = static_cast<std::size_t>(static_cast<const char*>(hit) - s_.data());
      if (s_[c - 1] == 'p' && s_[c - 2] == kEsc) return c - 2;
      ++c;
    }
    return std::string_view::npos;
  }

  // Appends kept text. Only the ESC and ESC 'p' units at the very end of the
  // kept text can be taken back; everything before them is handed out.
  // tail_ is made of such units alone, and how far back they reach depends
  // only on the bytes before: once the look back reaches into tail_, all of
  // tail_ stays held. Looking no further keeps a line of millions of ESC
  // bytes, handed in span by span, linear.
  void keep(std::string_view piece) {
    const std::size_t t = tail_.size();
    auto at = [&](std::size_t k) { return k < t ? tail_[k] : piece[k - t]; };
    std::size_t j = t + piece.size();
    while (j > t) {
      if (at(j - 1) == kEsc)
        j -= 1;
      else if (j >= 2 && at(j - 1) == 'p' && at(j - 2) == kEsc)
        j -= 2;
      else
        break;
    }
    if (j <= t) {
      tail_.append(piece);
    } else {
      held_.swap(tail_);
      tail_.assign(piece.substr(j - t));
      queue(held_);
      queue(piece.substr(0, j - t));
    }
  }

  void queue(std::string_view piece) {
    if (!piece.empty()) queue_[queued_++] = piece;
  }

  std::string_view s_;
  const std::size_t span_;  // marks are looked for this far ahead at a time
  std::size_t i_ = 0;
  bool removed_ = false;
  bool done_ = false;
  std::string tail_;  // kept bytes a later removal may still take back
  std::string held_;  // kept bytes out of tail_, handed out as a piece
  std::string_view queue_[2];
  int queued_ = 0;
  int front_ = 0;
};

}  // namespace kesh
