#include "results/same_rows.h"

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "results/row_hash.h"

namespace brevolt {
namespace {

// Rows are hashed and looked up in groups, their next memory reads asked for ahead, so
// that the misses of a group overlap instead of coming one after another: the table and
// the kept rows' bytes are far larger than the caches, and each lookup lands at random.
constexpr std::size_t kGroup = 16;
// A stop is looked at after this many rows.
constexpr std::size_t kRowsBetweenStopChecks = 4096;

}  // namespace

/**
 * Open addressing with linear probes over kept's row indexes. A slot is 0 when empty, else
 * a 31-bit tag from the hash, a taken bit above it, and index + 1 in the low 32 bits.
 */
class KeptTable {
 public:
  explicit KeptTable(const RowSnapshot& kept)
      : m_kept(kept), m_slots(std::bit_ceil(kept.size() + kept.size() / 2 + 1), 0), m_mask(m_slots.size() - 1) {}

  /** Hashes the kept rows from first on into the table; false when stop was set first. */
  bool fill(const std::atomic<bool>& stop) {
    std::array<RowHash, kGroup> hashes;
    for (std::size_t first = 0; first < m_kept.size(); first += kGroup) {
      if (first % kRowsBetweenStopChecks == 0 && stop.load(std::memory_order_relaxed)) return false;
      const std::size_t count = std::min(kGroup, m_kept.size() - first);
      for (std::size_t k = 0; k < count && first + kGroup + k < m_kept.size(); ++k) {
        __builtin_prefetch(m_kept.row(first + kGroup + k).data());
      }
      for (std::size_t k = 0; k < count; ++k) {
        hashes[k] = keyedRowHash(m_kept.row(first + k));
        __builtin_prefetch(&m_slots[hashes[k].low & m_mask], 1);
      }
      for (std::size_t k = 0; k < count; ++k) insert(hashes[k], first + k);
    }
    return true;
  }

  /** Takes, for each of rows, one kept row equal to it that is not taken yet; false when one has none. */
  bool takeAll(const std::string_view* rows, std::size_t count) {
    std::array<RowHash, kGroup> hashes;
    std::array<std::size_t, kGroup> candidates;
    for (std::size_t k = 0; k < count; ++k) {
      hashes[k] = keyedRowHash(rows[k]);
      __builtin_prefetch(&m_slots[hashes[k].low & m_mask]);
    }
    // The first slot of the right tag is nearly always the row: its bytes are asked for early.
    for (std::size_t k = 0; k < count; ++k) {
      candidates[k] = firstWithTag(hashes[k], hashes[k].low & m_mask);
      if (candidates[k] != kNone) __builtin_prefetch(m_kept.row(indexAt(candidates[k])).data());
    }
    for (std::size_t k = 0; k < count; ++k) {
      if (!take(rows[k], hashes[k], candidates[k])) return false;
    }
    return true;
  }

 private:
  static constexpr std::uint64_t kTaken = std::uint64_t{1} << 63;
  static constexpr std::size_t kNone = ~std::size_t{0};
  static std::uint64_t tagOf(const RowHash& h) { return h.high >> 33; }
  std::size_t indexAt(std::size_t at) const { return (m_slots[at] & 0xFFFFFFFFu) - 1; }

  void insert(const RowHash& h, std::size_t index) {
    std::size_t at = h.low & m_mask;
    while (m_slots[at] != 0) at = (at + 1) & m_mask;
    m_slots[at] = (tagOf(h) << 32) | (index + 1);
  }

  /** The first untaken slot of h's tag from slot at on; kNone once an empty slot comes. */
  std::size_t firstWithTag(const RowHash& h, std::size_t at) const {
    const std::uint64_t tag = tagOf(h);
    for (;; at = (at + 1) & m_mask) {
      const std::uint64_t slot = m_slots[at];
      if (slot == 0) return kNone;
      if ((slot >> 32) == tag) return at;  // a taken slot has its taken bit in the way
    }
  }

  /** Takes the first untaken kept row equal to row, looking from slot at (of h's tag) on. */
  bool take(std::string_view row, const RowHash& h, std::size_t at) {
    // An earlier row of the group may have taken the candidate since: the probe goes on.
    for (; at != kNone; at = firstWithTag(h, (at + 1) & m_mask)) {
      if ((m_slots[at] >> 32) == tagOf(h) && m_kept.row(indexAt(at)) == row) {
        m_slots[at] |= kTaken;
        return true;
      }
    }
    return false;
  }

  const RowSnapshot& m_kept;
  std::vector<std::uint64_t> m_slots;
  std::size_t m_mask;
};

SameRowsCheck::SameRowsCheck(RowSnapshot kept) : m_kept(std::move(kept)), m_thread([this] { run(); }) {}

SameRowsCheck::~SameRowsCheck() { stop(); }

void SameRowsCheck::compareWith(const ResultStore& store) {
  {
    std::lock_guard lock(m_mutex);
    m_store = &store;
  }
  m_woken.notify_one();
}

bool SameRowsCheck::waitForAnswer() {
  if (m_thread.joinable()) m_thread.join();
  return m_same;
}

RowSnapshot SameRowsCheck::takeRows() {
  stop();
  return std::move(m_kept);
}

void SameRowsCheck::stop() {
  {
    std::lock_guard lock(m_mutex);
    m_stop.store(true);
  }
  m_woken.notify_one();
  if (m_thread.joinable()) m_thread.join();
}

void SameRowsCheck::run() noexcept {
  bool same = false;
  try {
    // Slots hold 32-bit indexes; a list that long is simply not reused.
    if (m_kept.size() < std::numeric_limits<std::uint32_t>::max()) {
      KeptTable table(m_kept);
      const ResultStore* store = nullptr;
      if (table.fill(m_stop)) {
        std::unique_lock lock(m_mutex);
        m_woken.wait(lock, [&] { return m_store != nullptr || m_stop.load(); });
        if (!m_stop.load()) store = m_store;
      }
      if (store != nullptr && static_cast<std::uint64_t>(store->rowCount()) == m_kept.size()) {
        std::array<std::string_view, kGroup> group;
        std::size_t inGroup = 0;
        std::size_t seen = 0;
        // As many rows as kept, each taking a kept row of its own: the multisets are equal.
        same = store->forEachRow([&](std::string_view row) {
          if (++seen % kRowsBetweenStopChecks == 0 && m_stop.load(std::memory_order_relaxed)) return false;
          group[inGroup++] = row;
          if (inGroup < kGroup) return true;
          inGroup = 0;
          return table.takeAll(group.data(), kGroup);
        });
        same = same && table.takeAll(group.data(), inGroup) && !m_stop.load();
      }
    }
  } catch (const std::bad_alloc&) {
    same = false;
  }
  m_same = same;
  m_finished.store(true, std::memory_order_release);
}

bool holdsSameRows(const RowSnapshot& kept, const ResultStore& store) {
  SameRowsCheck check(kept);
  check.compareWith(store);
  return check.waitForAnswer();
}

}  // namespace brevolt
