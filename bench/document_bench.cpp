// Load, index and strip timings. Run: build/bin/kesh_bench
// (KESH_BENCH_LOG=path loads that file instead of the built-in synthetic log).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "document/escape_codes.h"
#include "document/line_index.h"
#include "document/log_document.h"

namespace {

using kesh::kEsc;

// Lines shaped like a MUD client's: most start with a timing mark, many carry
// colour sequences, some move the cursor, a few are plain.
std::string syntheticLine(std::mt19937& random) {
  // A string rather than a char, because adding a char to a literal such as "p:" would move the
  // pointer instead of joining text.
  const std::string e(1, kEsc);
  // The two words written as hex bytes are Cyrillic in Windows-1251, so the lines are not pure
  // ASCII.
  static const char* kWords[] = {"the",    "orc",      "hits",
                                 "you",    "hard",     "and",
                                 "misses", "\xc2\xfb", "\xe2\xe8\xe4\xe8\xf2\xe5",
                                 "group",  "tells"};
  std::string line;
  // Eight lines in ten get a mark, with a value from 0 to 399. Every draw advances the shared
  // generator, so adding or reordering one changes all the text generated after it.
  if (random() % 10 < 8) line += e + "p:" + std::to_string(random() % 400) + "m";
  if (random() % 3 == 0) line += e + "[0;3" + std::to_string(random() % 8) + "m";
  // 4 to 13 words.
  const int words = 4 + static_cast<int>(random() % 10);
  for (int w = 0; w < words; ++w) {
    line += kWords[random() % std::size(kWords)];
    line += ' ';
    if (random() % 12 == 0) line += e + "[1;3" + std::to_string(random() % 8) + "m";
    if (random() % 40 == 0) line += e + "[5C";
  }
  // Three lines in four end without this reset, so a colour may still be open at the end of a
  // line.
  if (random() % 4 == 0) line += e + "[0m";
  return line;
}

std::vector<std::string> syntheticLines(std::size_t count) {
  // The fixed seed gives the same lines on every run, which keeps timings comparable; a smaller
  // count yields the first lines of a larger one.
  std::mt19937 random(1);
  std::vector<std::string> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) lines.push_back(syntheticLine(random));
  return lines;
}

// A log file for the load benchmarks, made once per run.
const std::string& benchLog() {
  // The static is initialised by the first call, and later calls return the same path. The stream
  // closes when the lambda returns, so the file is fully written before a caller can load it.
  static const std::string path = [] {
    if (const char* given = std::getenv("KESH_BENCH_LOG")) return std::string(given);
    // The process id in the name keeps two benchmarks running at once from writing to the same
    // file.
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("kesh-bench-" + std::to_string(::getpid()) + ".log"))
                                 .string();
    std::ofstream out(file, std::ios::binary);
    out << "Start logging: 14.12.2026 01:40:46\r\n";
    for (const std::string& line : syntheticLines(1'500'000)) out << line << "\r\n";
    return file;
  }();
  return path;
}

void BM_LoadLog(benchmark::State& state) {
  // Fetched before the timed loop, so that generating 1.5 million lines is not counted as loading.
  const std::string& file = benchLog();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    // A new document for each iteration: its construction and destruction are part of the measured
    // time.
    kesh::LogDocument doc;
    if (doc.loadLog(file) != kesh::LoadStatus::kLoaded)
      state.SkipWithError("cannot load the log");
    bytes = doc.totalBytes();
    benchmark::DoNotOptimize(doc.totalTimeMs());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
// Wall-clock time, since waiting for the disk or work on other threads would not show in the main
// thread's CPU time.
BENCHMARK(BM_LoadLog)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildLineIndex(benchmark::State& state) {
  // Loaded once, outside the timing; each iteration then rebuilds the index of this same document.
  kesh::LogDocument doc;
  if (doc.loadLog(benchLog()) != kesh::LoadStatus::kLoaded)
    state.SkipWithError("cannot load the log");
  for (auto _ : state) {
    doc.buildLineIndex();
    benchmark::DoNotOptimize(doc.totalTimeMs());
  }
  state.SetBytesProcessed(state.iterations() * doc.totalBytes());
}
BENCHMARK(BM_BuildLineIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

// A template, so that it takes plain functions and lambdas alike, whatever they return.
template <typename Strip>
void stripLines(benchmark::State& state, Strip strip) {
  const std::vector<std::string> lines = syntheticLines(100'000);
  std::int64_t bytes = 0;
  // Counts the bytes before stripping, so the throughput refers to the input and can be compared
  // between helpers that remove different amounts.
  for (const std::string& line : lines) bytes += static_cast<std::int64_t>(line.size());
  for (auto _ : state)
    for (const std::string& line : lines) benchmark::DoNotOptimize(strip(line));
  state.SetBytesProcessed(state.iterations() * bytes);
}

// Each helper gets a wrapper of its own because BENCHMARK registers a function that takes only the
// state.
void BM_StripAnsi(benchmark::State& state) { stripLines(state, kesh::stripAnsi); }
void BM_StripRma(benchmark::State& state) { stripLines(state, kesh::stripRma); }
void BM_StripCodes(benchmark::State& state) { stripLines(state, kesh::stripCodes); }
void BM_AnsiRemovedBytes(benchmark::State& state) {
  stripLines(state, kesh::ansiRemovedBytes);
}
void BM_ScanLine(benchmark::State& state) {
  // Declared outside the lambda so that one buffer serves all lines and its capacity can be
  // reused.
  std::string scratch;
  stripLines(state, [&](std::string_view line) {
    return kesh::scanLine(line, scratch).cleanLength;
  });
}
BENCHMARK(BM_StripAnsi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripRma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripCodes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnsiRemovedBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanLine)->Unit(benchmark::kMillisecond);

// One 10 MB line holding a million sequences: the strip helpers stay linear.
void BM_StripDenseLine(benchmark::State& state) {
  const std::string e(1, kEsc);
  std::string line;
  // Each round adds 7 + 6 + 2 = 15 bytes with two sequences, so 500,000 rounds make 7,500,000
  // bytes and a million sequences.
  for (int i = 0; i < 500'000; ++i) line += e + "[0;32m" + e + "p:12m" + "ab";
  for (auto _ : state) benchmark::DoNotOptimize(kesh::stripCodes(line));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_StripDenseLine)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Initialize takes the library's own options out of argv, so it must run before the check that
  // rejects whatever is left.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Only the generated log is deleted; a file named by KESH_BENCH_LOG belongs to the user and
  // stays.
  if (std::getenv("KESH_BENCH_LOG") == nullptr) std::remove(benchLog().c_str());
  return 0;
}
