#include "document/parallel.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace kesh {

std::size_t piecesFor(std::size_t bytes) {
  constexpr std::size_t kMinBytesPerPiece = std::size_t{4} << 20;
  constexpr std::size_t kMaxPieces = 8;
  // Asking the system reads a file under /sys each time: once is enough.
  static const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(bytes / kMinBytesPerPiece, 1,
                                 std::min(cores, kMaxPieces));
}

void runPieces(std::size_t pieces, const std::function<void(std::size_t)>& work) {
  // An error in any piece (out of memory, say) reaches the caller once all
  // pieces have ended, as if the work had run on the calling thread.
  std::vector<std::exception_ptr> errors(pieces);
  auto guarded = [&](std::size_t piece) {
    try {
      work(piece);
    } catch (...) {
      errors[piece] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  std::vector<std::size_t> inlinePieces;
  for (std::size_t piece = 1; piece < pieces; ++piece) {
    try {
      threads.emplace_back(guarded, piece);
    } catch (const std::system_error&) {
      inlinePieces.push_back(piece);
    }
  }
  if (pieces > 0) guarded(0);
  for (std::size_t piece : inlinePieces) guarded(piece);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& error : errors)
    if (error) std::rethrow_exception(error);
}

}  // namespace kesh
