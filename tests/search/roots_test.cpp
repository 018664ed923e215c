/*
 * Checks the root-list helpers against real trees built by TempTree: splitting the configured text
 * into roots, adding separators, expanding "~", making roots absolute, listing first-level work
 * directories, resolving roots to real locations with device and inode, dropping overlapping
 * roots, and mapping spelled paths to where they really lie. HomeIs and WorkingDirectoryIs set the
 * home and working directory that the resolving code then reads. The raw POSIX calls build files,
 * links, fifos and locked directories, and they also compute the expected values in the system's
 * own terms.
 */
#include "search/roots.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/scoped_process_state.h"
#include "support/temp_tree.h"

namespace brevolt {
namespace {

using testing::HomeIs;
using testing::TempTree;
using testing::WorkingDirectoryIs;
using Texts = std::vector<Text>;

/** The names in a directory in the system's order, "." and ".." left out. */
Texts listingOrder(const std::string& dir) {
  Texts names;
  DIR* d = ::opendir(dir.c_str());
  // A failed opendir leaves d null, so the loop ends at once and the listing comes back empty.
  while (const dirent* e = d ? ::readdir(d) : nullptr) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (d) ::closedir(d);
  return names;
}

// Empty fields between or before semicolons stay as empty roots, but a single trailing semicolon
// adds none. So "/a;;/b" gives three roots with an empty middle one, ";" gives one empty root, and
// "" gives none.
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

// A separator is added only when the root does not already end in one, so the empty root becomes
// "/". Surrounding blanks are kept as written.
TEST(Roots, WithTrailingSeparator) {
  EXPECT_EQ(withTrailingSeparator(""), "/");
  EXPECT_EQ(withTrailingSeparator("/"), "/");
  EXPECT_EQ(withTrailingSeparator("/data"), "/data/");
  EXPECT_EQ(withTrailingSeparator("/data/"), "/data/");
  EXPECT_EQ(withTrailingSeparator(" /a "), " /a /");
}

// Only a leading "~" that stands alone or is followed by "/" is replaced. A home ending in "/" is
// not doubled: "~/Music" with "/home/ann/" gives "/home/ann/Music". An empty home leaves "~" as it
// is.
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
  // The empty root becomes "/", and "rel" stays relative while gaining its separator.
  EXPECT_EQ(normalisedRoots({"~", "~/Docs", "", "/srv", "rel"}),
            (Texts{"/home/ann/", "/home/ann/Docs/", "/", "/srv/", "rel/"}));
}

TEST(Roots, WorkDirsAreFirstLevelDirectoriesInListingOrder) {
  TempTree tree;
  // The tree mixes real directories, including a hidden one and one whose name ends in a blank,
  // with a file, links to a directory and to a file, and a fifo. Only the four real directories
  // should be listed.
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
  // The expected list follows the system's listing order, so the test does not assume any sorting.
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
  // A root with an embedded NUL gives nothing; it is not cut short to "r".
  EXPECT_TRUE(buildWorkDirs({tree.path("r") + std::string(1, '\0') + "x"}, noStop).empty());
}

TEST(Roots, WorkDirsHonourStopHomeAndMayEnter) {
  TempTree tree;
  tree.mkdir("home/one");
  tree.mkdir("home/two");
  HomeIs home(tree.path("home"));

  const std::atomic<bool> noStop{false};
  Texts gathered = buildWorkDirs({"~"}, noStop);
  // The listing order is not fixed, so the result is sorted before it is compared.
  std::sort(gathered.begin(), gathered.end());
  EXPECT_EQ(gathered, (Texts{tree.path("home/one"), tree.path("home/two")}));

  // The predicate gets each full directory path; "~/" still yields paths without a doubled
  // separator.
  const auto notTwo = [](std::string_view dir) { return !dir.ends_with("/two"); };
  EXPECT_EQ(buildWorkDirs({"~/"}, noStop, notTwo), (Texts{tree.path("home/one")}));

  const std::atomic<bool> stopped{true};
  // With the stop flag already set, every root gives nothing.
  EXPECT_TRUE(buildWorkDirs({"~", tree.path("home")}, stopped).empty());
}

TEST(Roots, EmptyRootIsTheFileSystemRoot) {
  const std::atomic<bool> noStop{false};
  const Texts fromEmpty = buildWorkDirs({""}, noStop);
  EXPECT_EQ(fromEmpty, buildWorkDirs({"/"}, noStop));
  ASSERT_FALSE(fromEmpty.empty());
  for (const Text& dir : fromEmpty) {
    // Each entry found under "/" is first-level, so its only separator is the leading one.
    EXPECT_EQ(dir.rfind('/'), 0u) << dir;
  }
}

// A relative root is joined to the working directory, with "." and repeated separators collapsed.
// Leading ".." steps up and stops at "/" ("../../../x" gives "/x/"), while a ".." after a name is
// left for the system. "~" uses the home argument, and "~bob" is treated as a plain relative name.
TEST(Roots, AbsoluteRootJoinsARelativeRootToTheWorkingDirectory) {
  const struct {
    const char* root;
    const char* cwd;
    const char* absolute;
  } cases[] = {
      {"sub", "/home/ann", "/home/ann/sub/"},
      {"sub/", "/", "/sub/"},
      {".", "/home/ann", "/home/ann/"},
      {"./a//b/.", "/home/ann", "/home/ann/a/b/"},
      {"..", "/home/ann", "/home/"},
      {"../../../x", "/home/ann", "/x/"},
      {"a/../b", "/home/ann", "/home/ann/a/../b/"},  // "a" may be a link: its ".." is the system's to take
      {" a ", "/w", "/w/ a /"},
      {"~", "/w", "/home/ann/"},
      {"~/Docs", "/w", "/home/ann/Docs/"},
      {"~bob", "/w", "/w/~bob/"},
      {"/abs//x", "/w", "/abs//x/"},  // absolute roots stay as written
      {"", "/w", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(absoluteRoot(c.root, "/home/ann", c.cwd), c.absolute) << c.root;
}

/** The given texts of roots. */
Texts givenOf(const std::vector<ResolvedRoot>& roots) {
  Texts given;
  for (const ResolvedRoot& root : roots) given.push_back(root.given);
  return given;
}

TEST(Roots, ResolveRootsKeepsDirectoriesAndRefusesTheRest) {
  TempTree tree;
  tree.file("r/sub/f");
  tree.file("plain");
  tree.symlink("link", tree.path("r/sub"));
  tree.symlink("dangling", tree.path("gone"));
  tree.mkdir("locked");
  ::chmod(tree.path("locked").c_str(), 0);
  // A user for whom mode 0 does not block reading gets no refusal for "locked", so that root is
  // left out of both the input and the expected list.
  const bool lockedIsReadable = ::access(tree.path("locked").c_str(), R_OK) == 0;  // as root
  const WorkingDirectoryIs cwd(tree.path("r"));
  ASSERT_TRUE(cwd.changed());
  // The temporary tree may lie behind links, so expected locations are built from its real path.
  char* real = ::realpath(tree.root().c_str(), nullptr);
  const std::string location(real);
  std::free(real);

  Texts roots{tree.path("link"), "sub", tree.path("missing"), tree.path("plain"), tree.path("dangling")};
  if (!lockedIsReadable) roots.push_back(tree.path("locked"));
  roots.push_back(tree.path("r") + std::string(1, '\0') + "x");
  roots.push_back(tree.path("r//sub/../sub"));
  const RootResolution resolution = resolveRoots(roots);

  // Only the three spellings of r/sub are accepted, in the order they were given.
  ASSERT_EQ(givenOf(resolution.roots),
            (Texts{tree.path("link"), "sub", tree.path("r//sub/../sub")}));
  struct stat sub {};
  ASSERT_EQ(::stat(tree.path("r/sub").c_str(), &sub), 0);
  for (const ResolvedRoot& root : resolution.roots) {
    // All accepted spellings reach the same directory, so each has the same real location, device
    // and inode.
    EXPECT_EQ(root.location, location + "/r/sub/") << root.given;
    EXPECT_EQ(root.device, sub.st_dev) << root.given;
    EXPECT_EQ(root.inode, sub.st_ino) << root.given;
  }
  // Rows keep the root as the user wrote it; only a relative one is made full.
  EXPECT_EQ(resolution.roots[0].path, tree.path("link/"));
  EXPECT_EQ(resolution.roots[1].path, location + "/r/sub/");
  EXPECT_EQ(resolution.roots[2].path, tree.path("r//sub/../sub/"));

  // Refusals keep input order and carry an errno. A dangling link and a NUL-embedded root both
  // give ENOENT, and a plain file gives ENOTDIR.
  std::vector<std::pair<Text, int>> refused;
  for (const RefusedRoot& root : resolution.refused) refused.emplace_back(root.given, root.error);
  std::vector<std::pair<Text, int>> expected{{tree.path("missing"), ENOENT},
                                             {tree.path("plain"), ENOTDIR},
                                             {tree.path("dangling"), ENOENT}};
  if (!lockedIsReadable) expected.emplace_back(tree.path("locked"), EACCES);
  expected.emplace_back(tree.path("r") + std::string(1, '\0') + "x", ENOENT);
  EXPECT_EQ(refused, expected);
}

TEST(Roots, WithoutOverlapsKeepsOneRootPerDirectory) {
  TempTree tree;
  tree.file("a/b/c/f");
  tree.file("a/skipped/inside/f");
  tree.file("d/f");
  tree.symlink("to-a", tree.path("a"));
  tree.symlink("to-b", tree.path("a/b"));
  tree.symlink("a/b/to-d", tree.path("d"));
  HomeIs home(tree.path("a"));
  const std::string a = tree.path("a");
  // The walk is kept out of "skipped", as out of a kernel file system.
  const auto walkEnters = [](std::string_view location) { return !location.ends_with("/skipped"); };
  // Overlap is judged by real location: a later root equal to or inside an earlier one is dropped,
  // and when a root comes before an enclosing root, the enclosing root is kept instead. A link
  // root such as "to-a" counts as "a". A root reached only through a link below another root, or
  // lying inside a directory the walk will not enter, is kept.
  const struct {
    Texts roots;
    Texts kept;
  } cases[] = {
      {{a, a}, {a}},
      {{a, a + "/", a + "//"}, {a}},
      {{a, a + "/b"}, {a}},
      {{a + "/b", a}, {a}},
      {{a + "/b/c", a + "/b", tree.path("d"), a}, {tree.path("d"), a}},
      {{"~", "~/b"}, {"~"}},
      {{tree.path("to-a"), a}, {tree.path("to-a")}},
      {{a, tree.path("to-b")}, {a}},
      {{a + "/b/../b", a + "/b"}, {a + "/b/../b"}},
      {{a, tree.path("d")}, {a, tree.path("d")}},
      {{a, a + "/b/to-d"}, {a, a + "/b/to-d"}},  // links are not followed below a root
      {{a, a + "/skipped/inside"}, {a, a + "/skipped/inside"}},
      {{a + "/skipped", a}, {a + "/skipped", a}},
      {{"/", a}, {"/"}},
  };
  for (const auto& c : cases) {
    const RootResolution resolution = resolveRoots(c.roots);
    // Every root must resolve, so a failure to resolve shows up here rather than as a wrong kept
    // list.
    ASSERT_EQ(resolution.roots.size(), c.roots.size()) << ::testing::PrintToString(c.roots);
    EXPECT_EQ(givenOf(withoutOverlaps(resolution.roots, walkEnters)), c.kept) << ::testing::PrintToString(c.roots);
  }
}

TEST(Roots, ARootBelowADirectoryTheWalkCannotReadIsKept) {
  TempTree tree;
  tree.file("a/locked/inside/f");
  ::chmod(tree.path("a/locked").c_str(), 0311);
  // A user such as the superuser can still read, which would make the expectation false, so the
  // test is skipped.
  if (::access(tree.path("a/locked").c_str(), R_OK) == 0) GTEST_SKIP() << "permissions do not bind this user";
  const RootResolution resolution = resolveRoots({tree.path("a"), tree.path("a/locked/inside")});
  // Passing an empty predicate means the walk may enter every directory, so only the unreadable
  // directory keeps both roots.
  EXPECT_EQ(givenOf(withoutOverlaps(resolution.roots, {})), (Texts{tree.path("a"), tree.path("a/locked/inside")}));
}

TEST(Roots, TheLocatorNamesWhereADirectoryLies) {
  std::vector<ResolvedRoot> roots(3);
  roots[0].path = "/home/ann/to-sys/";
  roots[0].location = "/sys/";
  roots[1].path = "/home/ann/to-sys/fs/x/";  // a root below a spelled root is found as itself
  roots[1].location = "/data/x/";
  roots[2].path = "/srv/";
  roots[2].location = "/srv/";
  // A path under a spelled root has that spelling replaced by the root's location. The deeper root
  // wins, so ".../fs/x/y" maps through roots[1] rather than roots[0].
  const RootLocator locator(roots);
  // The same scratch text is passed to every call.
  Text scratch;
  EXPECT_EQ(locator.locate("/home/ann/to-sys/fs/cgroup", scratch), "/sys/fs/cgroup");
  EXPECT_EQ(locator.locate("/home/ann/to-sys/fs/x/y", scratch), "/data/x/y");
  EXPECT_EQ(locator.locate("/srv/www", scratch), "/srv/www");
  // A path under no root comes back unchanged, as it also does from a locator built with no roots.
  EXPECT_EQ(locator.locate("/elsewhere/z", scratch), "/elsewhere/z");
  EXPECT_EQ(RootLocator().locate("//proc", scratch), "//proc");
}

}  // namespace
}  // namespace brevolt
