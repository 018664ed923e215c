// yardstick: the least a parallel directory walk can do, as a measure for brevolt-find.
//
//   yardstick [--threads N] [--mode shared|steal] [--suffix .txt] [--size MIN:MAX]
//             [--days YYYY-MM-DD:YYYY-MM-DD] [--count] ROOT
//
// openat relative to the parent's descriptor, one getdents64 pass per directory through a
// large buffer, d_type for the kind (fstatat only for DT_UNKNOWN and for links, to leave
// out links to directories), and a stat only when a size or day window is asked for.
// Lists every entry that is not a directory (nor a link to one) whose name ends in the
// suffix, ASCII case ignored; the size window is inclusive, the day window compares local
// calendar days of the modification time, both following links, as brevolt-find does.
//
// --mode shared: all threads share one stack of pending directories (default 2 threads).
// --mode steal: each thread has its own deque; idle threads steal the oldest entries.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct Options {
  int threads = 2;
  bool steal = false;
  std::string suffix;
  bool sizeWindow = false;
  std::int64_t minSize = 0, maxSize = 0;
  bool dayWindow = false;
  int fromDay = 0, toDay = 0;  // yyyymmdd
  bool countOnly = false;
  std::string root;
};

/** An open directory shared by the pending children that still need it. */
struct DirFd {
  explicit DirFd(int fd) : fd(fd) {}
  ~DirFd() { ::close(fd); }
  int fd;
};

struct Item {
  std::shared_ptr<DirFd> parent;  // null: path is opened as it is
  std::string path;               // full path of the directory
  std::size_t nameOffset;         // where its own name starts in path
};

std::mutex g_outputMutex;
std::atomic<std::size_t> g_count{0};

/** One thread's output, written out in large blocks. */
struct Output {
  std::string buffer;
  std::size_t count = 0;
  void flush() {
    std::lock_guard lock(g_outputMutex);
    for (std::size_t done = 0; done < buffer.size();) {
      const ssize_t n = ::write(1, buffer.data() + done, buffer.size() - done);
      if (n <= 0) std::exit(1);
      done += static_cast<std::size_t>(n);
    }
    buffer.clear();
  }
  ~Output() {
    flush();
    g_count += count;
  }
};

