// tree_gen: makes a deterministic test tree for the search benchmarks.
//
//   tree_gen DIR [--seed N] [--files N] [--dirs N]
//
// Defaults: seed 1, 400000 files in 40000 directories. The tree is lopsided on purpose:
// the first first-level subtree holds 40% of the directories and of the files, so a
// division of the work by first-level directory alone leaves one worker with most of it.
// Names mix ASCII, spaces, upper case, Chinese and hidden entries; files are sparse with
// sizes spread from 0 bytes to 256 MiB; modification times spread over 2012..2025.
// DIR must not exist yet or be empty. Same seed and counts give the same tree.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

/** splitmix64: small, fast and the same everywhere. */
class Random {
 public:
  explicit Random(std::uint64_t seed) : m_state(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  /** Uniform in [0, n). */
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  /** Uniform in [0, 1). */
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

 private:
  std::uint64_t m_state;
};

const char* const kWords[] = {"report", "data", "Image", "notes", "README", "build", "cache", "photo",
                              "draft", "Invoice", "log", "backup", "config", "index", "main", "test"};
const char* const kChinese[] = {"\xE6\x8A\xA5\xE5\x91\x8A", "\xE6\x95\xB0\xE6\x8D\xAE",
                                "\xE6\x96\x87\xE4\xBB\xB6", "\xE7\x85\xA7\xE7\x89\x87"};  // 报告 数据 文件 照片
const char* const kExtensions[] = {".txt", ".TXT", ".log", ".jpg", ".cpp", ".h", ".md", ".json",
                                   ".txt", ".png", "", ".dat", ".Txt", ".pdf", ".xml", ".txt.bak"};

std::string pickName(Random& rng, std::uint64_t serial, bool directory) {
  std::string name;
  const std::uint64_t style = rng.below(100);
  if (style < 4) name += '.';  // hidden
  if (style >= 90) {
    name += kChinese[rng.below(4)];
  } else {
    name += kWords[rng.below(16)];
  }
  if (style >= 80 && style < 90) name += " copy";  // a blank inside
  name += '_';
  name += std::to_string(serial);
  if (!directory) name += kExtensions[rng.below(16)];
  return name;
}

/** A size from 0 to 256 MiB, mostly small: log-uniform above a few zero-length files. */
off_t pickSize(Random& rng) {
  if (rng.below(20) == 0) return 0;
  return static_cast<off_t>(std::exp(rng.unit() * std::log(256.0 * 1024 * 1024)));
}

/** A whole second between 2012-01-01 and 2025-12-31 (UTC). */
time_t pickTime(Random& rng) {
  const time_t from = 1325376000;  // 2012-01-01
  const time_t to = 1767139200;    // 2025-12-31
  return from + static_cast<time_t>(rng.below(static_cast<std::uint64_t>(to - from)));
}

[[noreturn]] void fail(const char* what, const std::string& name) {
  std::fprintf(stderr, "tree_gen: %s %s: %s\n", what, name.c_str(), std::strerror(errno));
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tree_gen DIR [--seed N] [--files N] [--dirs N]\n");
    return 2;
  }
  std::string root = argv[1];
  std::uint64_t seed = 1;
  std::size_t fileCount = 400000;
  std::size_t dirCount = 40000;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    const std::uint64_t value = std::strtoull(argv[i + 1], nullptr, 10);
    if (opt == "--seed") seed = value;
    else if (opt == "--files") fileCount = value;
    else if (opt == "--dirs") dirCount = value;
  }
  ::mkdir(root.c_str(), 0755);
  const int rootFd = ::open(root.c_str(), O_DIRECTORY | O_RDONLY);
  if (rootFd < 0) fail("cannot open", root);

  Random rng(seed);
  constexpr std::size_t kFirstLevel = 30;
  std::vector<std::string> dirPaths;  // relative to the root
  std::vector<std::vector<std::size_t>> bySubtree(kFirstLevel);
  std::size_t serial = 0;
  const auto makeDir = [&](const std::string& path, std::size_t subtree) {
    if (::mkdirat(rootFd, path.c_str(), 0755) != 0) fail("cannot make", path);
    bySubtree[subtree].push_back(dirPaths.size());
    dirPaths.push_back(path);
  };
  for (std::size_t s = 0; s < kFirstLevel && s < dirCount; ++s) makeDir(pickName(rng, serial++, true), s);
  // The rest: 40% into subtree 0, the others spread; each under a random earlier
  // directory of its subtree, biased towards recent ones so that depth grows.
  while (dirPaths.size() < dirCount) {
    const std::size_t s = rng.below(10) < 4 ? 0 : 1 + rng.below(kFirstLevel - 1);
    const std::vector<std::size_t>& candidates = bySubtree[s];
    const std::size_t window = std::min<std::size_t>(candidates.size(), 12);
    const std::size_t parent = rng.below(3) == 0 ? candidates[rng.below(candidates.size())]
                                                  : candidates[candidates.size() - 1 - rng.below(window)];
    makeDir(dirPaths[parent] + "/" + pickName(rng, serial++, true), s);
  }
  // Files: a few directly in the root, 40% in subtree 0, the rest anywhere else. Chosen
  // first, then made directory by directory so that each directory is opened once.
  struct File {
    std::string name;
    off_t size;
    time_t atime, mtime;
  };
  std::vector<std::vector<File>> filesOf(dirPaths.size() + 1);  // last: the root itself
  for (std::size_t i = 0; i < fileCount; ++i) {
    std::size_t dir = dirPaths.size();
    if (i >= 20) {
      const std::size_t s = rng.below(10) < 4 ? 0 : 1 + rng.below(kFirstLevel - 1);
      const std::vector<std::size_t>& candidates = bySubtree[s];
      dir = candidates[rng.below(candidates.size())];
    }
    File f;
    f.name = pickName(rng, serial++, false);
    f.size = pickSize(rng);
    f.atime = pickTime(rng);
    f.mtime = pickTime(rng);
    filesOf[dir].push_back(std::move(f));
  }
  for (std::size_t d = 0; d < filesOf.size(); ++d) {
    if (filesOf[d].empty()) continue;
    const int dirFd = d == dirPaths.size() ? ::dup(rootFd) : ::openat(rootFd, dirPaths[d].c_str(), O_DIRECTORY | O_RDONLY);
    if (dirFd < 0) fail("cannot open", dirPaths[d]);
    for (const File& f : filesOf[d]) {
      const int fd = ::openat(dirFd, f.name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0) fail("cannot make", f.name);
      if (::ftruncate(fd, f.size) != 0) fail("cannot size", f.name);
      const timespec times[2] = {{f.atime, 0}, {f.mtime, 0}};
      ::futimens(fd, times);
      ::close(fd);
    }
    ::close(dirFd);
  }
  ::close(rootFd);
  std::printf("tree_gen: %zu files in %zu directories under %s\n", fileCount, dirPaths.size() + 1, root.c_str());
  return 0;
}
