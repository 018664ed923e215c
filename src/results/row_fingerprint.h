#pragma once
/**
 * @file row_fingerprint.h
 * An order-free fingerprint of a multiset of rows, kept up to date as rows come and go,
 * so that two lists can be compared without sorting either.
 */

#include <cstdint>
#include <cstring>
#include <string_view>

namespace brevolt {

/**
 * Count and two 64-bit sums over every row of a hash and of a second, nonlinear mix of
 * it. Equal multisets of rows always give equal fingerprints, whatever their order;
 * different ones give equal fingerprints only by a coincidence of both sums (about one
 * in 2^128 for rows that are not built to collide). A value type; no thread-safety of
 * its own.
 */
struct RowFingerprint {
  std::uint64_t count = 0;
  std::uint64_t sum = 0;
  std::uint64_t mixedSum = 0;

  void add(std::string_view row) {
    const std::uint64_t h = hash(row);
    ++count;
    sum += h;
    mixedSum += mix(h);
  }

  void remove(std::string_view row) {
    const std::uint64_t h = hash(row);
    --count;
    sum -= h;
    mixedSum -= mix(h);
  }

  friend bool operator==(const RowFingerprint&, const RowFingerprint&) = default;

  /** 64 bits of the row's bytes: 8 bytes a step through a full 64×64→128-bit multiply. */
  static std::uint64_t hash(std::string_view row) {
    constexpr std::uint64_t kSeed = 0x9e3779b97f4a7c15ULL;
    constexpr std::uint64_t kStep = 0xe7037ed1a0b428dbULL;
    std::uint64_t h = kSeed ^ (row.size() * 0xa0761d6478bd642fULL);
    const char* p = row.data();
    std::size_t left = row.size();
    while (left >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      h = fold(h ^ word, kStep);
      p += 8;
      left -= 8;
    }
    std::uint64_t tail = 0;
    if (left) std::memcpy(&tail, p, left);
    return fold(fold(h ^ tail, kStep), 0x8ebc6af09c88c6e3ULL);
  }

 private:
  /** Both halves of the 128-bit product with an odd constant, xored: each bit of a reaches many output bits. */
  static std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
    __extension__ typedef unsigned __int128 Wide;
    const Wide product = static_cast<Wide>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
  }
  /** A bijective mix (splitmix64's finaliser), so the second sum is not a linear image of the first. */
  static std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    return h ^ (h >> 31);
  }
};

}  // namespace brevolt
