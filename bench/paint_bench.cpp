// Paint timings: one paint of a 1000 x 700 pane into the back buffer.
// Run: build/bin/kesh_paint_bench (KESH_BENCH_LOG=path paints the middle of
// that log instead of the built-in synthetic one).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "document/escape_codes.h"
#include "document/log_document.h"
#include "view/console_painter.h"

namespace {

namespace fs = std::filesystem;
using kesh::kEsc;

const fs::path& benchDir() {
  static const fs::path dir = [] {
    fs::path d =
        fs::temp_directory_path() / ("kesh-paint-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

std::string writeLog(const std::string& name, const std::string& bytes) {
  const std::string file = (benchDir() / name).string();
  std::ofstream(file, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file;
}

// A line shaped like a MUD client's: a timing mark, colour sequences between
// words, now and then a cursor move; Cyrillic words in Windows-1251.
std::string mudLine(std::mt19937& random) {
  const std::string e(1, kEsc);
  static const char* kWords[] = {"the",    "orc",      "hits",
                                 "you",    "hard",     "and",
                                 "misses", "\xc2\xfb", "\xe2\xe8\xe4\xe8\xf2\xe5",
                                 "group",  "tells:"};
  std::string line;
  if (random() % 10 < 8) line += e + "p:" + std::to_string(random() % 400) + "m";
  if (random() % 3 == 0) line += e + "[0;3" + std::to_string(random() % 8) + "m";
  const int words = 4 + static_cast<int>(random() % 14);
  for (int w = 0; w < words; ++w) {
    line += kWords[random() % std::size(kWords)];
    line += ' ';
    if (random() % 8 == 0) line += e + "[1;3" + std::to_string(random() % 8) + "m";
    if (random() % 40 == 0) line += e + "[5C";
  }
  if (random() % 4 == 0) line += e + "[0m";
  return line;
}

std::string syntheticLog() {
  std::mt19937 random(1);
  std::string bytes = "Start logging: 14.12.2026 01:40:46\r\n";
  for (int i = 0; i < 400'000; ++i) bytes += mudLine(random) + "\r\n";
  return writeLog("mud.log", bytes);
}

// Everything one paint needs, as the window holds it.
struct Pane {
  explicit Pane(const std::string& file, std::optional<kesh::Dialect> dialect = {}) {
    document.forceDialect(dialect);
    if (document.loadLog(file) != kesh::LoadStatus::kLoaded) std::abort();
    kesh::fitToLoadedLog(view, document);
    kesh::measureCell(font, view.charHeight, view.charWidth);
  }
  std::int32_t paint() {
    kesh::PaintInput in;
    in.document = &document;
    in.view = &view;
    in.palette = &palette;
    in.visibleRows = kesh::visibleRows(image.height(), view.charHeight);
    in.walkCache = cached ? &walkCache : nullptr;
    return kesh::paintBackBuffer(image, font, in, sgr);
  }

  QFont font = kesh::consoleFont();
  QImage image{1000, 700, QImage::Format_RGB32};
  kesh::LogDocument document;
  kesh::ViewState view;
  kesh::Palette palette;
  kesh::SgrReader sgr;
  kesh::LineWalkCache walkCache;
  bool cached = true;
};

// How a paint uses the walk cache: not at all, as the first paint at this
// place (the cache cleared before each), or as a repaint of it.
enum CacheUse { kUncached = 0, kFirstPaint = 1, kRepaint = 2 };

void runPaints(benchmark::State& state, Pane& pane, CacheUse use = kRepaint) {
  pane.cached = use != kUncached;
  if (use == kRepaint) pane.paint();
  for (auto _ : state) {
    if (use == kFirstPaint) pane.walkCache.clear();
    benchmark::DoNotOptimize(pane.paint());
  }
  state.counters["rows"] = kesh::visibleRows(700, pane.view.charHeight);
  state.counters["cols"] = kesh::visibleCols(1000, pane.view.charWidth);
}

void BM_PaintMiddleOfLog(benchmark::State& state) {
  static const std::string file = [] {
    const char* given = std::getenv("KESH_BENCH_LOG");
    return given != nullptr ? std::string(given) : syntheticLog();
  }();
  Pane pane(file);
  pane.view.rawMode = state.range(0) != 0;
  pane.view.topLine = static_cast<std::int32_t>(pane.document.lineCount() / 2);
  runPaints(state, pane);
}
BENCHMARK(BM_PaintMiddleOfLog)
    ->ArgName("raw")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

// A page of a generated log read as the Kesh client shows it and with the
// terminal's reading forced: the terminal walk should cost about as much.
// The ratio is the median of the two "reading" rows (run with
// --benchmark_repetitions=5 --benchmark_report_aggregates_only=true).
void BM_PaintReading(benchmark::State& state) {
  static const std::string file = [] {
    const std::string out = (benchDir() / "generated.log").string();
    const std::string command =
        std::string("'") + KESH_MUDLOG_GEN + "' --lines 20000 --seed 5 -o '" + out + "'";
    if (std::system(command.c_str()) != 0) std::abort();
    return out;
  }();
  const auto dialect = static_cast<kesh::Dialect>(state.range(0));
  Pane pane(file, dialect);
  pane.view.topLine = static_cast<std::int32_t>(pane.document.lineCount() / 2);
  runPaints(state, pane);
}
BENCHMARK(BM_PaintReading)
    ->ArgName("ansi")
    ->Arg(static_cast<int>(kesh::Dialect::kKesh))
    ->Arg(static_cast<int>(kesh::Dialect::kAnsi))
    ->Unit(benchmark::kMicrosecond);

// One line of 50 MB, scrolled to column 25,000,000: plain words, or words
// with a colour sequence every few words; without the walk cache, as a first
// paint there and as a repaint.
void BM_PaintLongLine(benchmark::State& state) {
  const bool coloured = state.range(0) != 0;
  const std::string name = coloured ? "long-coloured.log" : "long-plain.log";
  const std::string file = [&] {
    std::mt19937 random(2);
    std::string line;
    line.reserve(50'100'000);
    const std::string e(1, kEsc);
    while (line.size() < 50'000'000) {
      line += "the orc misses you and \xe2\xe8\xe4\xe8\xf2\xe5 it ";
      if (coloured) line += e + "[1;3" + std::to_string(random() % 8) + "m";
    }
    return writeLog(name, line + "\r\n");
  }();
  Pane pane(file);
  pane.view.leftColumn = 25'000'000;
  runPaints(state, pane, static_cast<CacheUse>(state.range(1)));
  fs::remove(file);
}
BENCHMARK(BM_PaintLongLine)
    ->ArgNames({"coloured", "cache"})
    ->ArgsProduct({{0, 1}, {kUncached, kFirstPaint, kRepaint}})
    ->Unit(benchmark::kMicrosecond);

// One line of a million cursor moves, at the left end and in the middle,
// with the walk cache used as for the long line.
void BM_PaintCursorForwardLine(benchmark::State& state) {
  static const std::string file = [] {
    std::string line;
    const std::string e(1, kEsc);
    for (int i = 0; i < 1'000'000; ++i) line += e + "[5Cx";
    return writeLog("cursor.log", line + "\r\n");
  }();
  Pane pane(file);
  pane.view.leftColumn = static_cast<std::int32_t>(state.range(0));
  runPaints(state, pane, static_cast<CacheUse>(state.range(1)));
}
BENCHMARK(BM_PaintCursorForwardLine)
    ->ArgNames({"left", "cache"})
    ->ArgsProduct({{1, 3'000'000}, {kUncached, kFirstPaint, kRepaint}})
    ->Unit(benchmark::kMicrosecond);

// One line of nothing but ESC bytes, 1 to 16 MiB, painted as a window
// opening on it does: the first paint walks the whole line, the repaint
// uses what the cache learnt. The time per byte must not grow with the
// line (the complexity fit reports it; expected O(N)).
void BM_PaintEscLine(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const std::string file = writeLog("esc-" + std::to_string(bytes) + ".log",
                                    std::string(bytes, kEsc) + "\r\n");
  Pane pane(file);
  runPaints(state, pane, static_cast<CacheUse>(state.range(1)));
  state.SetComplexityN(static_cast<std::int64_t>(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  fs::remove(file);
}
BENCHMARK(BM_PaintEscLine)
    ->ArgNames({"bytes", "cache"})
    ->ArgsProduct({{1 << 20, 4 << 20, 16 << 20}, {kFirstPaint}})
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintEscLine)
    ->ArgNames({"bytes", "cache"})
    ->ArgsProduct({{1 << 20, 4 << 20, 16 << 20}, {kRepaint}})
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(benchDir(), ignored);
  return 0;
}
