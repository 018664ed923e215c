#include "results/freeing_thread.h"

#include <system_error>
#include <utility>

namespace brevolt {

FreeingThread::FreeingThread() {
  try {
    m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
  } catch (const std::system_error&) {
    // give() destroys on the caller's thread.
  }
}

FreeingThread::~FreeingThread() {
  if (m_thread.joinable()) {
    m_thread.request_stop();
    m_thread.join();
  }
}

void FreeingThread::give(std::function<void()> garbage) {
  if (!m_thread.joinable()) return;  // garbage goes here, as it leaves scope
  {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(garbage));
  }
  m_given.notify_one();
}

void FreeingThread::run(std::stop_token stop) {
  std::unique_lock lock(m_mutex);
  for (;;) {
    // Asked to stop, it still destroys everything queued before it returns.
    m_given.wait(lock, stop, [this] { return !m_queue.empty(); });
    if (m_queue.empty()) return;
    std::function<void()> garbage = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    garbage = nullptr;
    lock.lock();
  }
}

}  // namespace brevolt
