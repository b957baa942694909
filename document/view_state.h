// The state the console view shares with the document, the search, the
// playback and the editing commands. It holds no toolkit object (the back
// buffer lives in the console widget), so the core can keep it up to date.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace kesh {

inline constexpr std::size_t kBookmarkCount = 10;

struct TViewState {
  std::int32_t TopLine = 1;     // 1-based line in the top row
  std::int32_t LeftColumn = 1;  // 1-based column in the first cell
  std::int32_t ShownLines = 0;  // lines from the start of the log in view
  std::int32_t MaxWidth = 0;    // MaxRawWidth in raw mode, else MaxCleanWidth
  bool RawMode = false;

  // 1-based; SelStartLine 0 means no selection; SelEndCol is exclusive.
  std::int32_t SelStartLine = 0;
  std::int32_t SelStartCol = 0;
  std::int32_t SelEndLine = 0;
  std::int32_t SelEndCol = 0;
  bool Selecting = false;

  std::int32_t FrameInset = 0;  // 1 while the window is maximized
  std::int32_t CharHeight = 0;
  std::int32_t CharWidth = 0;

  // Saved vertical positions (TopLine - 1) for the digit keys 0 to 9.
  std::array<std::int32_t, kBookmarkCount> Bookmarks{};

  bool PlaybackActive = false;
  std::atomic<bool> PlaybackStop{false};  // the one field the worker polls
  std::string PlaybackLine;
};

}  // namespace kesh
