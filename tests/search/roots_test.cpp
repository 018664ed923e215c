#include "search/roots.h"

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace brevolt {
namespace {

using testing::TempTree;
using Texts = std::vector<Text>;

/** Sets $HOME for one test and puts the old value back after. */
class HomeIs {
 public:
  explicit HomeIs(const std::string& home) {
    if (const char* old = std::getenv("HOME")) m_old = old, m_had = true;
    setenv("HOME", home.c_str(), 1);
  }
  ~HomeIs() {
    if (m_had) {
      setenv("HOME", m_old.c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

 private:
  std::string m_old;
  bool m_had = false;
};

/** The names in a directory in the system's order, "." and ".." left out. */
Texts listingOrder(const std::string& dir) {
  Texts names;
  DIR* d = ::opendir(dir.c_str());
  while (const dirent* e = d ? ::readdir(d) : nullptr) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (d) ::closedir(d);
  return names;
}

TEST(Roots, ReadSearchRootsSplitsOnEverySemicolon) {
  const struct {
    const char* text;
    Texts roots;
  } cases[] = {
      {"/;/home;", {"/", "/home"}},
      {"/data", {"/data"}},
      {"/a;;/b", {"/a", "", "/b"}},
      {";/a", {"", "/a"}},
      {";", {""}},
      {";;", {"", ""}},
      {"", {}},
      {" /a ; /b", {" /a ", " /b"}},  // blanks stay part of the root
      {"/a;", {"/a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(readSearchRoots(c.text), c.roots) << c.text;
}

TEST(Roots, WithTrailingSeparator) {
  EXPECT_EQ(withTrailingSeparator(""), "/");
  EXPECT_EQ(withTrailingSeparator("/"), "/");
  EXPECT_EQ(withTrailingSeparator("/data"), "/data/");
  EXPECT_EQ(withTrailingSeparator("/data/"), "/data/");
  EXPECT_EQ(withTrailingSeparator(" /a "), " /a /");
}

TEST(Roots, ExpandHome) {
  const struct {
    const char* root;
    const char* home;
    const char* expanded;
  } cases[] = {
      {"~", "/home/ann", "/home/ann"},
      {"~/", "/home/ann", "/home/ann/"},
      {"~/Music", "/home/ann", "/home/ann/Music"},
      {"~/Music", "/home/ann/", "/home/ann/Music"},
      {"~", "/", "/"},
      {"~/x", "/", "/x"},
      {"~ann", "/home/ann", "~ann"},
      {"/a/~", "/home/ann", "/a/~"},
      {" ~", "/home/ann", " ~"},
      {"~", "", "~"},
  };
  for (const auto& c : cases) EXPECT_EQ(expandHome(c.root, c.home), c.expanded) << c.root << " " << c.home;
}

TEST(Roots, NormalisedRootsExpandHomeAndEndInSeparator) {
  HomeIs home("/home/ann");
  EXPECT_EQ(normalisedRoots({"~", "~/Docs", "", "/srv", "rel"}),
            (Texts{"/home/ann/", "/home/ann/Docs/", "/", "/srv/", "rel/"}));
}

TEST(Roots, WorkDirsAreFirstLevelDirectoriesInListingOrder) {
  TempTree tree;
  tree.mkdir("r/alpha/deeper");
  tree.mkdir("r/.hidden");
  tree.mkdir("r/beta");
  tree.mkdir("r/with blank ");
  tree.file("r/file.txt");
  tree.symlink("r/link-to-dir", tree.path("r/alpha"));
  tree.symlink("r/link-to-file", tree.path("r/file.txt"));
  ASSERT_EQ(::mkfifo(tree.path("r/fifo").c_str(), 0644), 0);
  tree.symlink("root-link", tree.path("r"));
  tree.file("not-a-dir");

  Texts expected;
  for (const Text& name : listingOrder(tree.path("r"))) {
    if (name == "alpha" || name == ".hidden" || name == "beta" || name == "with blank ") {
      expected.push_back(tree.path("r/") + name);
    }
  }
  ASSERT_EQ(expected.size(), 4u);
  const std::atomic<bool> noStop{false};
  EXPECT_EQ(buildWorkDirs({tree.path("r")}, noStop), expected);
  EXPECT_EQ(buildWorkDirs({tree.path("r/")}, noStop), expected);

  // A root that is a link is followed; its entries keep the link's path.
  Texts viaLink = buildWorkDirs({tree.path("root-link")}, noStop);
  ASSERT_EQ(viaLink.size(), 4u);
  EXPECT_EQ(viaLink[0], tree.path("root-link/") + expected[0].substr(tree.path("r/").size()));

  // Non-directories and missing roots give nothing; a root named twice gives twice.
  EXPECT_TRUE(buildWorkDirs({tree.path("not-a-dir"), tree.path("missing"), tree.path("r/alpha") + " "}, noStop)
                  .empty());
  EXPECT_EQ(buildWorkDirs({tree.path("r/alpha"), tree.path("r/alpha")}, noStop),
            (Texts{tree.path("r/alpha/deeper"), tree.path("r/alpha/deeper")}));
  EXPECT_TRUE(buildWorkDirs({tree.path("r") + std::string(1, '\0') + "x"}, noStop).empty());
}

TEST(Roots, WorkDirsHonourStopHomeAndMayEnter) {
  TempTree tree;
  tree.mkdir("home/one");
  tree.mkdir("home/two");
  HomeIs home(tree.path("home"));

  const std::atomic<bool> noStop{false};
  Texts gathered = buildWorkDirs({"~"}, noStop);
  std::sort(gathered.begin(), gathered.end());
  EXPECT_EQ(gathered, (Texts{tree.path("home/one"), tree.path("home/two")}));

  const auto notTwo = [](std::string_view dir) { return !dir.ends_with("/two"); };
  EXPECT_EQ(buildWorkDirs({"~/"}, noStop, notTwo), (Texts{tree.path("home/one")}));

  const std::atomic<bool> stopped{true};
  EXPECT_TRUE(buildWorkDirs({"~", tree.path("home")}, stopped).empty());
}

TEST(Roots, EmptyRootIsTheFileSystemRoot) {
  const std::atomic<bool> noStop{false};
  const Texts fromEmpty = buildWorkDirs({""}, noStop);
  EXPECT_EQ(fromEmpty, buildWorkDirs({"/"}, noStop));
  ASSERT_FALSE(fromEmpty.empty());
  for (const Text& dir : fromEmpty) {
    EXPECT_EQ(dir.rfind('/'), 0u) << dir;
  }
}

}  // namespace
}  // namespace brevolt
