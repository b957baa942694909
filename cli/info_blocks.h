// The blocks of 64 bytes keshlog-cli info reads a log in, one bit a byte:
// where its lines end, and what its codes take.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kesh_cli {

// The blocks of 64 bytes of a batch, one bit a byte, each kind of bit in
// an array of its own: [0] is the block before the batch's first (none at
// the window's start), [1 + b] the batch's block b. There is room for four
// blocks at a time to be read and written past the last.
struct Batch {
  static constexpr std::size_t kBlocks = 64;
  static constexpr std::size_t kRoom = kBlocks + 4;
  // What the bytes are.
  alignas(32) std::uint64_t cr[kRoom];
  alignas(32) std::uint64_t lf[kRoom];
  alignas(32) std::uint64_t esc[kRoom];
  alignas(32) std::uint64_t colour[kRoom];   // ESC '[': a colour sequence starts here
  alignas(32) std::uint64_t mark[kRoom];     // ESC 'p' ':': a mark starts here
  alignas(32) std::uint64_t param[kRoom];    // '0'..'9', ';' and '?'
  alignas(32) std::uint64_t forward[kRoom];  // 'C': may end a cursor-forward sequence
  // The sums carried from block to block (see classify), and where a line
  // ends.
  alignas(32) std::uint64_t colourSum[kRoom];
  alignas(32) std::uint64_t markSum[kRoom];
  alignas(32) std::uint64_t lineSum[kRoom];
  alignas(32) std::uint64_t breaks[kRoom];
  // What they tell (see derive).
  alignas(32) std::uint64_t cut[kRoom];         // the bytes of marks and colour sequences
  alignas(32) std::uint64_t markCut[kRoom];     // of marks
  alignas(32) std::uint64_t firstMarks[kRoom];  // the first mark of a line starts
  alignas(32) std::uint64_t touch[kRoom];       // codes may touch one another
  alignas(32) std::uint64_t forwardEnds[kRoom];  // the 'C' of a colour sequence
  alignas(32) std::uint64_t special[kRoom];      // either of the last two
};

// The carries of the sums from block to block (as one long number).
struct Carries {
  unsigned char colourSum = 0;
  unsigned char markSum = 0;
  unsigned char lineSum = 1;  // a line starts the window
};

// The bits of count blocks of 64 bytes from p into s from [at] on (the block
// before them at [at - 1]), and their sums; the two bytes after the last
// block are read too. With AVX2 where the processor has it, unless told to
// keep to the baseline.
void classify(const char* p, std::size_t count, Batch& s, std::size_t at, Carries& c,
              bool baseline);

// What blocks [1, count] of s tell, once classified: a colour sequence is
// ESC '[', up to eight parameter bytes and one byte more; a mark ESC 'p' ':',
// up to nine and one more; neither goes past the line's end. Where a
// sequence may touch another (its last byte an ESC, an ESC just before a
// mark, a run of parameters past what it takes) the line is to be read on
// its own.
void derive(Batch& s, std::size_t count, bool baseline);

// In the terminal reading every line with an ESC is read on its own: the
// line breaks of count blocks from p into s from [at] on, every ESC a byte
// where a line is to be read on its own, and no codes else.
void escapesOnly(const char* p, std::size_t count, Batch& s, std::size_t at,
                 bool baseline);

}  // namespace kesh_cli
