#pragma once
/**
 * @file row_batch.h
 * A packed batch of result rows, the unit in which rows travel from workers to the list.
 */

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "results/row_facts.h"

namespace brevolt {

/**
 * Rows packed into one byte buffer plus the end offset of each row, so that a batch of
 * thousands of paths costs two allocations instead of thousands. Not thread-safe: one
 * owner at a time (a worker fills it, then hands it over by move).
 */
class RowBatch {
 public:
  /** Appends a copy of the row's bytes. */
  void add(std::string_view row) {
    m_bytes.append(row);
    m_ends.push_back(m_bytes.size());
  }

  /**
   * Appends a row with facts already read (a rule read them): the list need not read
   * them again. A batch carries facts for all its rows or for none.
   */
  void add(std::string_view row, const RowFacts& facts) {
    add(row);
    m_facts.resize(m_ends.size() - 1);
    m_facts.push_back(facts);
  }

  /** The facts that came with row i; unknown ones where none came. */
  RowFacts facts(std::size_t i) const { return i < m_facts.size() ? m_facts[i] : RowFacts{}; }

  /** Number of rows. */
  std::size_t size() const { return m_ends.size(); }
  bool empty() const { return m_ends.empty(); }

  /** Bytes held, a measure for when to hand the batch over. */
  std::size_t byteSize() const { return m_bytes.size(); }

  /** Row i (0-based, i < size()); valid until the batch is changed. */
  std::string_view row(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : m_ends[i - 1];
    return std::string_view(m_bytes).substr(begin, m_ends[i] - begin);
  }

  /** Makes room for bytes of rows and for rows rows without growing again. */
  void reserve(std::size_t bytes, std::size_t rows) {
    m_bytes.reserve(bytes);
    m_ends.reserve(rows);
  }

  void clear() {
    m_bytes.clear();
    m_ends.clear();
    m_facts.clear();
  }

 private:
  std::string m_bytes;
  std::vector<std::size_t> m_ends;
  std::vector<RowFacts> m_facts;  // empty unless facts came with the rows
};

}  // namespace brevolt
