// A log that threads share. The window's thread paints it and runs the
// commands, while a replay, Find all and long work read its lines on workers
// of their own, and a load, an edit or what following appends changes them.
// The document is reached only through a lease: any number of read leases
// at once, or one write lease, so a reader that forgot to ask waits for the
// writer instead of racing it.
//
// A thread may nest read leases. A thread that holds a read lease and asks
// for a write lease (or the other way round) would wait for itself forever:
// that throws std::logic_error instead.
#pragma once

#include <mutex>
#include <optional>
#include <shared_mutex>

#include "document/log_document.h"

namespace kesh {

class SharedDocument {
 public:
  class ReadLease {
   public:
    ReadLease(ReadLease&& other) noexcept;
    ReadLease& operator=(ReadLease&&) = delete;
    ReadLease(const ReadLease&) = delete;
    ReadLease& operator=(const ReadLease&) = delete;
    ~ReadLease();

    const LogDocument& operator*() const { return *document_; }
    const LogDocument* operator->() const { return document_; }
    const LogDocument& get() const { return *document_; }

   private:
    friend class SharedDocument;
    explicit ReadLease(const SharedDocument& owner);
    const SharedDocument* owner_;
    const LogDocument* document_;
  };

  class WriteLease {
   public:
    WriteLease(WriteLease&& other) noexcept;
    WriteLease& operator=(WriteLease&&) = delete;
    WriteLease(const WriteLease&) = delete;
    WriteLease& operator=(const WriteLease&) = delete;
    ~WriteLease();

    LogDocument& operator*() const { return *document_; }
    LogDocument* operator->() const { return document_; }
    LogDocument& get() const { return *document_; }

   private:
    friend class SharedDocument;
    explicit WriteLease(SharedDocument& owner);
    SharedDocument* owner_;
    LogDocument* document_;
  };

  SharedDocument() = default;
  SharedDocument(const SharedDocument&) = delete;
  SharedDocument& operator=(const SharedDocument&) = delete;

  // Waits while a write lease is out.
  ReadLease read() const;
  // None while a write lease is out (the pane paints what it showed).
  std::optional<ReadLease> tryRead() const;
  // Waits until no other lease is out.
  WriteLease write();
  // Whether the calling thread holds a lease on this document; a write lease.
  bool heldHere() const;
  bool writtenHere() const;
  // The document under a lease this thread already holds; throws
  // std::logic_error on a thread without one (without the write lease).
  const LogDocument& held() const;
  LogDocument& written();

 private:
  void releaseRead() const;
  void releaseWrite();

  mutable std::shared_mutex mutex_;
  LogDocument document_;
};

}  // namespace kesh
