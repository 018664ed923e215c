/*
 * Computes a keyed 128-bit hash of a row's bytes. Bytes enter SipState as little-endian 64-bit
 * words through compress, the tail and the length are packed into one last word, and finish runs
 * twice, with a tweak in between, to give the two halves. keyedRowHash draws its key once, from
 * getrandom with /dev/urandom behind it, and falls back on the clock and process id when neither
 * gives enough bytes.
 */
#include "results/row_hash.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace brevolt {
namespace {

// b must lie in 1..63, or the opposite shift is by 64, which is undefined; every call here passes
// a constant in range.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void compress(std::uint64_t m) {
    v3 ^= m;
    round();
    round();
    v0 ^= m;
  }
  std::uint64_t finish() {
    round();
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

// Reads n bytes (0..7 here) little-endian into the low end of a zeroed word: bytes 01 02 give
// 0x0201.
std::uint64_t loadLittle(const unsigned char* p, std::size_t n) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < n; ++i) word |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return word;
}

// Loops because both sources may return fewer bytes than asked or fail with EINTR; bytes already
// got stay, so the fallback fills only the rest.
bool fillRandom(void* out, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = getrandom(bytes + got, size - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (got == size) return true;
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (got < size) {
    const ssize_t n = ::read(fd, bytes + got, size - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  return got == size;
}

SipKey drawKey() {
  SipKey key;
  if (!fillRandom(&key, sizeof key)) {
    // No random source at all: a guessable key only costs the repeat its shortcut (its
    // rows are compared before they are reused), never a wrong list.
    key.k0 = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    key.k1 = static_cast<std::uint64_t>(::getpid()) ^ reinterpret_cast<std::uintptr_t>(&key);
  }
  return key;
}

}  // namespace

RowHash sipHash128(std::string_view bytes, SipKey key) {
  SipState s{0x736f6d6570736575ULL ^ key.k0, 0x646f72616e646f6dULL ^ key.k1 ^ 0xee,
             0x6c7967656e657261ULL ^ key.k0, 0x7465646279746573ULL ^ key.k1};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  // For 13 bytes, whole is 8: one full word, then a last word of 5 bytes with 13 in its top byte.
  const std::size_t whole = bytes.size() & ~std::size_t{7};
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m;
    std::memcpy(&m, p + i, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    m = __builtin_bswap64(m);
#endif
    s.compress(m);
  }
  s.compress(loadLittle(p + whole, bytes.size() - whole) | (static_cast<std::uint64_t>(bytes.size()) << 56));
  s.v2 ^= 0xee;
  RowHash out;
  out.low = s.finish();
  // The second finish goes on from the state the first left, changed by this xor, so high is not a
  // repeat of low.
  s.v1 ^= 0xdd;
  out.high = s.finish();
  return out;
}

RowHash keyedRowHash(std::string_view row) {
  // A function-local static is initialized once even under concurrent first calls, so every thread
  // hashes under one key.
  static const SipKey key = drawKey();
  return sipHash128(row, key);
}

}  // namespace brevolt
