/*
 * Grants shared or exclusive access to one document and keeps, for each thread, a tally of the
 * leases it holds. Taking a lease updates the tally and locks the mutex when needed; the lease's
 * destructor undoes both through the calling thread's tally, so a lease must end on the thread
 * that took it.
 */
#include "document/document_lease.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace kesh {

namespace {

// The leases this thread holds, per document.
struct Held {
  const SharedDocument* document = nullptr;
  int reads = 0;
  bool writes = false;
};

thread_local std::vector<Held> tHeld;

// The reference points into the vector, so it is good only until an entry is added or erased.
Held& heldFor(const SharedDocument* document) {
  const auto at = std::find_if(tHeld.begin(), tHeld.end(),
                               [document](const Held& held) { return held.document == document; });
  if (at != tHeld.end()) return *at;
  tHeld.push_back(Held{document, 0, false});
  return tHeld.back();
}

void forget(const SharedDocument* document) {
  std::erase_if(tHeld, [document](const Held& held) {
    return held.document == document && held.reads == 0 && !held.writes;
  });
}

}  // namespace

SharedDocument::ReadLease::ReadLease(const SharedDocument& owner)
    : owner_(&owner), document_(&owner.document_) {}

SharedDocument::ReadLease::ReadLease(ReadLease&& other) noexcept
    : owner_(other.owner_), document_(other.document_) {
  // The emptied lease releases nothing, so the count falls once per lease granted.
  other.owner_ = nullptr;
}

SharedDocument::ReadLease::~ReadLease() {
  if (owner_ != nullptr) owner_->releaseRead();
}

SharedDocument::WriteLease::WriteLease(SharedDocument& owner)
    : owner_(&owner), document_(&owner.document_) {}

SharedDocument::WriteLease::WriteLease(WriteLease&& other) noexcept
    : owner_(other.owner_), document_(other.document_) {
  other.owner_ = nullptr;
}

SharedDocument::WriteLease::~WriteLease() {
  if (owner_ != nullptr) owner_->releaseWrite();
}

SharedDocument::ReadLease SharedDocument::read() const {
  Held& held = heldFor(this);
  if (held.writes) throw std::logic_error("a read lease asked for under this thread's write lease");
  // Only the outermost read locks: a std::shared_mutex must not be locked again by a thread that
  // already owns it.
  if (held.reads == 0) mutex_.lock_shared();
  ++held.reads;
  return ReadLease(*this);
}

std::optional<SharedDocument::ReadLease> SharedDocument::tryRead() const {
  Held& held = heldFor(this);
  if (held.writes) return std::nullopt;
  if (held.reads == 0 && !mutex_.try_lock_shared()) {
    // Drops the empty entry that heldFor may just have added; held dangles from here on.
    forget(this);
    return std::nullopt;
  }
  ++held.reads;
  return ReadLease(*this);
}

SharedDocument::WriteLease SharedDocument::write() {
  Held& held = heldFor(this);
  if (held.reads > 0 || held.writes)
    throw std::logic_error("a write lease asked for while this thread holds a lease");
  mutex_.lock();
  held.writes = true;
  return WriteLease(*this);
}

bool SharedDocument::heldHere() const {
  // Searches without heldFor, so that asking adds no entry.
  return std::any_of(tHeld.begin(), tHeld.end(), [this](const Held& held) {
    return held.document == this && (held.reads > 0 || held.writes);
  });
}

bool SharedDocument::writtenHere() const {
  return std::any_of(tHeld.begin(), tHeld.end(), [this](const Held& held) {
    return held.document == this && held.writes;
  });
}

const LogDocument& SharedDocument::held() const {
  if (!heldHere()) throw std::logic_error("the log was read without a lease on it");
  return document_;
}

LogDocument& SharedDocument::written() {
  if (!writtenHere()) throw std::logic_error("the log was changed without the write lease");
  return document_;
}

void SharedDocument::releaseRead() const {
  Held& held = heldFor(this);
  // With two nested reads the count goes 2, 1, 0, and only the last step unlocks.
  if (--held.reads == 0) {
    mutex_.unlock_shared();
    forget(this);
  }
}

void SharedDocument::releaseWrite() {
  Held& held = heldFor(this);
  // Cleared first, since forget keeps an entry still marked as writing.
  held.writes = false;
  mutex_.unlock();
  forget(this);
}

}  // namespace kesh
