#pragma once
// Deterministic made-up paths for the benchmarks, one at a time, so that the input
// itself costs no memory.

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "results/result_store.h"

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

/**
 * Paths of a made-up tree under one root ("/home/someone/archive/brevolt-sample/..."), as a
 * walk lists them: the files of one directory together. The tree is a function of the
 * seed alone; forEach gives its files either in walk order (each directory's entries as
 * made) or already in the list's ascending order, the same set both ways. Names mix
 * case, digits, '-', '.', '_' and Chinese, and are unique in a directory without case.
 */
class TreePaths {
 public:
  /** The tree holds whole top-level directories until at least minRows files. */
  TreePaths(std::uint64_t seed, std::size_t minRows) : m_seed(seed) {
    std::size_t rows = 0;
    while (rows < minRows) rows += countFiles(topSeed(m_topCount++), 1);
    m_rows = rows;
  }

  std::size_t rows() const { return m_rows; }

  /** Calls onRow(std::string_view path) for every file, in walk or in ascending order. */
  template <typename OnRow>
  void forEach(bool sorted, OnRow&& onRow) const {
    std::vector<Entry> top;
    for (std::size_t k = 0; k < m_topCount; ++k) top.push_back({"Dir-" + std::to_string(k), true, topSeed(k)});
    if (sorted) sortEntries(top);
    std::string path = "/home/someone/archive/brevolt-sample";
    for (const Entry& e : top) walk(path, e, 1, sorted, onRow);
  }

 private:
  struct Entry {
    std::string name;
    bool directory;
    std::uint64_t seed;
  };

  static std::uint64_t mix(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t topSeed(std::size_t k) const { return mix(m_seed * 1000003 + k); }

  static std::vector<Entry> entriesOf(std::uint64_t seed, int depth) {
    static const char* const words[] = {"report", "Data", "image", "Notes", "README", "build", "cache", "photo",
                                        "draft", "Invoice", "log", "backup", "config", "index", "main-part", "test_case",
                                        "\xE6\x8A\xA5\xE5\x91\x8A", "\xE6\x95\xB0\xE6\x8D\xAE"};
    static const char* const extensions[] = {".txt", ".TXT", ".log", ".jpg", ".cpp", ".h", ".md", ".json",
                                             ".txt", ".png", "", ".dat", ".Txt", ".pdf", ".tar.gz", ".txt.bak"};
    auto rng = [&seed] { return mix(seed++); };  // cheap to start, unlike a Mersenne twister
    const std::size_t files = rng() % 41;
    const std::size_t dirs = depth < 5 ? rng() % 5 : 0;
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < files + dirs; ++i) {
      const bool directory = i >= files;
      std::string name = words[rng() % 18];
      name += std::to_string(i);  // unique in the directory, with or without case
      if (!directory) name += extensions[rng() % 16];
      entries.push_back({std::move(name), directory, rng()});
    }
    return entries;
  }

  static std::size_t countFiles(std::uint64_t seed, int depth) {
    std::size_t n = 0;
    for (const Entry& e : entriesOf(seed, depth)) n += e.directory ? countFiles(e.seed, depth + 1) : 1;
    return n;
  }

  /** A directory's entries in the order of their paths: a directory's own by name + "/". */
  static void sortEntries(std::vector<Entry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      return compareRowTexts(a.directory ? a.name + "/" : a.name, b.directory ? b.name + "/" : b.name) < 0;
    });
  }

  template <typename OnRow>
  static void walk(std::string& path, const Entry& dir, int depth, bool sorted, OnRow& onRow) {
    const std::size_t parentSize = path.size();
    path += '/';
    path += dir.name;
    std::vector<Entry> entries = entriesOf(dir.seed, depth);
    if (sorted) sortEntries(entries);
    for (const Entry& e : entries) {
      if (e.directory) {
        if (sorted) walk(path, e, depth + 1, sorted, onRow);
        continue;
      }
      const std::size_t dirSize = path.size();
      path += '/';
      path += e.name;
      onRow(std::string_view(path));
      path.resize(dirSize);
    }
    if (!sorted) {
      for (const Entry& e : entries) {
        if (e.directory) walk(path, e, depth + 1, sorted, onRow);
      }
    }
    path.resize(parentSize);
  }

  std::uint64_t m_seed;
  std::size_t m_topCount = 0;
  std::size_t m_rows = 0;
};

}  // namespace brevolt::bench
