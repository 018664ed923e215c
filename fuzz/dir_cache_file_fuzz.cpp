// Fuzzes the directory cache file. An input is either a whole cache file, loaded as found
// on disk, or a recipe of listings that are saved and loaded back. Whatever loads must
// survive a save and a second load unchanged.
//
// The fuzzing build waives the file's checksums and owner checks (see dir_cache_file.cpp),
// so a hostile body is parsed as one with forged checksums would be.

#include <dirent.h>
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "search/dir_cache.h"

namespace {

using brevolt::DirCache;
using brevolt::DirListing;

/** A private directory for the cache file, removed when the process ends. */
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    const char* base = std::getenv("TMPDIR");
    m_path = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/brevolt-fuzz-XXXXXX";
    if (::mkdtemp(m_path.data()) == nullptr) std::abort();
  }
  ~TemporaryDirectory() { std::filesystem::remove_all(m_path); }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

const std::string& cacheDirectory() {
  static const TemporaryDirectory directory;
  return directory.path();
}

void writeCacheFile(const std::uint8_t* data, std::size_t size) {
  const std::string path = cacheDirectory() + "/" + std::string(brevolt::kDirCacheFileName);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written <= 0) std::abort();
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  ::close(fd);
}

/** A name a directory read can give: not empty, no "/" or NUL, neither "." nor "..". */
bool isEntryName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

/** What a listing holds, in a form that compares whole. */
using Fields = std::tuple<std::uint64_t, std::uint64_t, std::int64_t, std::int64_t, std::uint64_t, std::int64_t,
                          std::uint32_t, std::uint32_t, std::string>;

/** Every listing of cache, sorted; checks on the way that each one holds together. */
std::vector<Fields> contents(const DirCache& cache) {
  std::vector<Fields> out;
  for (const auto& listing : cache.snapshot()) {
    std::uint32_t count = 0;
    std::uint32_t directories = 0;
    listing->forEach([&](std::string_view name, const char* cname, unsigned char type) {
      // What the walker takes on trust: a name a directory can hold, a type it knows.
      if (!isEntryName(name) || name.data() != cname || cname[name.size()] != '\0') std::abort();
      if (type != DT_DIR && type != DT_LNK && type != DT_REG) std::abort();
      ++count;
      if (type == DT_DIR) ++directories;
      return true;
    });
    if (count != listing->count || directories != listing->directories) std::abort();
    const auto found = cache.find(listing->stamp);
    if (found == nullptr || found->bytes() != listing->bytes()) std::abort();
    const brevolt::DirStamp& s = listing->stamp;
    out.emplace_back(s.device, s.inode, s.changeNs, s.modifyNs, s.mountId, listing->readNs, listing->count,
                     listing->directories, std::string(listing->bytes()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

/** Saves cache, loads the file into a fresh cache and demands the same listings. */
void roundTrip(const DirCache& cache) {
  std::string error;
  if (!brevolt::saveDirCache(cache, cacheDirectory(), error)) std::abort();
  DirCache reloaded;
  if (!brevolt::loadDirCache(reloaded, cacheDirectory())) std::abort();
  if (contents(reloaded) != contents(cache)) std::abort();
}

/** Listings as a walker would store them, their stamps and names taken from the input. */
void storeRecipe(FuzzedDataProvider& input, DirCache& cache) {
  static constexpr unsigned char kTypes[] = {DT_REG, DT_DIR, DT_LNK};
  const int listings = input.ConsumeIntegralInRange(0, 16);
  for (int i = 0; i < listings && input.remaining_bytes() > 0; ++i) {
    auto listing = std::make_shared<DirListing>();
    listing->stamp.device = input.ConsumeIntegral<std::uint64_t>();
    listing->stamp.inode = input.ConsumeIntegral<std::uint64_t>();
    listing->stamp.changeNs = input.ConsumeIntegral<std::int64_t>();
    listing->stamp.modifyNs = input.ConsumeIntegral<std::int64_t>();
    listing->stamp.mountId = input.ConsumeIntegral<std::uint64_t>();
    listing->stamp.isDirectory = true;
    listing->readNs = input.ConsumeIntegral<std::int64_t>();
    const int entries = input.ConsumeIntegralInRange(0, 32);
    for (int e = 0; e < entries; ++e) {
      const std::string name = input.ConsumeRandomLengthString(64);
      if (isEntryName(name)) listing->add(name, input.PickValueInArray(kTypes));
    }
    cache.store(std::move(listing));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  DirCache cache;
  if (data[0] % 2 == 0) {
    writeCacheFile(data + 1, size - 1);
    if (!brevolt::loadDirCache(cache, cacheDirectory())) return 0;
  } else {
    FuzzedDataProvider input(data + 1, size - 1);
    storeRecipe(input, cache);
  }
  roundTrip(cache);
  return 0;
}
