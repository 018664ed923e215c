// needle_bench: the content matcher against the ways it could have been built, on text in
// memory, so that only the scan is timed (no open, no read).
//
//   needle_bench [DIR] [MiB]
//
// Reads up to MiB (default 16) of the files below DIR (default /tmp/brevolt-kernel, as
// bench/contains_compare.sh unpacks it) into memory, and the same again as GB18030 text
// made with iconv from the Chinese documents there. For a word that is not in the text,
// so that every byte is looked at, it prints each engine's speed (best of 5):
//   - ContentScan, what "包含文字" runs: the text's bytes in each encoding, no decoding;
//   - glibc memmem of one spelling: a plain byte search, case-sensitive, as a yardstick;
//   - std::boyer_moore_horspool_searcher with an ASCII-folding compare;
//   - iconv decoding the GB18030 text to UTF-8: what transcoding costs before any search.
#include <iconv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/content_needle.h"

namespace {

namespace fs = std::filesystem;

std::string readTree(const fs::path& root, std::size_t limit, const std::string& only) {
  std::string text;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (error || text.size() >= limit) break;
    if (!it->is_regular_file(error)) continue;
    const std::string path = it->path().string();
    if (!only.empty() && path.find(only) == std::string::npos) continue;
    if (path.find(".gb18030.") != std::string::npos) continue;
    std::ifstream in(path, std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (text.size() > limit) text.resize(limit);
  return text;
}

/** text converted by iconv from one encoding to another (what cannot be converted is dropped). */
std::string convert(const std::string& text, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  std::string out(text.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* o = out.data();
  std::size_t outLeft = out.size();
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

/** Best of 5 runs of f, in seconds. */
double bestSeconds(const std::function<void()>& f) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

volatile bool g_sink = false;  // keeps the searches from being optimised away

void report(const char* engine, const char* corpus, std::size_t bytes, double seconds, double reference) {
  std::printf("  %-44s %-8s %7.2f GB/s  %6.2fx ContentScan's time\n", engine, corpus, bytes / seconds / 1e9,
              seconds / reference);
}

void compare(const char* corpus, const std::string& text, const std::string& word) {
  const auto needle = brevolt::ContentNeedle::compile(word);
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  brevolt::ContentScan scan;
  const double ours = bestSeconds([&] {
    scan.start(*needle);
    g_sink = scan.scan(data, text.size(), 0, true);
  });
  std::printf("%s, %.1f MiB, word \"%s\" (absent: %s)\n", corpus, text.size() / 1048576.0, word.c_str(),
              g_sink ? "no" : "yes");
  report("ContentScan (bytes in each encoding)", corpus, text.size(), ours, ours);
  report("memmem, one spelling, case-sensitive", corpus, text.size(), bestSeconds([&] {
           g_sink = memmem(text.data(), text.size(), word.data(), word.size()) != nullptr;
         }),
         ours);
  const auto fold = [](char a, char b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(a) == lower(b);
  };
  const std::boyer_moore_horspool_searcher<std::string::const_iterator, std::hash<char>, decltype(fold)> horspool(
      word.begin(), word.end(), std::hash<char>(), fold);
  report("Boyer-Moore-Horspool, ASCII folded", corpus, text.size(), bestSeconds([&] {
           g_sink = std::search(text.begin(), text.end(), horspool) != text.end();
         }),
         ours);
}

}  // namespace

int main(int argc, char* argv[]) {
  const fs::path root = argc > 1 ? argv[1] : "/tmp/brevolt-kernel";
  const std::size_t limit = (argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 16) << 20;
  const std::string code = readTree(root, limit, "");
  const std::string chinese = readTree(root, limit, "translations/zh_CN");
  if (code.empty() || chinese.empty()) {
    std::fprintf(stderr, "no text below %s (bench/contains_compare.sh unpacks the kernel tree)\n", root.c_str());
    return 1;
  }
  const std::string gb = convert(chinese, "GB18030//IGNORE", "UTF-8");
  compare("source", code, "fnord");
  compare("zh utf8", chinese, "项目预算");
  compare("zh gb", gb, "项目预算");

  const double ours = bestSeconds([&] {
    brevolt::ContentScan scan;
    const auto needle = brevolt::ContentNeedle::compile("项目预算");
    scan.start(*needle);
    g_sink = scan.scan(reinterpret_cast<const unsigned char*>(gb.data()), gb.size(), 0, true);
  });
  report("iconv GB18030 to UTF-8, decoding alone", "zh gb", gb.size(),
         bestSeconds([&] { g_sink = convert(gb, "UTF-8", "GB18030").empty(); }), ours);
  return 0;
}
