// The packed per-line arrays: what is read back is what was put in, at the
// borders of the groups and when a group's values no longer fit.
#include "document/packed_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "document/log_lines.h"

namespace kesh {
namespace {

constexpr std::size_t kGroup = PackedStarts::kGroup;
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

TEST(PackedColumn, KeepsValuesAcrossGroupBordersAndWhenCutOrSet) {
  const std::vector<std::uint64_t> values = risingValues(3 * kGroup + 5, 7 * k4GiB);
  PackedStarts starts;
  for (std::uint64_t v : values) starts.push_back(v);
  expectHolds(starts, values);
  EXPECT_FALSE(starts.wide());
  starts.shrink_to_fit();
  EXPECT_EQ(starts.capacityBytes(), values.size() * 4 + 4 * 8);  // four groups

  std::vector<std::uint64_t> want = values;
  for (const std::size_t i : {std::size_t{0}, kGroup - 1, kGroup, 2 * kGroup + 1}) {
    want[i] += 3;
    starts.set(i, want[i]);
  }
  expectHolds(starts, want);
  EXPECT_FALSE(starts.wide());

  for (const std::size_t keep : {2 * kGroup + 1, 2 * kGroup, kGroup - 1, std::size_t{1}}) {
    starts.truncate(keep);
    want.resize(keep);
    expectHolds(starts, want);
    // Values pushed after a cut start their groups afresh.
    starts.push_back(want.back() + 9);
    want.push_back(want.back() + 9);
    expectHolds(starts, want);
  }
}

// Lines of 4 GiB and more: within a group the column turns into plain
// 64-bit values; at a group's first line the jump costs nothing.
TEST(PackedColumn, SpansOf4GiBFallBackToPlainValues) {
  struct Row {
    const char* what;
    std::size_t jumpAt;
    std::uint64_t jump;
    bool wide;
  };
  const Row rows[] = {
      {"just under 4 GiB within a group", 100, k4GiB - kGroup, false},
      {"4 GiB within a group", 100, k4GiB, true},
      {"4 GiB at a group's first line", kGroup, 5 * k4GiB, false},
      {"4 GiB at a group's last line", kGroup - 1, k4GiB, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::uint64_t> want;
    PackedStarts starts;
    for (std::size_t i = 0; i < kGroup + 10; ++i) {
      want.push_back(i + (i >= row.jumpAt ? row.jump : 0));
      starts.push_back(want.back());
    }
    expectHolds(starts, want);
    EXPECT_EQ(starts.wide(), row.wide);
    // Setting a value out of reach widens too, and keeps the others.
    starts.set(3, 3 + 6 * k4GiB);
    want[3] = 3 + 6 * k4GiB;
    expectHolds(starts, want);
    EXPECT_TRUE(starts.wide());
  }
}

TEST(PackedColumn, AddsToRangesAndAppendsWithAShift) {
  const std::vector<std::uint64_t> values = risingValues(3 * kGroup, 1000);
  struct Range {
    std::size_t first, last;
  };
  // Inside one group, over whole groups and parts of others, to the end.
  for (const Range range : {Range{5, 90}, Range{kGroup - 3, 2 * kGroup + 4},
                            Range{kGroup, 2 * kGroup}, Range{2 * kGroup - 1, 3 * kGroup}}) {
    PackedColumn<true> column;
    for (std::uint64_t v : values) column.push_back(v);
    std::vector<std::uint64_t> want = values;
    for (std::size_t i = range.first; i < range.last; ++i) want[i] += 500'000;
    ASSERT_TRUE(column.tryAdd(range.first, range.last, 500'000));
    expectHolds(column, want);
  }
  // An add that would not fit a shared group changes nothing.
  PackedColumn<true> column;
  for (std::uint64_t v : values) column.push_back(v);
  EXPECT_FALSE(column.tryAdd(kGroup - 3, kGroup + 3, k4GiB));
  expectHolds(column, values);

  // Appending moves the values by a shift, back as well as forth, and
  // empties the other column.
  for (const std::uint64_t shift : {std::uint64_t{0}, std::uint64_t{12345}, ~std::uint64_t{999}}) {
    PackedStarts head;
    PackedStarts tail;
    std::vector<std::uint64_t> want;
    for (std::size_t i = 0; i < kGroup / 2; ++i) {
      head.push_back(values[i]);
      want.push_back(values[i]);
    }
    for (std::size_t i = kGroup / 2; i < values.size(); ++i) {
      tail.push_back(values[i] + 5000);
      want.push_back(values[i] + 5000 + shift);
    }
    head.appendConsuming(tail, shift);
    EXPECT_TRUE(tail.empty());
    expectHolds(head, want);
  }
}

// The words: a time of up to 48 bits and 16 bits of state or style; waits
// of years between two lines of a group still read back exactly.
TEST(PackedWords, KeepTimesAndStatesEvenForHugeWaits) {
  const std::uint64_t timeMask = line_word::kTimeMask;
  std::vector<std::uint64_t> want;
  PackedWords words;
  std::uint64_t time = 0;
  for (std::size_t i = 0; i < kGroup + 100; ++i) {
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
  plain.set(50, line_word::make(ColorState{0, 2}, timeMask));
  EXPECT_TRUE(plain.wide());
  EXPECT_EQ(plain[50], line_word::make(ColorState{0, 2}, timeMask));
  EXPECT_EQ(line_word::stateOf(plain[49]), (ColorState{1, 3}));
  EXPECT_EQ(line_word::timeOf(plain[99]), 99);
}

// A followed log: lines added, the last taken away, a range kept, across
// the border of a group.
TEST(LogLineList, AppendsDropsAndKeepsAcrossGroups) {
  LogLineList lines;
  std::vector<std::string> texts;
  std::vector<std::uint64_t> words;
  for (std::size_t i = 0; i < kGroup + 50; ++i) {
    texts.push_back("line " + std::to_string(i) + std::string(i % 7, '.'));
    words.push_back(line_word::make(ColorState{static_cast<int>(i % 2), 4}, i * 10));
    lines.appendLine(texts.back(), words.back());
    if (i == kGroup - 10) lines.reserveForAppends();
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

  while (lines.count() > kGroup - 1) {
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

  lines.keepLines(kGroup - 20, kGroup + 1);
  texts.assign(texts.begin() + (kGroup - 20), texts.begin() + (kGroup + 1));
  words.assign(words.begin() + (kGroup - 20), words.begin() + (kGroup + 1));
  expectLines();
  EXPECT_EQ(lines.firstStartingFrom(0, lines.count(), lines.start(5)), 5u);
  EXPECT_EQ(lines.firstStartingAfter(0, lines.count(), lines.start(5)), 6u);
}

}  // namespace
}  // namespace kesh
