/*
 * Exercises the Trasher, which moves files into a trash folder laid out as desktops expect. The
 * item goes under files/, with a matching .trashinfo under info/ holding a "[Trash Info]" header,
 * a percent-encoded Path= and a local DeletionDate=; folders also get a directorysizes line. Items
 * on another mount go to a trash in that mount's top folder, with a relative Path=. Helpers read
 * .trashinfo files back and restore items by rename, as a file manager would, and the last test
 * has the system's gio tool list and restore the items.
 */
#include "platform/trash.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/mounted.h"
#include "support/temp_tree.h"

namespace brevolt {
namespace {

namespace fs = std::filesystem;
using testing::Mounted;
using testing::TempTree;
using testing::exists;
using testing::readBytes;

/** The fields of a .trashinfo, as a file manager reads them back. */
struct TrashInfo {
  std::string header;
  std::string path;  // decoded
  std::string date;
};

// Keeps the first line as the header. From the later lines it takes the Path= value decoded and
// the DeletionDate= value raw; a key that repeats keeps its last value.
TrashInfo readInfo(const std::string& infoPath) {
  TrashInfo info;
  std::istringstream in(readBytes(infoPath));
  std::string line;
  std::getline(in, info.header);
  while (std::getline(in, line)) {
    // rfind at position 0 tests only for the prefix; 5 and 13 are the lengths of "Path=" and
    // "DeletionDate=".
    if (line.rfind("Path=", 0) == 0) info.path = trashDecodePath(line.substr(5));
    if (line.rfind("DeletionDate=", 0) == 0) info.date = line.substr(13);
  }
  return info;
}

/** Seconds since the epoch of a local "YYYY-MM-DDThh:mm:ss"; -1 when malformed. */
std::time_t localSeconds(const std::string& date) {
  std::tm parts {};
  char rest = 0;
  // The trailing %c matches only when extra characters follow, which makes the count 7 and refuses
  // the string. The length check of 19 rules out short fields, such as a one-digit month.
  if (std::sscanf(date.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                  &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &rest) != 6 || date.size() != 19) {
    return -1;
  }
  // struct tm counts years from 1900 and months from 0. A tm_isdst of -1 lets mktime work out
  // daylight saving for the local zone.
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  parts.tm_isdst = -1;
  return std::mktime(&parts);
}

/** Puts a trashed file back as a file manager does: where its .trashinfo says. */
void restoreByRename(const TrashResult& trashed, const std::string& topdir = "") {
  const TrashInfo info = readInfo(trashed.infoPath);
  // Path= is absolute in the home trash but relative to the mount's top folder elsewhere, so
  // topdir is prefixed only in the second case.
  const std::string back = topdir.empty() ? info.path : topdir + "/" + info.path;
  ASSERT_EQ(::rename(trashed.trashedAs.c_str(), back.c_str()), 0) << back;
  ASSERT_EQ(::unlink(trashed.infoPath.c_str()), 0);
}

mode_t modeOf(const std::string& path) {
  struct stat facts {};
  // lstat reads the entry itself rather than a link's target. EXPECT is used because gtest's
  // ASSERT cannot appear in a function that returns a value.
  EXPECT_EQ(::lstat(path.c_str(), &facts), 0) << path;
  return facts.st_mode;
}

TEST(TrashPathEncoding, KeepsEveryByteAndOnlyAsciiInTheLine) {
  const struct {
    std::string path;
    std::string encoded;
  } cases[] = {
      {"/home/u/a b.txt", "/home/u/a%20b.txt"},
      {"/x/100%/#?;=&", "/x/100%25/%23%3F%3B%3D%26"},
      {"/中", "/%E4%B8%AD"},
      {std::string("/bad\xff\xfe"), "/bad%FF%FE"},
      {"rel/name-_.!~*'()", "rel/name-_.!~*'()"},
      {std::string("/nl\nx"), "/nl%0Ax"},
  };
  // Space, '%' and the characters #?;=& become %XX with upper-case hex, as does the newline and
  // every byte outside ASCII, whether valid UTF-8 or not. Letters, digits, '/' and -_.!~*'() stay
  // as they are. Decoding gives back the exact bytes.
  for (const auto& c : cases) {
    EXPECT_EQ(trashEncodePath(c.path), c.encoded);
    EXPECT_EQ(trashDecodePath(c.encoded), c.path);
  }
  EXPECT_EQ(trashDecodePath("50%"), "50%");
  // A '%' without two hex digits after it is kept as a literal character.
  EXPECT_EQ(trashDecodePath("%zz"), "%zz");
}

class TrashTest : public ::testing::Test {
 protected:
  // The owner's home trash lies inside the temporary tree and belongs to the real user.
  TrashOwner owner() const { return TrashOwner{tree.path("data/Trash"), ::getuid()}; }
  std::string homeTrash() const { return tree.path("data/Trash"); }

