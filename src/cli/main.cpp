#include <cstdio>

int main() {
  std::fputs("brevolt-find: not built yet\n", stderr);
  return 2;
}