bool endsWithFolded(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  const char* tail = name.data() + name.size() - suffix.size();
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

int localDay(time_t t) {
  tm parts;
  localtime_r(&t, &parts);
  return (parts.tm_year + 1900) * 10000 + (parts.tm_mon + 1) * 100 + parts.tm_mday;
}

bool passesWindows(int dirFd, const char* name, const Options& o) {
  if (!o.sizeWindow && !o.dayWindow) return true;
  struct stat st;
  if (::fstatat(dirFd, name, &st, 0) != 0) return false;
  if (o.sizeWindow && (st.st_size < o.minSize || st.st_size > o.maxSize)) return false;
  if (o.dayWindow) {
    const int day = localDay(st.st_mtim.tv_sec);
    if (day < o.fromDay || day > o.toDay) return false;
  }
  return true;
}

struct KernelDirent {
  std::uint64_t ino;
  std::int64_t off;
  unsigned short reclen;
  unsigned char type;
};

/** Reads one directory: lists its files, hands each subdirectory to push. */
template <typename Push>
void walkOne(const Item& item, const Options& o, std::vector<char>& buffer, Output& out, Push&& push) {
  const int fd = ::openat(item.parent ? item.parent->fd : AT_FDCWD,
                          item.parent ? item.path.c_str() + item.nameOffset : item.path.c_str(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | (item.parent ? O_NOFOLLOW : 0));
  if (fd < 0) return;
  auto self = std::make_shared<DirFd>(fd);
  std::string prefix = item.path;
  if (prefix.back() != '/') prefix.push_back('/');
  for (;;) {
    const long bytes = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
    if (bytes <= 0) break;
    for (long offset = 0; offset < bytes;) {
      const auto* d = reinterpret_cast<const KernelDirent*>(buffer.data() + offset);
      offset += d->reclen;
      const char* name = reinterpret_cast<const char*>(d) + offsetof(KernelDirent, type) + 1;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      unsigned char type = d->type;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
      }
      if (type == DT_DIR) {
        push(Item{self, prefix + name, prefix.size()});
        continue;
      }
      const std::string_view nameView(name);
      if (!o.suffix.empty() && !endsWithFolded(nameView, o.suffix)) continue;
      if (type == DT_LNK) {
        struct stat st;
        if (::fstatat(fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode)) continue;
      }
      if (!passesWindows(fd, name, o)) continue;
      ++out.count;
      if (o.countOnly) continue;
      out.buffer.append(prefix).append(nameView).push_back('\n');
      if (out.buffer.size() > (1 << 16)) out.flush();
    }
  }
}

/** --mode shared: one stack for all threads. */
void runShared(const Options& o) {
  std::mutex mutex;
  std::vector<Item> stack{Item{nullptr, o.root, 0}};
  std::size_t active = 0;  // guarded by mutex: threads inside walkOne
  std::vector<std::thread> threads;
  for (int t = 0; t < o.threads; ++t) {
    threads.emplace_back([&] {
      std::vector<char> buffer(128 * 1024);
      Output out;
      std::vector<Item> found;
      for (;;) {
        Item item;
        {
          std::unique_lock lock(mutex);
          while (stack.empty()) {
            if (active == 0) return;
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
          }
          item = std::move(stack.back());
          stack.pop_back();
          ++active;
        }
        walkOne(item, o, buffer, out, [&](Item&& child) { found.push_back(std::move(child)); });
        item.parent.reset();
        std::lock_guard lock(mutex);
        // Reverse, so that the first subdirectory is taken first.
        for (auto it = found.rbegin(); it != found.rend(); ++it) stack.push_back(std::move(*it));
        found.clear();
        --active;
      }
    });
  }
  for (std::thread& t : threads) t.join();
}

/** --mode steal: own deques; the owner takes the newest, thieves the oldest. */
void runStealing(const Options& o) {
  struct alignas(64) Queue {
    std::mutex mutex;
    std::deque<Item> items;
  };
  std::vector<Queue> queues(static_cast<std::size_t>(o.threads));
  std::atomic<std::size_t> outstanding{1};  // items queued or being walked
  queues[0].items.push_back(Item{nullptr, o.root, 0});
  std::vector<std::thread> threads;
  for (int t = 0; t < o.threads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<char> buffer(128 * 1024);
      Output out;
      Queue& own = queues[static_cast<std::size_t>(t)];
      std::vector<Item> found;
      while (outstanding.load() != 0) {
        Item item;
        bool got = false;
        {
          std::lock_guard lock(own.mutex);
          if (!own.items.empty()) {
            item = std::move(own.items.back());
            own.items.pop_back();
            got = true;
          }
        }
        for (std::size_t k = 1; !got && k < queues.size(); ++k) {
          Queue& victim = queues[(static_cast<std::size_t>(t) + k) % queues.size()];
          std::lock_guard lock(victim.mutex);
          if (!victim.items.empty()) {
            item = std::move(victim.items.front());
            victim.items.pop_front();
            got = true;
          }
        }
        if (!got) {
          std::this_thread::yield();
          continue;
        }
        walkOne(item, o, buffer, out, [&](Item&& child) { found.push_back(std::move(child)); });
        item.parent.reset();
        outstanding += found.size();
        {
          std::lock_guard lock(own.mutex);
          for (auto it = found.rbegin(); it != found.rend(); ++it) own.items.push_back(std::move(*it));
        }
        found.clear();
        outstanding -= 1;
      }
    });
  }
  for (std::thread& t : threads) t.join();
}

int dayNumber(const char* text) {
  int y, m, d;
  if (std::sscanf(text, "%d-%d-%d", &y, &m, &d) != 3) std::exit(2);
  return y * 10000 + m * 100 + d;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto next = [&] {
      if (i + 1 >= argc) std::exit(2);
      return std::string(argv[++i]);
    };
    if (arg == "--threads") {
      o.threads = std::atoi(next().c_str());
    } else if (arg == "--mode") {
      o.steal = next() == "steal";
    } else if (arg == "--suffix") {
      o.suffix = next();
      for (char& c : o.suffix) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    } else if (arg == "--size") {
      const std::string v = next();
      o.sizeWindow = true;
      o.minSize = std::atoll(v.c_str());
      o.maxSize = std::atoll(v.c_str() + v.find(':') + 1);
    } else if (arg == "--days") {
      const std::string v = next();
      o.dayWindow = true;
      o.fromDay = dayNumber(v.c_str());
      o.toDay = dayNumber(v.c_str() + v.find(':') + 1);
    } else if (arg == "--count") {
      o.countOnly = true;
    } else {
      o.root = arg;
    }
  }
  if (o.root.empty() || o.threads < 1) {
    std::fprintf(stderr, "usage: yardstick [--threads N] [--mode shared|steal] [--suffix S] [--size A:B] "
                         "[--days D1:D2] [--count] ROOT\n");
    return 2;
  }
  // Pending directories hold their parent open; let them.
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (o.steal) {
    runStealing(o);
  } else {
    runShared(o);
  }
  if (o.countOnly) std::printf("%zu\n", g_count.load());
  return 0;
}
