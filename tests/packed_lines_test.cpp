// The packed per-line arrays: what is read back is what was put in, at the
// borders of the blocks, at every width and when a block's values no longer
// fit.
#include "document/packed_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "document/log_lines.h"

namespace kesh {
namespace {

constexpr std::size_t kBlock = PackedStarts::kBlock;
constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;

template <bool Signed>
void expectHolds(const PackedColumn<Signed>& column, const std::vector<std::uint64_t>& want) {
  ASSERT_EQ(column.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    ASSERT_EQ(column[i], want[i]) << "value " << i;
}

// Rising values with steps of up to a few KiB: the starts of a log.
std::vector<std::uint64_t> risingValues(std::size_t count, std::uint64_t first) {
  std::mt19937_64 random(11);
  std::vector<std::uint64_t> values;
  std::uint64_t at = first;
  for (std::size_t i = 0; i < count; ++i) {
    values.push_back(at);
    at += random() % 4096;
  }
  return values;
}

// Each block takes the narrowest width its values' spread needs, and a
// block of equal values none; every value reads back, at the blocks'
// borders too.
TEST(PackedColumn, PacksEachBlockAtTheWidthItNeeds) {
  struct Row {
    const char* name;
    std::uint64_t step;  // between one line and the next
    unsigned width;      // of every block
  };
  for (const Row row : {Row{"equal values", 0, 0}, Row{"empty lines", 1, 1},
                        Row{"empty lines with CR LF", 2, 1}, Row{"ordinary lines", 75, 2},
                        Row{"long lines", 1000, 4}, Row{"4 GiB lines", k4GiB, 8}}) {
    SCOPED_TRACE(row.name);
    std::vector<std::uint64_t> want;
    PackedStarts starts;
    for (std::size_t i = 0; i < 3 * kBlock + 5; ++i) {
      want.push_back(7 * k4GiB + i * row.step);
      starts.push_back(want.back());
    }
    expectHolds(starts, want);
    for (const std::size_t i : {std::size_t{0}, kBlock - 1, kBlock, 3 * kBlock + 4})
      EXPECT_EQ(starts.widthAt(i), i < 3 * kBlock || row.width == 0 ? row.width
                                                                     : packed::widthFor(4 * row.step))
          << i;
    EXPECT_EQ(starts.wide(), row.width == 8);
  }
}

TEST(PackedColumn, KeepsValuesWhenSetCutOrGrown) {
  const std::vector<std::uint64_t> values = risingValues(3 * kBlock + 5, 7 * k4GiB);
  std::vector<std::uint64_t> want;
  PackedStarts starts;
  for (const std::uint64_t value : values) starts.push_back(value);
  want = values;
  expectHolds(starts, want);

  // Values that widen a block in the middle (moved to the end of the data),
  // one below its base, one 4 GiB away, and one that narrows a block again.
  struct Set {
    std::size_t at;
    std::uint64_t value;
  };
  for (const Set set : {Set{kBlock + 3, values[kBlock + 3] + 100'000},
                        Set{kBlock, values[kBlock] - 5}, Set{2 * kBlock + 7, 3 * k4GiB},
                        Set{0, values[0]}, Set{kBlock - 1, values[kBlock - 1] + k4GiB * 9}}) {
    starts.set(set.at, set.value);
    want[set.at] = set.value;
    expectHolds(starts, want);
  }
  EXPECT_TRUE(starts.wide());
  for (std::size_t i = 2 * kBlock; i < 3 * kBlock; ++i) {
    starts.set(i, 42);  // the whole block equal: no width at all
    want[i] = 42;
  }
  const std::size_t before = starts.capacityBytes();
  starts.shrink_to_fit();
  EXPECT_LT(starts.capacityBytes(), before);
  expectHolds(starts, want);

  for (const std::size_t keep : {2 * kBlock + 1, 2 * kBlock, kBlock - 1, std::size_t{1}}) {
    starts.truncate(keep);
    want.resize(keep);
    expectHolds(starts, want);
  }
  // Growing again after a cut, within a block and into new ones.
  for (std::size_t i = 0; i < kBlock + 10; ++i) {
    want.push_back(want.back() + (i == 20 ? k4GiB : 3));
    starts.push_back(want.back());
  }
  expectHolds(starts, want);

  // Set in order after resizeUnset, as the line index fills the words: packed
  // as tightly as pushed values.
  PackedStarts filled;
  filled.resizeUnset(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) filled.set(i, values[i]);
  expectHolds(filled, values);
  filled.shrink_to_fit();
  PackedStarts pushed;
  for (const std::uint64_t value : values) pushed.push_back(value);
  pushed.shrink_to_fit();
  EXPECT_EQ(filled.capacityBytes(), pushed.capacityBytes());
}

TEST(PackedColumn, AddsToRangesAndAppendsWithAShift) {
  const std::vector<std::uint64_t> values = risingValues(3 * kBlock, 1000);
  struct Range {
    std::size_t first, last;
  };
  for (const Range range : {Range{5, 90}, Range{kBlock - 3, 2 * kBlock + 4},
                            Range{kBlock, 2 * kBlock}, Range{2 * kBlock - 1, 3 * kBlock}}) {
    PackedColumn<true> column;
    for (const std::uint64_t value : values) column.push_back(value);
    std::vector<std::uint64_t> want = values;
    for (std::size_t i = range.first; i < range.last; ++i) want[i] += 500;
    ASSERT_TRUE(column.tryAdd(range.first, range.last, 500));
    expectHolds(column, want);
  }
  // A shared block whose width the add would outgrow: nothing changes.
  PackedColumn<true> column;
  for (const std::uint64_t value : values) column.push_back(value);
  EXPECT_FALSE(column.tryAdd(kBlock - 3, kBlock + 3, k4GiB));
  expectHolds(column, values);
  // Equal values (width 0) take no add in a block they share.
  PackedColumn<true> flat;
  for (std::size_t i = 0; i < 2 * kBlock; ++i) flat.push_back(9);
  EXPECT_FALSE(flat.tryAdd(10, 2 * kBlock, 1));
  EXPECT_TRUE(flat.tryAdd(kBlock, 2 * kBlock, 1));
  EXPECT_EQ(flat[kBlock - 1], 9u);
  EXPECT_EQ(flat[kBlock], 10u);

  // Pieces joined at any line, moved up or back (wrapping) as they go.
  for (const std::uint64_t shift : {std::uint64_t{0}, std::uint64_t{123'456}, k4GiB * 3,
                                    std::uint64_t{0} - 1000}) {
    for (const std::size_t cut : {std::size_t{1}, kBlock / 2, kBlock, 2 * kBlock + 1}) {
      PackedStarts head;
      PackedStarts tail;
      std::vector<std::uint64_t> want;
      for (std::size_t i = 0; i < cut; ++i) {
        head.push_back(values[i]);
        want.push_back(values[i]);
      }
      for (std::size_t i = cut; i < values.size(); ++i) {
        tail.push_back(values[i]);
        want.push_back(values[i] + shift);
      }
      head.appendConsuming(tail, shift);
      EXPECT_TRUE(tail.empty());
      expectHolds(head, want);
    }
  }
}

// A column rewritten in place, in either direction, while the values not
// yet rewritten are read: as the line breaks are made two bytes.
TEST(PackedColumn, RewritesEveryValueReadingTheOldOnes) {
  for (const bool backward : {false, true}) {
    PackedStarts starts;
    std::vector<std::uint64_t> want;
    for (std::size_t i = 0; i < 5 * kBlock + 3; ++i) {
      starts.push_back(i);
      want.push_back(2 * i + (i > 300 ? k4GiB : 0));
    }
    starts.set(kBlock + 1, kBlock + 1);  // a block moved out of its order
    starts.rewrite(
        [&](std::size_t i) {
          EXPECT_EQ(starts[i], i);
          if (i + 1 < starts.size()) {
            EXPECT_EQ(starts[i + 1], i + 1);
          }
          return want[i];
        },
        backward);
    expectHolds(starts, want);
    EXPECT_EQ(starts.widthAt(0), 1u);
  }
}

// The words: a time of up to 48 bits and 16 bits of state or style; waits
// of years between two lines of a block still read back exactly.
TEST(PackedWords, KeepTimesAndStatesEvenForHugeWaits) {
  const std::uint64_t timeMask = line_word::kTimeMask;
  std::vector<std::uint64_t> want;
  PackedWords words;
  std::uint64_t time = 0;
  for (std::size_t i = 0; i < kBlock + 100; ++i) {
    time += i == 70 ? std::uint64_t{1} << 40 : i % 13;
    const std::uint64_t top = i % 3 == 0 ? 0xFFFF : i % 16;
    want.push_back((std::min(time, timeMask)) | top << 48);
    words.push_back(want.back());
  }
  EXPECT_TRUE(words.wide());
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(words[i], want[i]) << i;

  PackedWords plain;
  for (std::size_t i = 0; i < 100; ++i) plain.push_back(line_word::make(ColorState{1, 3}, i));
  EXPECT_FALSE(plain.wide());
  EXPECT_TRUE(plain.tops().sharedAt(0));
  plain.set(50, line_word::make(ColorState{0, 2}, timeMask));
  EXPECT_TRUE(plain.wide());
  EXPECT_FALSE(plain.tops().sharedAt(0));
  EXPECT_EQ(plain[50], line_word::make(ColorState{0, 2}, timeMask));
  EXPECT_EQ(line_word::stateOf(plain[49]), (ColorState{1, 3}));
  EXPECT_EQ(line_word::timeOf(plain[99]), 99);
  plain.set(50, line_word::make(ColorState{1, 3}, 50));
  plain.shrink_to_fit();
  EXPECT_TRUE(plain.tops().sharedAt(0));
  EXPECT_EQ(plain[50], line_word::make(ColorState{1, 3}, 50));
}

// Lines with no marks and one colour take no room for their times or
// states; states added to ranges that pieces on threads of their own share
// blocks with, and tops set there, all land.
TEST(PackedWords, SharedTopsAndTimesAddedByRangesFromThreads) {
  const std::size_t count = 20 * kBlock + 17;
  PackedWords words;
  words.resizeUnset(count);
  EXPECT_EQ(words.times().widthAt(count - 1), 0u);
  const std::vector<std::size_t> cuts = {0, 3, kBlock + 5, 7 * kBlock, 7 * kBlock + 1, count};
  std::vector<std::thread> threads;
  for (std::size_t p = 0; p + 1 < cuts.size(); ++p)
    threads.emplace_back([&, p] {
      words.addTopBits(cuts[p], cuts[p + 1], static_cast<std::uint16_t>(p + 1));
      for (std::size_t i = cuts[p]; i < cuts[p + 1]; i += 7)
        words.setTopBits(i, static_cast<std::uint16_t>(words.topBits(i) + 100));
    });
  for (std::thread& thread : threads) thread.join();
  for (std::size_t p = 0; p + 1 < cuts.size(); ++p)
    for (std::size_t i = cuts[p]; i < cuts[p + 1]; ++i)
      ASSERT_EQ(words[i] >> 48, p + 1 + ((i - cuts[p]) % 7 == 0 ? 100 : 0)) << i;

  PackedWords quiet;
  for (std::size_t i = 0; i < 100 * kBlock; ++i) quiet.push_back(line_word::make({0, 7}, 5000));
  EXPECT_LT(quiet.capacityBytes(), 100 * kBlock / 2);
  EXPECT_TRUE(quiet.tryAddTime(0, 100 * kBlock, 250));
  EXPECT_EQ(line_word::timeOf(quiet[100 * kBlock - 1]), 5250);
}

// A followed log: lines added, the last taken away, a range kept, across
// the border of a block.
TEST(LogLineList, AppendsDropsAndKeepsAcrossBlocks) {
  LogLineList lines;
  std::vector<std::string> texts;
  std::vector<std::uint64_t> words;
  for (std::size_t i = 0; i < kBlock + 50; ++i) {
    texts.push_back("line " + std::to_string(i) + std::string(i % 7, '.'));
    words.push_back(line_word::make(ColorState{static_cast<int>(i % 2), 4}, i * 10));
    lines.appendLine(texts.back(), words.back());
    if (i == kBlock - 10) lines.reserveForAppends();
  }
  auto expectLines = [&] {
    ASSERT_EQ(lines.count(), texts.size());
    std::string saved;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      ASSERT_EQ(lines.line(i), texts[i]) << i;
      ASSERT_EQ(lines.word(i), words[i]) << i;
      saved += texts[i] + "\r\n";
    }
    EXPECT_EQ(lines.bytes(), saved);
  };
  expectLines();

  while (lines.count() > kBlock - 1) {
    lines.dropLastLine();
    texts.pop_back();
    words.pop_back();
  }
  expectLines();
  lines.appendLine("again", 77);
  texts.push_back("again");
  words.push_back(77);
  lines.appendLine("and", 78);
  texts.push_back("and");
  words.push_back(78);
  expectLines();

  lines.keepLines(kBlock - 20, kBlock + 1);
  texts.assign(texts.begin() + (kBlock - 20), texts.begin() + (kBlock + 1));
  words.assign(words.begin() + (kBlock - 20), words.begin() + (kBlock + 1));
  expectLines();
  EXPECT_EQ(lines.firstStartingFrom(0, lines.count(), lines.start(5)), 5u);
  EXPECT_EQ(lines.firstStartingAfter(0, lines.count(), lines.start(5)), 6u);
}

}  // namespace
}  // namespace kesh
