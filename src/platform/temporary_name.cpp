/*
 * Builds hidden names for work in progress from a shortened final name, a purpose and a random
 * eight-digit hex suffix.
 */
#include "platform/temporary_name.h"

#include <sys/random.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace brevolt {
namespace {

constexpr std::size_t kNameKeep = 160;  // bytes of the name kept, so the result stays below NAME_MAX

std::string randomSuffix() {
  std::uint32_t value = 0;
  // If getrandom cannot fill all four bytes, the clock XOR the process id is used, so the suffix
  // still varies between calls and processes.
  if (::getrandom(&value, sizeof value, 0) != sizeof value) {
    value = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            static_cast<std::uint32_t>(::getpid());
  }
  char text[9];
  // Eight hex digits plus the NUL fill text exactly.
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

}  // namespace

std::string temporaryNameFor(std::string_view name, std::string_view purpose) {
  std::string out = ".";
  out.append(name.substr(0, kNameKeep));
  out.append(".brevolt-");
  out.append(purpose);
  out.push_back('-');
  out.append(randomSuffix());
  return out;
}

}  // namespace brevolt