  TempTree tree;
};

TEST_F(TrashTest, HomeTrashTakesFilesFoldersOddNamesAndDanglingLinksAndGivesThemBack) {
  const std::string folder = tree.mkdir("home");
  const std::string badName = std::string("bad\xff\xfe name.bin");
  const std::vector<std::string> sources = {
      tree.file("home/a b.txt", "plain"),
      tree.file("home/" + badName, "odd"),
      tree.symlink("home/dangling", "nowhere/at/all"),
      tree.path("home/dir"),
  };
  tree.file("home/dir/inner.txt", std::string(10000, 'x'));
  Trasher trasher(owner());
  const std::time_t before = std::time(nullptr);
  std::vector<TrashResult> results;
  for (const std::string& source : sources) {
    results.push_back(trasher.moveToTrash(source));
    const TrashResult& r = results.back();
    // step and errorNumber say where and why a failure happened.
    ASSERT_TRUE(r.trashed) << source << " step " << static_cast<int>(r.step) << " errno " << r.errorNumber;
    EXPECT_FALSE(exists(source)) << source;
    EXPECT_TRUE(exists(r.trashedAs)) << r.trashedAs;
    // Every kind of entry, including the dangling link and the folder, lands in files/ with its
    // record in info/.
    EXPECT_EQ(fs::path(r.trashedAs).parent_path().string(), homeTrash() + "/files");
    EXPECT_EQ(fs::path(r.infoPath).parent_path().string(), homeTrash() + "/info");
    const TrashInfo info = readInfo(r.infoPath);
    EXPECT_EQ(info.header, "[Trash Info]");
    EXPECT_EQ(info.path, source);  // absolute in the home trash
    const std::time_t when = localSeconds(info.date);
    // One second of slack on each side covers the clock passing a second boundary, since the date
    // holds whole seconds only.
    EXPECT_GE(when, before - 1) << info.date;
    EXPECT_LE(when, std::time(nullptr) + 1) << info.date;
  }
  // The raw line is ASCII: the odd name's bytes are escaped, not written as they are.
  EXPECT_NE(readBytes(results[1].infoPath).find("Path=" + trashEncodePath(sources[1]) + "\n"), std::string::npos);
  // The \xff byte of the odd name appears nowhere in the raw file.
  EXPECT_EQ(readBytes(results[1].infoPath).find('\xff'), std::string::npos);
  // Both the trash folder and the data folder it was created in get mode 0700.
  EXPECT_EQ(modeOf(homeTrash()) & 0777, 0700u);
  EXPECT_EQ(modeOf(tree.path("data")) & 0777, 0700u);

  // The folder has its line in directorysizes: disk use, the .trashinfo's mtime, the name.
  struct stat infoFacts {};
  ASSERT_EQ(::stat(results[3].infoPath.c_str(), &infoFacts), 0);
  const std::string sizes = readBytes(homeTrash() + "/directorysizes");
  std::istringstream line(sizes);
  std::uint64_t size = 0;
  long long mtime = 0;
  std::string name;
  // The line holds the size in bytes, then the mtime, then the name within files/.
  line >> size >> mtime >> name;
  // The size covers at least the 10000 bytes inside the folder.
  EXPECT_GE(size, 10000u) << sizes;
  EXPECT_EQ(mtime, static_cast<long long>(infoFacts.st_mtim.tv_sec));
  EXPECT_EQ(name, "dir");
  // Only the folder has a line; the plain files and the dangling link get none.
  EXPECT_EQ(std::count(sizes.begin(), sizes.end(), '\n'), 1);

  // Renaming each item back is enough to recover the contents, the link target and the folder
  // tree.
  for (const TrashResult& r : results) restoreByRename(r);
  EXPECT_EQ(readBytes(sources[0]), "plain");
  EXPECT_EQ(readBytes(sources[1]), "odd");
  EXPECT_EQ(fs::read_symlink(sources[2]).string(), "nowhere/at/all");
  EXPECT_EQ(readBytes(folder + "/dir/inner.txt"), std::string(10000, 'x'));
}

TEST_F(TrashTest, TakenNamesGetNumbersAndAnOrphanInFilesIsNeverReplaced) {
  // A file that sits in files/ with no .trashinfo of its own.
  tree.file("data/Trash/files/orphan.txt", "not ours");
  Trasher trasher(owner());
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    const std::string source = tree.file("home/same.txt", std::to_string(i));
    const TrashResult r = trasher.moveToTrash(source);
    ASSERT_TRUE(r.trashed);
    names.push_back(fs::path(r.trashedAs).filename().string());
    EXPECT_EQ(fs::path(r.infoPath).filename().string(), names.back() + ".trashinfo");
    EXPECT_EQ(readBytes(r.trashedAs), std::to_string(i));
  }
  // The first item keeps its name, later clashes add ".2" and then ".3", and each .trashinfo
  // follows the chosen name.
  EXPECT_EQ(names, (std::vector<std::string>{"same.txt", "same.txt.2", "same.txt.3"}));

