// Moves N files (default 10,000) of one folder into the trash with Trasher, as the
// window does for N selected rows, and the same number of fresh files with `gio trash`,
// both into a trash made for the run on the same file system; prints both times and
// their ratio. Usage: trash_bench [--files N] [--dir DIR] [--runs R]
// DIR (default /tmp) must be on the file system that holds its own data/Trash.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/trash.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<std::string> makeFiles(const std::string& folder, int count) {
  fs::create_directories(folder);
  std::vector<std::string> paths;
  paths.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    paths.push_back(folder + "/file " + std::to_string(i) + ".txt");
    const int fd = ::open(paths.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, "data\n", 5) != 5) {
      std::perror(paths.back().c_str());
      std::exit(1);
    }
    ::close(fd);
  }
  return paths;
}

double ourTrash(const std::string& dataHome, const std::vector<std::string>& paths) {
  brevolt::Trasher trasher(brevolt::TrashOwner{dataHome + "/Trash", ::getuid()});
  const auto start = Clock::now();
  for (const std::string& path : paths) {
    if (!trasher.moveToTrash(path).trashed) {
      std::fprintf(stderr, "not trashed: %s\n", path.c_str());
      std::exit(1);
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

/** `gio trash` of every path, as few processes as the argument limit allows. */
double gioTrash(const std::string& dataHome, const std::vector<std::string>& paths) {
  ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  const auto start = Clock::now();
  constexpr std::size_t kArgumentBytes = 1 << 20;
  for (std::size_t next = 0; next < paths.size();) {
    std::vector<char*> argv{const_cast<char*>("gio"), const_cast<char*>("trash")};
    std::size_t bytes = 0;
    while (next < paths.size() && bytes < kArgumentBytes) {
      argv.push_back(const_cast<char*>(paths[next].c_str()));
      bytes += paths[next].size() + 1;
      ++next;
    }
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      ::execvp("gio", argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "gio trash failed (status %d)\n", status);
      std::exit(1);
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int files = 10000;
  int runs = 3;
  std::string dir = "/tmp";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--files") == 0) files = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  }
  char pattern[] = "brevolt-trash-bench-XXXXXX";
  const std::string base = dir + "/" + pattern;
  std::vector<char> name(base.begin(), base.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string root = name.data();
  double ours = 1e9;
  double gio = 1e9;
  for (int run = 0; run < runs; ++run) {
    // A fresh trash each run, so that neither meets the names of the last one.
    const std::string tag = std::to_string(run);
    ::sync();
    ours = std::min(ours, ourTrash(root + "/ours-data" + tag, makeFiles(root + "/ours" + tag, files)));
    ::sync();
    gio = std::min(gio, gioTrash(root + "/gio-data" + tag, makeFiles(root + "/gio" + tag, files)));
  }
  std::printf("trash of %d files of one folder, same file system, best of %d\n", files, runs);
  std::printf("  brevolt Trasher  %8.3f s\n", ours);
  std::printf("  gio trash        %8.3f s\n", gio);
  std::printf("  ratio            %8.2f (target <= 2.0)\n", ours / gio);
  fs::remove_all(root);
  return 0;
}
