#include "cli/term_pass.h"

#include <cstdint>

#include "document/terminal_codes.h"

namespace kesh_cli {

namespace {

// Writes what the reader hands over and keeps count of where cut falls.
// A cursor-forward says nothing of where it stood: it goes with what came
// before it.
struct PassSink {
  std::string_view line;
  std::string& out;
  std::size_t base;  // out's size before the line
  std::size_t cut;
  std::size_t outCut = 0;
  bool past = false;  // something at or after cut was written

  void text(std::string_view t) {
    const auto from = static_cast<std::size_t>(t.data() - line.data());
    const std::size_t to = from + t.size();
    if (!past) {
      if (to <= cut) {
        outCut = out.size() + t.size() - base;
      } else {
        outCut = out.size() - base + (cut > from ? cut - from : 0);
        past = true;
      }
    }
    out.append(t);
  }
  void sgr(std::string_view params) {
    // The final 'm' follows the parameters.
    const auto to =
        static_cast<std::size_t>(params.data() - line.data()) + params.size() + 1;
    out += "\x1b[";
    out += params;
    out += 'm';
    if (!past) {
      if (to <= cut)
        outCut = out.size() - base;
      else
        past = true;
    }
  }
  void forward(std::int64_t n) {
    out.append(static_cast<std::size_t>(n), ' ');
    if (!past) outCut = out.size() - base;
  }
};

}  // namespace

std::size_t appendPassedOn(std::string_view withoutMarks, std::string& out,
                           std::size_t cut) {
  PassSink sink{withoutMarks, out, out.size(), cut};
  kesh::readTermLine(withoutMarks, sink);
  return sink.outCut;
}

}  // namespace kesh_cli
