// Runs a few independent pieces of work on threads of their own.
#pragma once

#include <cstddef>
#include <functional>

namespace kesh {

// How many pieces a job of that many bytes is worth cutting into: one below
// a few megabytes, where starting threads costs more than it saves, else
// one per core (at most 8).
std::size_t piecesFor(std::size_t bytes);

// Calls work(piece) for every piece in [0, pieces) and returns when all are
// done. The calling thread does piece 0; when a thread cannot be started,
// its piece runs on the calling thread instead.
void runPieces(std::size_t pieces, const std::function<void(std::size_t)>& work);

}  // namespace kesh
