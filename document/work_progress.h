// How far a long piece of work has got, and whether it is to stop: shared
// between the thread doing it and the window that shows it.
#pragma once

#include <atomic>
#include <cstdint>

namespace kesh {

struct WorkProgress {
  std::atomic<std::int64_t> done{0};
  std::atomic<std::int64_t> total{0};
  std::atomic<bool> cancel{false};

  void add(std::int64_t amount) { done.fetch_add(amount, std::memory_order_relaxed); }
  bool cancelled() const { return cancel.load(std::memory_order_relaxed); }
};

// The reason a piece of work gives when it stopped because it was asked to.
inline constexpr const char* kWorkCancelled = "cancelled";

// Adds to progress, when there is one.
inline void addProgress(WorkProgress* progress, std::int64_t amount) {
  if (progress != nullptr) progress->add(amount);
}
inline bool cancelled(const WorkProgress* progress) {
  return progress != nullptr && progress->cancelled();
}

}  // namespace kesh