  const TrashResult r = trasher.moveToTrash(tree.file("home/orphan.txt", "mine"));
  ASSERT_TRUE(r.trashed);
  // A name taken only in files/ still counts as taken, so the orphan is passed over rather than
  // replaced, and no .trashinfo is written under its name.
  EXPECT_EQ(fs::path(r.trashedAs).filename().string(), "orphan.txt.2");
  EXPECT_EQ(readBytes(homeTrash() + "/files/orphan.txt"), "not ours");
  EXPECT_FALSE(exists(homeTrash() + "/info/orphan.txt.trashinfo"));
}

TEST_F(TrashTest, WhereNoTrashCanBeUsedTheFileStaysAndNothingIsLeftBehind) {
  // A regular file at the home trash path makes that trash unusable.
  tree.file("data/Trash", "a file where the trash folder should be");
  const std::string source = tree.file("home/keep.txt", "data");
  Trasher trasher(owner());
  for (int attempt = 0; attempt < 2; ++attempt) {  // the second answer comes from what was learnt
    const TrashResult r = trasher.moveToTrash(source);
    EXPECT_FALSE(r.trashed);
    // NoTrash reports the trash path in detail and ENOTDIR from the file in the way, and the
    // source is left untouched.
    EXPECT_EQ(r.step, TrashStep::NoTrash);
    EXPECT_EQ(r.detail, homeTrash());
    EXPECT_EQ(r.errorNumber, ENOTDIR);
  }
  EXPECT_EQ(readBytes(source), "data");

  const TrashResult missing = trasher.moveToTrash(tree.path("home/gone.txt"));
  EXPECT_FALSE(missing.trashed);
  // A missing source fails at the Find step with ENOENT.
  EXPECT_EQ(missing.step, TrashStep::Find);
  EXPECT_EQ(missing.errorNumber, ENOENT);
}

TEST_F(TrashTest, FailedRenameTakesItsTrashInfoBack) {
  // A mount point cannot be renamed away (EBUSY), whoever asks.
  const std::string point = tree.mkdir("home/point");
  // Mounting needs privilege, so the test skips when the mount fails.
  const Mounted tmpfs("brevolt-trash", point, "tmpfs", 0, "size=1m");
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << tmpfs.reason();
  Trasher trasher(owner());
  const TrashResult r = trasher.moveToTrash(point);
  EXPECT_FALSE(r.trashed);
  EXPECT_EQ(r.step, TrashStep::Move);
  EXPECT_EQ(r.errorNumber, EBUSY);
  EXPECT_TRUE(exists(point));
  // Both folders are empty afterwards, so the .trashinfo written before the rename was removed
  // again.
  EXPECT_TRUE(fs::is_empty(homeTrash() + "/info"));
  EXPECT_TRUE(fs::is_empty(homeTrash() + "/files"));
}

/** Trashes on another mount: which folder is used, what Path= says, what is refused. */
TEST_F(TrashTest, OtherMountsUseTheirTopFolderTrashWithRelativePaths) {
  const std::string top = tree.mkdir("mnt");
  // The tmpfs makes mnt a separate mount, so trashing there cannot use the home trash.
  const Mounted tmpfs("brevolt-trash", top, "tmpfs", 0, "mode=0755,size=4m");
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << tmpfs.reason();
  const std::string uid = std::to_string(::getuid());
  const std::string own = top + "/.Trash-" + uid;

  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string expectedRoot;  // empty: refused
  };
  // A shared .Trash is used, through a per-user subfolder, only when it is a real sticky
  // directory. Otherwise the per-user .Trash-uid folder is used, and when that folder is a link or
  // a file the trash is refused. The comma operator in the prepare lambdas runs create_directory
  // and then chmod in one expression.
  const Case cases[] = {
      {"no shared trash", [] {}, own},
      {"a shared .Trash that is not sticky",
       [&] { fs::create_directory(top + "/.Trash"), ::chmod((top + "/.Trash").c_str(), 0777); }, own},
      {"a sticky shared .Trash",
       [&] { fs::create_directory(top + "/.Trash"), ::chmod((top + "/.Trash").c_str(), 01777); },
       top + "/.Trash/" + uid},
      {"a link to a sticky folder as .Trash",
       [&] {
         fs::create_directory(top + "/elsewhere");
         ::chmod((top + "/elsewhere").c_str(), 01777);
         fs::create_directory_symlink("elsewhere", top + "/.Trash");
       },
       own},
      {"our trash folder is a link", [&] { fs::create_directory_symlink("elsewhere", own); }, ""},
      {"our trash folder is a file", [&] { std::fclose(std::fopen(own.c_str(), "w")); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from an empty top folder.
    for (const auto& entry : fs::directory_iterator(top)) fs::remove_all(entry.path());
    c.prepare();
    const std::string source = top + "/sub/x y.txt";
    fs::create_directories(top + "/sub");
    std::fclose(std::fopen(source.c_str(), "w"));
    Trasher trasher(owner());
    const TrashResult r = trasher.moveToTrash(source);
    if (c.expectedRoot.empty()) {
      EXPECT_FALSE(r.trashed);
      EXPECT_EQ(r.step, TrashStep::NoTrash);
      EXPECT_EQ(r.detail, own);
      EXPECT_TRUE(exists(source));
      continue;
    }
    ASSERT_TRUE(r.trashed) << "step " << static_cast<int>(r.step) << " errno " << r.errorNumber;
    EXPECT_EQ(r.trashedAs, c.expectedRoot + "/files/x y.txt");
    // The mask keeps the sticky bit, so the chosen trash folder must be exactly 0700, without the
    // sticky bit even under the sticky .Trash.
    EXPECT_EQ(modeOf(c.expectedRoot) & 07777, 0700u);
    // Path= is relative to the mount's top folder and percent-encoded.
    EXPECT_NE(readBytes(r.infoPath).find("\nPath=sub/x%20y.txt\n"), std::string::npos) << readBytes(r.infoPath);
    EXPECT_FALSE(exists(homeTrash())) << "never the home trash across devices";
    restoreByRename(r, top);
    EXPECT_TRUE(exists(source));
  }
}

TEST_F(TrashTest, BindMountIsItsOwnTopFolderSoTheRenameStaysOnIt) {
  tree.file("real/sub/x.txt", "x");
  const std::string view = tree.mkdir("view");
  // A bind mount of real onto view makes view a mount of its own, on the same device as real.
  const Mounted bind(tree.path("real"), view, nullptr, MS_BIND, nullptr);
  if (!bind.mounted()) GTEST_SKIP() << "cannot bind-mount here: " << bind.reason();
  Trasher trasher(TrashOwner{tree.path("data/Trash"), ::getuid()});
  const TrashResult r = trasher.moveToTrash(view + "/sub/x.txt");
  ASSERT_TRUE(r.trashed) << "step " << static_cast<int>(r.step) << " errno " << r.errorNumber;
  // The trash goes in view's top folder, so the rename stays inside the bind mount.
  EXPECT_EQ(r.trashedAs, view + "/.Trash-" + std::to_string(::getuid()) + "/files/x.txt");
  EXPECT_EQ(readInfo(r.infoPath).path, "sub/x.txt");
}

/** Runs a shell command with the trash in `dataHome`; its output, or nullopt when it failed. */
std::optional<std::string> runWithDataHome(const std::string& dataHome, const std::string& command) {
  // XDG_DATA_HOME makes the home trash dataHome/Trash, the folder owner() points at.
  // dbus-run-session gives gio a session bus of its own, and stderr is discarded.
  const std::string line = "XDG_DATA_HOME='" + dataHome + "' dbus-run-session -- sh -c \"" + command + "\" 2>/dev/null";
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
  // A nonzero exit from the shell, or a failing pclose, gives nullopt.
  return ::pclose(pipe) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

TEST_F(TrashTest, TheDesktopsTrashListsEachFileAndPutsItBack) {
  if (std::system("command -v gio >/dev/null && command -v dbus-run-session >/dev/null") != 0) {
    GTEST_SKIP() << "gio or dbus-run-session missing (packages libglib2.0-bin, dbus)";
  }
  const std::string dataHome = tree.mkdir("data");
  if (!runWithDataHome(dataHome, "gio list trash:///")) {
    GTEST_SKIP() << "gio has no trash:/// here (the gvfs package is missing)";
  }
  const std::string badName = std::string("odd\xe9.txt");
  const std::vector<std::string> sources = {tree.file("home/a b.txt", "a"), tree.file("home/" + badName, "b"),
                                            tree.file("home/dir/in.txt", "c")};
  Trasher trasher(owner());
  std::string uris;
  // Each item's URI is its name in files/, percent-encoded and single-quoted for the shell, and
  // the odd name is left out of the URIs.
  for (const std::string& target : {sources[0], sources[1], tree.path("home/dir")}) {
    const TrashResult r = trasher.moveToTrash(target);
    ASSERT_TRUE(r.trashed);
    // gio writes a name that is not UTF-8 back with its bytes spelt out as "\xe9";
    // that one is only listed here, and put back by rename in the tests above.
    if (target != sources[1]) uris += " 'trash:///" + trashEncodePath(fs::path(r.trashedAs).filename().string()) + "'";
  }
  const std::optional<std::string> listed = runWithDataHome(dataHome, "gio list -u trash:///");
  ASSERT_TRUE(listed);
  // gio lists each item under its files/ name, with the odd name's byte percent-encoded.
  for (const char* uri : {"trash:///a%20b.txt\n", "trash:///odd%E9.txt\n", "trash:///dir\n"}) {
    EXPECT_NE(listed->find(uri), std::string::npos) << uri << " in " << *listed;
  }
  const std::optional<std::string> origins = runWithDataHome(dataHome, "gio info -a trash::orig-path" + uris);
  ASSERT_TRUE(origins);
  // gio reads Path= back as the original absolute paths.
  EXPECT_NE(origins->find("trash::orig-path: " + sources[0] + "\n"), std::string::npos) << *origins;
  EXPECT_NE(origins->find("trash::orig-path: " + tree.path("home/dir") + "\n"), std::string::npos) << *origins;

  ASSERT_TRUE(runWithDataHome(dataHome, "gio trash --restore" + uris)) << uris;
  EXPECT_EQ(readBytes(sources[0]), "a");
  EXPECT_EQ(readBytes(sources[2]), "c");
  // The odd name was left out of the restore, so it stays in the trash.
  EXPECT_FALSE(exists(sources[1]));
}

}  // namespace
}  // namespace brevolt
