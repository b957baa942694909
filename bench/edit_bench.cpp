// How long the editing commands take on a big log, the document's part of
// them (the window adds a repaint): kesh_edit_bench LOG [OUT]
// Each command runs on a freshly loaded copy: Delete up of the first half,
// Delete down of the second half, Remove RMA, Remove ANSI, and Save to OUT
// (default: a file beside the system's temporary folder, removed after).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "document/log_document.h"

namespace {

double seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kesh_edit_bench LOG [OUT]\n");
    return 2;
  }
  const std::string log = argv[1];
  const std::string out =
      argc > 2
          ? argv[2]
          : (std::filesystem::temp_directory_path() / "kesh-edit-bench.log").string();
  const auto measure =
      [&](const char* name,
          const std::function<bool(kesh::LogDocument&, kesh::ViewState&)>& command) {
        kesh::LogDocument doc;
        kesh::ViewState view;
        if (!doc.loadLog(log)) {
          std::fprintf(stderr, "cannot load %s\n", log.c_str());
          std::exit(2);
        }
        bool done = false;
        const double s = seconds([&] { done = command(doc, view); });
        std::printf("%-32s %7.3f s%s\n", name, s, done ? "" : " (did nothing)");
      };
  measure("delete up, first half", [](kesh::LogDocument& doc, kesh::ViewState& view) {
    return doc.deleteUp(static_cast<std::int32_t>(doc.lineCount() / 2 + 1));
  });
  measure("delete down, second half", [](kesh::LogDocument& doc, kesh::ViewState& view) {
    return doc.deleteDown(static_cast<std::int64_t>(doc.lineCount() / 2));
  });
  measure("remove RMA extensions",
          [](kesh::LogDocument& doc, kesh::ViewState&) { return doc.removeRma(); });
  measure("remove ANSI extensions", [](kesh::LogDocument& doc, kesh::ViewState& view) {
    return doc.removeAnsi();
  });
  measure("save", [&](kesh::LogDocument& doc, kesh::ViewState&) {
    doc.setLogFileName(out);
    return doc.save();
  });
  if (argc <= 2) std::filesystem::remove(out);
  return 0;
}
