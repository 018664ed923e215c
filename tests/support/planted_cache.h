#pragma once
/**
 * @file planted_cache.h
 * Cache directories and files that someone else may have planted, one case at a time.
 */

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace brevolt::testing {

/**
 * For each case, in a fresh directory of mode 0700 under store: c.plant(dir, file) makes
 * what the case names (file is dir + "/dircache"), then check(c, dir, file) runs. A case
 * this machine cannot plant (plant gives false, most often for want of root) is reported
 * as skipped. Case needs `what` (its name) and `plant`.
 */
template <typename Case, typename Check>
void forEachPlantedCache(const TempTree& store, const std::vector<Case>& cases, Check check) {
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = store.mkdir("planted" + std::to_string(index++));
    ::chmod(dir.c_str(), 0700);
    const std::string file = dir + "/dircache";
    if (!c.plant(dir, file)) {
      std::cout << "[ SKIPPED  ] " << c.what << ": cannot be planted here (needs root)\n";
      continue;
    }
    check(c, dir, file);
  }
}

/** Expects file to be the cache file a save leaves: a regular file of ours, mode 0600. */
inline void expectPrivateCacheFile(const std::string& file) {
  struct stat st {};
  ASSERT_EQ(::lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

}  // namespace brevolt::testing
