#pragma once
// Deterministic made-up paths for the benchmarks, one at a time, so that the input
// itself costs no memory.

#include <cstdint>
#include <random>
#include <string>

namespace brevolt::bench {

class PathGenerator {
 public:
  /** directoryBytes: the directory part grows until it is at least this long. */
  explicit PathGenerator(std::uint64_t seed, std::size_t directoryBytes) : m_rng(seed), m_directoryBytes(directoryBytes) {}

  std::string next() {
    static const char* const words[] = {"home", "Documents", "project", "src", "build", "Music", "photos", "2023",
                                        "report", "archive", "node_modules", "lib", "Cache", "data", "notes", "backup"};
    std::string p;
    while (p.size() < m_directoryBytes) {
      p += '/';
      p += words[m_rng() % 16];
      p += std::to_string(m_rng() % 1000);
    }
    p += "/file_" + std::to_string(m_rng() % 100000000) + ".txt";
    return p;
  }

 private:
  std::mt19937_64 m_rng;
  std::size_t m_directoryBytes;
};

}  // namespace brevolt::bench
