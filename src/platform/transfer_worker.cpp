/*
 * Runs one copy or move on a thread of its own while the owning thread polls it. Progress goes
 * into atomics that are read without the lock. A replace question is posted under the mutex, and
 * the worker then blocks until answer() or cancel(). result() is final once finished() is true.
 * The destructor cancels and joins, so a question still pending ends as Skip.
 */
#include "platform/transfer_worker.h"

#include <exception>
#include <system_error>
#include <utility>

namespace brevolt {

TransferWorker::TransferWorker(TransferKind kind, std::string source, std::string targetFolder) {
  try {
    m_thread = std::thread([this, kind, source = std::move(source), folder = std::move(targetFolder)] {
      run(kind, source, folder);
    });
  } catch (const std::system_error& e) {
    // No thread, no transfer: nothing has been touched.
    std::lock_guard lock(m_mutex);
    m_result.status = TransferResult::Status::Failed;
    m_result.error = std::string("cannot start the transfer: ") + e.what();
    m_finished = true;
  }
}

TransferWorker::~TransferWorker() {
  cancel();
  if (m_thread.joinable()) m_thread.join();
}

void TransferWorker::run(TransferKind kind, const std::string& source, const std::string& targetFolder) {
  TransferCallbacks callbacks;
  callbacks.askReplace = [this](const std::string& existing) { return askOwner(existing); };
  callbacks.progress = [this](std::uint64_t done, std::uint64_t total) { return noteProgress(done, total); };
  TransferResult result;
  try {
    result = transferInto(kind, source, targetFolder, callbacks);
  } catch (const std::exception& e) {
    // Only memory can run out here; nothing may escape this thread.
    result.status = TransferResult::Status::Failed;
    result.error = std::string("cannot transfer ") + source + ": " + e.what();
  }
  {
    std::lock_guard lock(m_mutex);
    m_result = std::move(result);
    m_finished = true;
  }
  m_news.notify_all();
}

ReplaceAnswer TransferWorker::askOwner(const std::string& existingTarget) {
  std::unique_lock lock(m_mutex);
  // If a cancel came first, the answer is Skip and nothing is asked.
  if (m_cancelRequested.load()) return ReplaceAnswer::Skip;
  m_question = existingTarget;
  // Cleared before the wait, so an answer left over from an earlier question is not taken for this
  // one.
  m_answer.reset();
  m_news.notify_all();
  // The predicate covers spurious wakeups and a notify sent before the wait. A cancel also ends
  // the wait, and then value_or gives Skip.
  m_news.wait(lock, [this] { return m_answer.has_value() || m_cancelRequested.load(); });
  m_question.reset();
  return m_answer.value_or(ReplaceAnswer::Skip);
}

bool TransferWorker::noteProgress(std::uint64_t done, std::uint64_t total) {
  m_total.store(total);
  m_done.store(done);
  return !m_cancelRequested.load();
}

void TransferWorker::waitForNews(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  // A timeout returns without saying why it woke, so callers check finished() and
  // pendingQuestion() afterwards.
  m_news.wait_for(lock, timeout, [this] { return m_finished || (m_question && !m_answer); });
}

bool TransferWorker::finished() const {
  std::lock_guard lock(m_mutex);
  return m_finished;
}

std::optional<std::string> TransferWorker::pendingQuestion() const {
  std::lock_guard lock(m_mutex);
  // Once answered, the question is no longer pending, even though the worker has not cleared it
  // yet.
  if (m_answer) return std::nullopt;
  return m_question;
}

void TransferWorker::answer(ReplaceAnswer reply) {
  {
    std::lock_guard lock(m_mutex);
    // A reply with no question pending is dropped.
    if (!m_question) return;
    m_answer = reply;
  }
  m_news.notify_all();
}

void TransferWorker::cancel() {
  {
    // Under the lock, so a worker about to wait for an answer cannot miss it.
    std::lock_guard lock(m_mutex);
    m_cancelRequested.store(true);
  }
  m_news.notify_all();
}

TransferWorker::Progress TransferWorker::progress() const { return {m_done.load(), m_total.load()}; }

TransferResult TransferWorker::result() const {
  std::lock_guard lock(m_mutex);
  return m_result;
}

}  // namespace brevolt
