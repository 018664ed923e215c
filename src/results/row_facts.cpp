#include "results/row_facts.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>
#include <new>
#include <string>

#include "platform/file_facts.h"

namespace brevolt {

RowFacts readRowFacts(std::string_view path) {
  RowFacts facts;
  facts.size = RowFacts::kGoneSize;
  if (path.empty() || path.find('\0') != std::string_view::npos) return facts;
  char small[512];
  std::string large;
  const char* name = small;
  if (path.size() < sizeof small) {
    std::memcpy(small, path.data(), path.size());
    small[path.size()] = '\0';
  } else {
    large.assign(path);
    name = large.c_str();
  }
  return readRowFactsAt(AT_FDCWD, name);
}

RowFacts readRowFactsAt(int dirFd, const char* name) {
  RowFacts facts;
  facts.size = RowFacts::kGoneSize;
  struct statx st {};
  constexpr unsigned kMask = STATX_SIZE | STATX_MTIME;
  // A link that leads nowhere shows its own facts, as the rules judge it; a name that is gone shows none.
  if (!statxFollowingReachableLinks(dirFd, name, AT_STATX_DONT_SYNC, kMask, st)) return facts;
  if (!(st.stx_mask & STATX_SIZE)) return facts;
  facts.size = static_cast<std::int64_t>(st.stx_size);
  facts.mtimeNs = (st.stx_mask & STATX_MTIME)
                      ? static_cast<std::int64_t>(st.stx_mtime.tv_sec) * 1000000000 + st.stx_mtime.tv_nsec
                      : 0;
  return facts;
}

FactTable::FactTable() : m_blocks(new std::atomic<Slot*>[kBlocks]) {
  for (std::size_t i = 0; i < kBlocks; ++i) m_blocks[i].store(nullptr, std::memory_order_relaxed);
}

FactTable::~FactTable() {
  for (std::size_t i = 0; i < kBlocks; ++i) delete[] m_blocks[i].load(std::memory_order_relaxed);
}

std::uint32_t FactTable::add() {
  const std::uint32_t n = m_count;
  if (n == UINT32_MAX) throw std::bad_alloc();
  std::atomic<Slot*>& block = m_blocks[n >> kBlockBits];
  if (block.load(std::memory_order_relaxed) == nullptr) block.store(new Slot[kBlockSlots], std::memory_order_release);
  ++m_count;
  return n;
}

FactTable::Slot& FactTable::slot(std::uint32_t n) const {
  return m_blocks[n >> kBlockBits].load(std::memory_order_acquire)[n & (kBlockSlots - 1)];
}

RowFacts FactTable::get(std::uint32_t n) const {
  const Slot& s = slot(n);
  RowFacts facts;
  facts.size = s.size.load(std::memory_order_acquire);
  facts.mtimeNs = s.mtimeNs.load(std::memory_order_relaxed);
  return facts;
}

void FactTable::set(std::uint32_t n, const RowFacts& facts) const {
  Slot& s = slot(n);
  // The time first: a reader that sees the size sees the time that goes with it.
  s.mtimeNs.store(facts.mtimeNs, std::memory_order_relaxed);
  s.size.store(facts.size, std::memory_order_release);
}

RowFacts FactTable::fill(std::uint32_t n, std::string_view path) const {
  RowFacts facts = get(n);
  if (facts.known()) return facts;
  facts = readRowFacts(path);
  set(n, facts);
  return facts;
}

std::uint64_t factOrderValue(const RowFacts& facts, Column column) {
  if (!facts.known() || facts.gone()) return 0;
  if (column == Column::Size) return static_cast<std::uint64_t>(facts.size) + 1;
  // Signed nanoseconds to an unsigned order; 0 stays for the unreadable.
  const std::uint64_t biased = static_cast<std::uint64_t>(facts.mtimeNs) ^ (std::uint64_t{1} << 63);
  return biased == 0 ? 1 : biased;
}

bool fillRowFacts(const RowRef* rows, std::size_t count, const FactTable& facts, const std::atomic<bool>& giveUp,
                  std::atomic<std::size_t>* done) {
  constexpr std::size_t kRowsBetweenLooks = 256;
  for (std::size_t i = 0; i < count; ++i) {
    if (i % kRowsBetweenLooks == 0) {
      if (giveUp.load(std::memory_order_relaxed)) return false;
      if (done && i > 0) done->fetch_add(kRowsBetweenLooks, std::memory_order_relaxed);
    }
    facts.fill(rows[i].slot, {rows[i].data, rows[i].size});
  }
  if (done && count > 0) done->fetch_add((count - 1) % kRowsBetweenLooks + 1, std::memory_order_relaxed);
  return true;
}

namespace {

struct Valued {
  std::uint64_t value;
  RowRef ref;
};

/** Stable LSD radix sort on value, one byte a pass; passes where every value shares the byte are skipped. */
void radixSort(std::vector<Valued>& rows, std::vector<Valued>& scratch) {
  std::uint64_t differing = 0;
  for (const Valued& v : rows) differing |= v.value ^ rows.front().value;
  for (unsigned shift = 0; shift < 64; shift += 8) {
    if (((differing >> shift) & 0xff) == 0) continue;
    std::array<std::size_t, 257> starts{};
    for (const Valued& v : rows) ++starts[((v.value >> shift) & 0xff) + 1];
    for (std::size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
    scratch.resize(rows.size());
    for (const Valued& v : rows) scratch[starts[(v.value >> shift) & 0xff]++] = v;
    rows.swap(scratch);
  }
}

/** Puts rows of equal value into ascending path order, each run of them on its own. */
bool sortTiesByPath(RowRef* rows, const std::vector<Valued>& valued, const std::atomic<bool>& giveUp) {
  // Small runs by insertion: most values are shared by a few rows at most.
  constexpr std::size_t kSmallRun = 16;
  const std::size_t count = valued.size();
  for (std::size_t begin = 0; begin < count;) {
    std::size_t end = begin + 1;
    while (end < count && valued[end].value == valued[begin].value) ++end;
    const std::size_t length = end - begin;
    if (length > kSmallRun) {
      if (!sortRowRefs(rows + begin, length, false, giveUp)) return false;
    } else {
      for (std::size_t i = begin + 1; i < end; ++i) {
        const RowRef moving = rows[i];
        std::size_t j = i;
        for (; j > begin && compareRowTexts({rows[j - 1].data, rows[j - 1].size}, {moving.data, moving.size}) > 0; --j) {
          rows[j] = rows[j - 1];
        }
        rows[j] = moving;
      }
    }
    begin = end;
  }
  return true;
}

}  // namespace

bool sortRowsByFacts(RowRef* rows, std::size_t count, SortKey key, const FactTable& facts, bool pathSorted,
                     const std::atomic<bool>& giveUp) {
  if (count < 2) return true;
  std::vector<Valued> valued(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t value = factOrderValue(facts.get(rows[i].slot), key.column);
    // Descending: the complement reverses the values and keeps equal ones in path order.
    valued[i] = Valued{key.descending ? ~value : value, rows[i]};
  }
  std::vector<Valued> scratch;
  radixSort(valued, scratch);
  for (std::size_t i = 0; i < count; ++i) rows[i] = valued[i].ref;
  if (giveUp.load(std::memory_order_relaxed)) return false;
  // The radix sort is stable: rows that came in path order keep it among equal values.
  return pathSorted || sortTiesByPath(rows, valued, giveUp);
}

}  // namespace brevolt
