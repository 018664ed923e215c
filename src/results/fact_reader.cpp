#include "results/fact_reader.h"

#include <utility>

namespace brevolt {

FactReader::FactReader(std::function<void()> onRead)
    : m_onRead(std::move(onRead)), m_thread([this](std::stop_token stop) { run(stop); }) {}

FactReader::~FactReader() {
  m_thread.request_stop();
  if (m_thread.joinable()) m_thread.join();
}

void FactReader::request(std::shared_ptr<const FactTable> table, std::uint32_t slot, std::string_view path) noexcept {
  try {
    {
      std::lock_guard lock(m_mutex);
      m_requests.push_back(Request{std::move(table), slot, std::string(path)});
    }
    m_wake.notify_one();
  } catch (...) {
    // Out of memory: the cell stays empty until it is painted again.
  }
}

void FactReader::run(std::stop_token stop) noexcept {
  std::vector<Request> round;
  while (!stop.stop_requested()) {
    {
      std::unique_lock lock(m_mutex);
      if (!m_wake.wait(lock, stop, [this] { return !m_requests.empty(); })) return;
      round.swap(m_requests);
    }
    // The newest rows first: they are the ones in view after a scroll.
    for (auto it = round.rbegin(); it != round.rend() && !stop.stop_requested(); ++it) it->table->fill(it->slot, it->path);
    round.clear();
    if (!stop.stop_requested()) m_onRead();
  }
}

}  // namespace brevolt
