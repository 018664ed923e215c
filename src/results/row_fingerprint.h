#pragma once
/**
 * @file row_fingerprint.h
 * An order-free fingerprint of a multiset of rows, kept up to date as rows come and go,
 * so that two lists can be compared without sorting either.
 */

#include <cstdint>
#include <string_view>

#include "results/row_hash.h"

namespace brevolt {

/**
 * Count and, modulo 2^64, the sums of each half of every row's keyed 128-bit hash. Sums
 * rather than xor, so a row listed twice never cancels out. Equal multisets of rows
 * always give equal fingerprints, whatever their order. Different ones of one count give
 * equal fingerprints only if both sums of the differences vanish: since nobody knows
 * the key, about one in 2^128 even for names chosen to collide (a test may pass a
 * hasher of its own). A value type; no thread-safety of its own.
 */
class RowFingerprint {
 public:
  explicit RowFingerprint(RowHasher hasher = keyedRowHash) : m_hasher(hasher) {}

  void add(std::string_view row) {
    const RowHash h = m_hasher(row);
    ++m_count;
    m_low += h.low;
    m_high += h.high;
  }

  void remove(std::string_view row) {
    const RowHash h = m_hasher(row);
    --m_count;
    m_low -= h.low;
    m_high -= h.high;
  }

  /** Number of rows in the multiset. */
  std::uint64_t count() const { return m_count; }

  /** Forgets every row; the hasher stays. */
  void clear() { *this = RowFingerprint(m_hasher); }

  /** Equal counts and sums (the hashers are not compared). */
  friend bool operator==(const RowFingerprint& a, const RowFingerprint& b) {
    return a.m_count == b.m_count && a.m_low == b.m_low && a.m_high == b.m_high;
  }

 private:
  RowHasher m_hasher;
  std::uint64_t m_count = 0;
  std::uint64_t m_low = 0;
  std::uint64_t m_high = 0;
};

}  // namespace brevolt
