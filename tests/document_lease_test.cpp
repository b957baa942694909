// Leases on a shared log: readers at once, a writer alone, and a thread
// that would wait for itself told so instead.
#include "document/document_lease.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace kesh {
namespace {

using namespace std::chrono_literals;

TEST(DocumentLease, ReadersShareAndAWriterWaitsForThem) {
  SharedDocument shared;
  std::atomic<bool> written{false};
  std::thread writer;
  {
    const auto outer = shared.read();
    const auto nested = shared.read();  // the same thread may nest
    std::optional<SharedDocument::ReadLease> other;
    std::thread reader([&] { other.emplace(shared.read()); other.reset(); });
    reader.join();
    writer = std::thread([&] {
      const auto lease = shared.write();
      written = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(written.load());  // both read leases are still out
  }
  writer.join();
  EXPECT_TRUE(written.load());
}

TEST(DocumentLease, AWriteLeaseKeepsReadersOut) {
  SharedDocument shared;
  std::atomic<bool> read{false};
  std::thread reader;
  {
    const auto lease = shared.write();
    EXPECT_EQ(lease->logLines().count(), 0U);
    reader = std::thread([&] {
      EXPECT_FALSE(shared.tryRead().has_value());
      const auto lease2 = shared.read();
      read = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(read.load());
  }
  reader.join();
  EXPECT_TRUE(read.load());
  EXPECT_TRUE(shared.tryRead().has_value());
}

TEST(DocumentLease, AThreadThatWouldWaitForItselfIsTold) {
  SharedDocument shared;
  {
    const auto lease = shared.read();
    EXPECT_THROW(shared.write(), std::logic_error);
  }
  {
    const auto lease = shared.write();
    EXPECT_THROW(shared.read(), std::logic_error);
    EXPECT_FALSE(shared.tryRead().has_value());
    EXPECT_THROW(shared.write(), std::logic_error);
  }
  // Every lease is back: a write and a read both go through again.
  { const auto lease = shared.write(); }
  { const auto lease = shared.read(); }
}

}  // namespace
}  // namespace kesh
