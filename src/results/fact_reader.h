#pragma once
/**
 * @file fact_reader.h
 * Reading the facts of the few rows a list shows on a thread of its own, so that a slow
 * mount never holds up the thread that paints them.
 */

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "results/row_facts.h"

namespace brevolt {

/**
 * One reader thread and its queue of rows to read. The owner asks for rows from its own
 * thread; the reader fills their slots in the tables they belong to (kept alive by the
 * requests) and then calls onRead once for all it read in one round, on the reader
 * thread. The destructor stops the reader after its current row and joins it: onRead is
 * never called after that.
 */
class FactReader {
 public:
  /** onRead: called on the reader thread after each round of reads (must not throw). */
  explicit FactReader(std::function<void()> onRead);
  ~FactReader();
  FactReader(const FactReader&) = delete;
  FactReader& operator=(const FactReader&) = delete;

  /** Queues the facts of one row (its path is copied) to be read into slot of table. Out of memory, nothing happens. */
  void request(std::shared_ptr<const FactTable> table, std::uint32_t slot, std::string_view path) noexcept;

 private:
  struct Request {
    std::shared_ptr<const FactTable> table;
    std::uint32_t slot = 0;
    std::string path;
  };
  void run(std::stop_token stop) noexcept;

  std::function<void()> m_onRead;
  std::mutex m_mutex;
  std::condition_variable_any m_wake;
  std::vector<Request> m_requests;  // guarded by m_mutex
  std::jthread m_thread;            // last: stopped and joined first
};

}  // namespace brevolt
