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
  const auto measure = [&](const char* name,
                           const std::function<bool(kesh::LogDocument&)>& command) {
    kesh::LogDocument doc;
    if (doc.loadLog(log) != kesh::LoadStatus::kLoaded) {
      std::fprintf(stderr, "cannot load %s\n", log.c_str());
      std::exit(2);
    }
    bool done = false;
    const double s = seconds([&] { done = command(doc); });
    std::printf("%-32s %7.3f s%s\n", name, s, done ? "" : " (did nothing)");
  };
  measure("delete up, first half", [](kesh::LogDocument& doc) {
    return doc
        .deleteUp(kesh::LineNumber{static_cast<std::int32_t>(doc.lineCount() / 2 + 1)})
        .changed;
  });
  measure("delete down, second half", [](kesh::LogDocument& doc) {
    return doc.deleteDown(kesh::LineIndex{static_cast<std::int64_t>(doc.lineCount() / 2)})
        .changed;
  });
  measure("remove RMA extensions",
          [](kesh::LogDocument& doc) { return doc.removeRma(); });
  measure("remove ANSI extensions",
          [](kesh::LogDocument& doc) { return doc.removeAnsi(); });
  measure("save", [&](kesh::LogDocument& doc) {
    doc.setLogFileName(out);
    return doc.save();
  });
  if (argc <= 2) std::filesystem::remove(out);
  return 0;
}
