#pragma once
/**
 * @file transfer_worker.h
 * One copy or move (transferInto) on a thread of its own, so that the window keeps
 * drawing and can offer a cancel button while the data goes; the question before
 * replacing an existing entry is handed back to the owner's thread.
 */

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/copy_move.h"

namespace brevolt {

/**
 * Runs transferInto(kind, source, targetFolder) on its own thread from construction on.
 * The owner (the thread that made it) polls: waitForNews, then pendingQuestion / answer,
 * progress, cancel, and result once finished. All methods: owner thread only. The
 * destructor cancels and joins, so a transfer never outlives its worker; a cancel only
 * takes effect where the engine allows it (never half a file left behind).
 */
class TransferWorker {
 public:
  /** Paths are byte strings as the file system gives them. Starts the thread. */
  TransferWorker(TransferKind kind, std::string source, std::string targetFolder);
  ~TransferWorker();
  TransferWorker(const TransferWorker&) = delete;
  TransferWorker& operator=(const TransferWorker&) = delete;

  /** Blocks until the transfer ends, a question waits, or `timeout` has passed. */
  void waitForNews(std::chrono::milliseconds timeout);
  /** True once the transfer has ended; result() is then final. */
  bool finished() const;
  /**
   * The existing entry (full path) the transfer would replace, while it waits for
   * answer(); empty otherwise.
   */
  std::optional<std::string> pendingQuestion() const;
  /** Answers the pending question; the transfer goes on (Replace) or ends (Skip). */
  void answer(ReplaceAnswer reply);
  /** Asks the transfer to stop; a waiting question counts as answered with Skip. */
  void cancel();

  /** Bytes of file data copied and to copy; both 0 for a rename or before measuring. */
  struct Progress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
  };
  Progress progress() const;

  /** How the transfer ended; meaningful only after finished() is true. */
  TransferResult result() const;

 private:
  void run(TransferKind kind, const std::string& source, const std::string& targetFolder);
  ReplaceAnswer askOwner(const std::string& existingTarget);
  bool noteProgress(std::uint64_t done, std::uint64_t total);

  mutable std::mutex m_mutex;
  std::condition_variable m_news;           // signalled on end, question and answer
  bool m_finished = false;                  // guarded by m_mutex
  std::optional<std::string> m_question;    // guarded by m_mutex
  std::optional<ReplaceAnswer> m_answer;    // guarded by m_mutex
  TransferResult m_result;                  // guarded by m_mutex
  std::atomic<bool> m_cancelRequested{false};
  std::atomic<std::uint64_t> m_done{0};
  std::atomic<std::uint64_t> m_total{0};
  std::thread m_thread;  // started in the constructor's body, after every member above
};

}  // namespace brevolt
