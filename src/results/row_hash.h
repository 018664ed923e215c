#pragma once
/**
 * @file row_hash.h
 * A keyed 128-bit hash of a row's bytes (SipHash-2-4 with its 128-bit output), under a
 * secret key drawn once per process from the kernel's random source.
 */

#include <cstdint>
#include <string_view>

namespace brevolt {

/** 128 bits of a row's hash, as two 64-bit halves. */
struct RowHash {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  friend bool operator==(const RowHash&, const RowHash&) = default;
};

/** A 128-bit SipHash key as two little-endian 64-bit words. */
struct SipKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

/**
 * SipHash-2-4 with 128-bit output of bytes under key: low holds output bytes 0..7 and
 * high bytes 8..15, each read little-endian. Pure; any thread.
 */
RowHash sipHash128(std::string_view bytes, SipKey key);

/**
 * sipHash128 under this process's key, drawn from getrandom on the first call (later
 * calls never block). Without the key nobody can pick rows that collide. Any thread.
 */
RowHash keyedRowHash(std::string_view row);

/** A function that hashes a row (keyedRowHash, or a test's stand-in). */
using RowHasher = RowHash (*)(std::string_view row);

}  // namespace brevolt
