#pragma once
/**
 * @file freeing_thread.h
 * Letting go of large blocks off the thread that drops them.
 */

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace brevolt {

/**
 * One thread that destroys what it is given, in order: unmapping hundreds of megabytes,
 * or joining a sort that was told to give up, takes long, and the window thread must
 * not wait for either. The thread is started once, by the constructor: starting one for
 * each block would map a stack each time, behind the address-space lock that running
 * workers hold. Without a thread to be had, give() destroys on the caller's thread.
 *
 * Thread-safety: give() from any thread; the destructor destroys what is still queued,
 * on the thread, and joins it.
 */
class FreeingThread {
 public:
  FreeingThread();
  ~FreeingThread();
  FreeingThread(const FreeingThread&) = delete;
  FreeingThread& operator=(const FreeingThread&) = delete;

  /** Destroys garbage (a function owning what is to go) on the thread, soon. */
  void give(std::function<void()> garbage);

 private:
  void run(std::stop_token stop);

  std::mutex m_mutex;
  std::condition_variable_any m_given;
  std::deque<std::function<void()>> m_queue;  // guarded by m_mutex
  std::jthread m_thread;                      // last: joined before the queue goes
};

}  // namespace brevolt
