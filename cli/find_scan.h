// The forward search of one log straight over its file's bytes: the file
// mapped, the prefilter run over the raw bytes on every core, and only the
// lines it stops in cut out and looked at as the window's search looks at
// them. Line numbers are counted only as far as a hit needs them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "search/search_engine.h"

namespace kesh_cli {

// What is searched for: plain text ('|'-separated alternatives) in the
// log's bytes, or an expression compiled with the scope's case and code page
// (expressionText is its own text).
struct FindQuery {
  std::string_view text;
  const kesh::RegExpr* expression = nullptr;
  std::string_view expressionText;
  bool all = false;       // every hit, else the first
  std::int64_t from = 1;  // the first line searched
  // Searched on the calling thread alone: the caller keeps the other cores
  // busy with other logs.
  bool alone = false;
  // Tells only whether the prefilter stops anywhere: kFound at its first
  // stop, the line not looked at closer (onHit is not called).
  bool screen = false;
};

// A hit: the line's number in the log, its bytes as stored (without the
// line break) and the hit's columns as the window's search gives them.
struct FoundLine {
  std::int64_t number = 0;
  std::string_view text;
  std::int32_t startCol = 0;
  std::int32_t endCol = 0;
};

enum class ScanStatus {
  kFound,
  kNotFound,
  kNotCovered,  // this way cannot search it: the caller reads the log itself
};

// Searches the log at path forwards, up to size bytes (its size when it was
// opened), handing the hits to onHit in order until it returns false. scope
// gives the case, raw mode, code page and reading of the codes; its lines
// and direction are not looked at. Nothing is handed on before kNotCovered.
// Throws kesh::SearchError as the window's search does.
// KESHLOG_CLI_SCAN_BYTES, when it holds a number of bytes, sets the size of
// the stretches of the file each thread takes at a time; the tests make it
// tiny, so that lines, CR LF pairs and hits fall on both sides of an edge.
ScanStatus searchLog(const std::string& path, std::uint64_t size, const FindQuery& query,
                     const kesh::SearchScope& scope,
                     const std::function<bool(const FoundLine&)>& onHit);

}  // namespace kesh_cli
