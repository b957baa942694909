// A log's lines as the loader holds them, for tests that search or write
// lines without reading a file: each line followed by CR LF, the whole of
// them `copies` times over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "document/log_lines.h"
#include "document/pod_array.h"

namespace kesh {

inline LogLineList linesAsLoaded(const std::vector<std::string>& lines,
                                 std::size_t copies = 1) {
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 2;
  PodArray<char> bytes;
  bytes.reserve(size * copies);
  PackedStarts starts;
  starts.reserve(lines.size() * copies + 1);
  for (std::size_t c = 0; c < copies; ++c) {
    for (const std::string& line : lines) {
      starts.push_back(bytes.size());
      bytes.append(line.data(), line.size());
      bytes.append("\r\n", 2);
    }
  }
  starts.push_back(bytes.size());
  LogLineList list;
  list.assign(std::move(bytes), std::move(starts));
  return list;
}

}  // namespace kesh
