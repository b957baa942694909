// The state the console view shares with the search, the playback and the
// editing commands. It holds no toolkit object (the back buffer lives in the
// console widget). The document knows nothing of it: after a load or an edit
// the view follows the document with the functions below.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "document/line_numbers.h"

namespace kesh {

class LogDocument;

inline constexpr std::size_t kBookmarkCount = 10;

struct ViewState {
  std::int32_t topLine = 1;     // 1-based line in the top row
  std::int32_t leftColumn = 1;  // 1-based column in the first cell
  std::int32_t shownLines = 0;  // lines from the start of the log in view
  std::int32_t maxWidth = 0;    // maxRawWidth in raw mode, else maxCleanWidth
  bool rawMode = false;

  // 1-based; selStartLine 0 means no selection; selEndCol is exclusive.
  std::int32_t selStartLine = 0;
  std::int32_t selStartCol = 0;
  std::int32_t selEndLine = 0;
  std::int32_t selEndCol = 0;
  bool selecting = false;

  std::int32_t frameInset = 0;  // 1 while the window is maximized
  std::int32_t charHeight = 0;
  std::int32_t charWidth = 0;

  // Saved vertical positions (topLine - 1) for the digit keys 0 to 9.
  std::array<std::int32_t, kBookmarkCount> bookmarks{};

  bool playbackActive = false;
  std::string playbackLine;
};

// maxWidth: the document's widest line in the view's raw or clean mode.
void fitWidth(ViewState& view, const LogDocument& document);

// shownLines: every line of the document (at most INT32_MAX); and fitWidth.
void fitToDocument(ViewState& view, const LogDocument& document);

// After the document loaded a log: fitted to it, and every bookmark cleared.
void fitToLoadedLog(ViewState& view, const LogDocument& document);

// After an edit took lines out (Delete up, Delete down): a bookmark keeps
// pointing at its line, and one at a line that went becomes 0; the view is
// fitted to the document. Nothing changes when the edit changed nothing.
void followLinesMoved(ViewState& view, const LogDocument& document,
                      const LinesMoved& moved);

}  // namespace kesh
