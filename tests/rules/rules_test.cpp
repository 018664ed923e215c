/*
 * Tests the single-file rule checks. These are the parsing of size and date bounds into a
 * RuleSnapshot, the attribute word, the inclusive calendar-day window, and judge, which applies
 * the rules switched on in a RuleMirror to one path. File facts come from FileProbe, including for
 * dangling links and vanished names, and the tests check which facts it reads and that it keeps
 * them. Helpers turn local calendar times into epoch seconds and DateTime values and pin TZ for a
 * test that compares the day window evaluated as instants with the same window evaluated as local
 * calendar days.
 */
#include "rules/rules.h"
#include "rules/judge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "rules/rule_settings.h"
#include "rules/typed_bounds.h"
#include "support/temp_tree.h"

namespace brevolt {
namespace {

using testing::TempTree;

/** Seconds since the epoch of a local calendar time. */
std::int64_t localEpoch(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // -1 lets mktime decide whether daylight saving applies, so a summer time of day is not shifted
  // by an hour.
  t.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&t));
}

// Midnight of the given day; tests add a fraction to land later within that day.
DateTime day(int year, int month, int d) { return toDateTime(CivilTime{year, month, d, 0, 0, 0}); }

// A snapshot with only the size bounds set; every other field keeps its default, as in dayWindow
// below.
RuleSnapshot sizeWindow(std::int64_t minSize, std::int64_t maxSize) {
  RuleSnapshot s;
  s.minSize = minSize;
  s.maxSize = maxSize;
  return s;
}

RuleSnapshot dayWindow(DateTime from, DateTime to) {
  RuleSnapshot s;
  s.dateFrom = from;
  s.dateTo = to;
  return s;
}

TEST(Rules, ReadAttrMask) {
  // The four boxes map to bits 1, 2, 4 and 32, so all ticked gives 1 + 2 + 4 + 32 = 39.
  EXPECT_EQ(readAttrMask(false, false, false, false), 0);
  EXPECT_EQ(readAttrMask(true, false, false, false), 1);
  EXPECT_EQ(readAttrMask(false, true, true, false), 6);
  EXPECT_EQ(readAttrMask(true, true, true, true), 39);
}

TEST(Rules, SizeBoundOfFieldText) {
  // Text is truncated toward zero, blank or unreadable text gives 0, leading spaces are skipped,
  // and values beyond the 64-bit range clamp to its ends.
  const struct {
    const char* text;
    std::int64_t bound;
  } cases[] = {
      {"100.9", 100},
      {"200.99", 200},
      {"12.9", 12},
      {"-0.5", 0},
      {"", 0},
      {"abc", 0},
      {"  1024", 1024},
      {"9999999999", 9999999999LL},
      {"1e30", std::numeric_limits<std::int64_t>::max()},
      {"-1e30", std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& c : cases) EXPECT_EQ(sizeBound(c.text), c.bound) << c.text;
}

TEST(Rules, TakeRuleSnapshotKeepsDaysOnly) {
  const RuleSnapshot s =
      takeRuleSnapshot("100.9", "200.99", 33, day(2024, 3, 10) + 0.75, day(2024, 3, 12) + 0.1);
  EXPECT_EQ(s.minSize, 100);
  EXPECT_EQ(s.maxSize, 200);
  EXPECT_EQ(s.attrMask, 33);
  EXPECT_EQ(s.dateFrom, day(2024, 3, 10));
  EXPECT_EQ(s.dateTo, day(2024, 3, 12));
}

TEST(Rules, TypedBoundsCompareWithTheirTolerance) {
  // Reversal and negativity are judged with a small tolerance: an excess of 0.5e-7 does not count,
  // but one of 2e-7 does.
  EXPECT_FALSE(boundsReversed(5, 5));
  EXPECT_FALSE(boundsReversed(5 + 0.5e-7, 5));
  EXPECT_TRUE(boundsReversed(5 + 2e-7, 5));
  EXPECT_FALSE(boundsReversed(4, 5));
  EXPECT_FALSE(belowZero(-0.5e-7));
  EXPECT_TRUE(belowZero(-2e-7));
  EXPECT_FALSE(belowZero(0));
}

TEST(Rules, SettingsReachTheMirrorAndTheSnapshot) {
  RuleSettings settings;
  settings.filePattern = "*.txt";
  settings.sizeRuleOn = true;
  settings.minSize = 10;
  settings.maxSize = 20;
  settings.attributeRuleOn = true;
  settings.containmentMode = true;
  settings.attributeMask = kHidden | kArchive;
  settings.timeRuleOn = true;
  settings.timeKind = TimeKind::Accessed;
  settings.dateFrom = day(2024, 3, 10) + 0.75;
  settings.dateTo = day(2024, 3, 12) + 0.1;
  settings.invert = true;
  settings.pathRuleOn = true;
  settings.pathPattern = "*/docs/*";

  RuleMirror mirror;
  // applyTo copies the switches and ticked attributes into the mirror and builds both patterns
  // from their text.
  settings.applyTo(mirror);
  EXPECT_TRUE(mirror.sizeRuleOn && mirror.attributeRuleOn && mirror.containmentMode && mirror.timeRuleOn &&
              mirror.invert && mirror.pathRuleOn);
  EXPECT_EQ(mirror.tickedAttributes, kHidden | kArchive);
  EXPECT_EQ(mirror.timeKind, TimeKind::Accessed);
  EXPECT_TRUE(mirror.filePattern()->matches("a.txt"));
  EXPECT_FALSE(mirror.filePattern()->matches("a.doc"));
  EXPECT_TRUE(mirror.pathPattern()->matches("/x/docs/a"));
  EXPECT_FALSE(mirror.pathPattern()->matches("/x/a"));

  // The snapshot keeps the bounds, drops the day fractions and also prepares instant bounds.
  const RuleSnapshot s = settings.snapshot();
  EXPECT_EQ(s.minSize, 10);
  EXPECT_EQ(s.maxSize, 20);
  EXPECT_EQ(s.attrMask, kHidden | kArchive);
  EXPECT_EQ(s.dateFrom, day(2024, 3, 10));
  EXPECT_EQ(s.dateTo, day(2024, 3, 12));
  EXPECT_TRUE(s.hasInstants);
}

TEST(Rules, HasTickedAttributes) {
  // True when every ticked bit is set in the word: nothing ticked passes, a missing hidden bit
  // fails, and the word -1, with all bits set, contains 39.
  EXPECT_TRUE(hasTickedAttributes(kReadOnly | kArchive, 0));
  EXPECT_TRUE(hasTickedAttributes(kReadOnly | kArchive, kReadOnly));
  EXPECT_TRUE(hasTickedAttributes(kReadOnly | kArchive, kReadOnly | kArchive));
  EXPECT_FALSE(hasTickedAttributes(kReadOnly | kArchive, kReadOnly | kHidden));
  EXPECT_FALSE(hasTickedAttributes(kArchive, kSystem));
  EXPECT_TRUE(hasTickedAttributes(-1, 39));
}

TEST(Rules, OutsideDateWindowIsInclusiveByCalendarDay) {
  const RuleSnapshot march10to12 = dayWindow(day(2024, 3, 10), day(2024, 3, 12));
  // Whole days count: the last moment before the first day is outside, and anything up to the end
  // of the last day is inside.
  EXPECT_TRUE(outsideDateWindow(day(2024, 3, 9) + 0.9999, march10to12));
  EXPECT_FALSE(outsideDateWindow(day(2024, 3, 10), march10to12));
  EXPECT_FALSE(outsideDateWindow(day(2024, 3, 12) + 0.9999, march10to12));
  EXPECT_TRUE(outsideDateWindow(day(2024, 3, 13), march10to12));

  const RuleSnapshot reversed = dayWindow(day(2024, 3, 12), day(2024, 3, 10));
  // A reversed window holds no time at all.
  for (int d = 9; d <= 13; ++d) EXPECT_TRUE(outsideDateWindow(day(2024, 3, d) + 0.5, reversed)) << d;

  // A one-day window at the earliest date includes that date, which is the date a vanished file
  // carries.
  const RuleSnapshot firstDay = dayWindow(kEarliestDateTime, kEarliestDateTime);
  EXPECT_FALSE(outsideDateWindow(kEarliestDateTime, firstDay));
}

TEST(Rules, NoRuleOnAcceptsWithoutTouchingTheFile) {
  RuleMirror mirror;
  // A path that does not exist is accepted, since no rule switched on needs its facts.
  EXPECT_TRUE(judge("/no/such/file/anywhere", RuleSnapshot{}, mirror));
  EXPECT_TRUE(judge("/no/such/file/anywhere", RuleSnapshot{}, mirror));
}

TEST(Rules, SizeRuleBoundsAreInclusive) {
  TempTree tree;
  RuleMirror mirror;
  mirror.sizeRuleOn = true;
  const RuleSnapshot exactly1024 = sizeWindow(1024, 1024);
  EXPECT_FALSE(judge(tree.file("1023", std::string(1023, 'x')), exactly1024, mirror));
  EXPECT_TRUE(judge(tree.file("1024", std::string(1024, 'x')), exactly1024, mirror));
  EXPECT_FALSE(judge(tree.file("1025", std::string(1025, 'x')), exactly1024, mirror));

  // 5 << 30 bytes lies above 4294967295 but within 9999999999; "1e30" clamps to the largest value
  // and lets it through.
  const std::string big = tree.sparseFile("big", 5LL << 30);
  EXPECT_TRUE(judge(big, takeRuleSnapshot("0", "9999999999", 0, 0, 0), mirror));
  EXPECT_FALSE(judge(big, takeRuleSnapshot("0", "4294967295", 0, 0, 0), mirror));
  EXPECT_TRUE(judge(big, takeRuleSnapshot("0", "1e30", 0, 0, 0), mirror));
  // A vanished file's size of -1 is below the minimum of 0.
  EXPECT_FALSE(judge(tree.path("vanished"), sizeWindow(0, 100), mirror));
}

TEST(Rules, AttributeRuleExactAndContainment) {
  TempTree tree;
  const std::string plain = tree.file("plain");
  const std::string readOnly = tree.file("readonly");
  ::chmod(readOnly.c_str(), 0444);
  const std::string dir = tree.mkdir("dir");
  const std::string gone = tree.path("gone");

  RuleMirror exact;
  exact.attributeRuleOn = true;
  RuleMirror containment;
  containment.attributeRuleOn = true;
  containment.containmentMode = true;
  RuleSnapshot s;

  // No box ticked: exact mode wants no attribute at all; on Linux files carry "archive".
  s.attrMask = 0;
  // Exact mode compares the whole word with the mask, and the plain file's word is archive, not 0.
  EXPECT_FALSE(judge(plain, s, exact));
  EXPECT_TRUE(judge(plain, s, containment));
  EXPECT_TRUE(judge(readOnly, s, containment));

  // Only read-only ticked: the read-only file also has "archive".
  s.attrMask = kReadOnly;
  containment.tickedAttributes = kReadOnly;
  EXPECT_FALSE(judge(readOnly, s, exact));
  EXPECT_TRUE(judge(readOnly, s, containment));
  EXPECT_FALSE(judge(plain, s, containment));

  s.attrMask = kReadOnly | kArchive;
  // The read-only file's word is read-only plus archive, which exact mode now matches; the plain
  // file matches archive alone.
  EXPECT_TRUE(judge(readOnly, s, exact));
  s.attrMask = kArchive;
  EXPECT_TRUE(judge(plain, s, exact));

  // A directory carries bit 16, which no box sets.
  for (int boxes = 0; boxes < 16; ++boxes) {
    s.attrMask = readAttrMask(boxes & 1, boxes & 2, boxes & 4, boxes & 8);
    EXPECT_FALSE(judge(dir, s, exact)) << s.attrMask;
  }

  // A vanished file has the word -1: it passes containment and fails exact mode.
  containment.tickedAttributes = readAttrMask(true, true, true, true);
  EXPECT_TRUE(judge(gone, s, containment));
  s.attrMask = readAttrMask(true, true, true, true);
  EXPECT_FALSE(judge(gone, s, exact));
}

// A link whose target cannot be reached is judged by the link itself, as find judges a
// link it cannot follow: its own size (the length of its text), its own times, and the
// attributes of what it is (neither file nor folder: "system"; "archive"; never read-only).
TEST(Rules, ALinkThatLeadsNowhereIsJudgedByItsOwnFacts) {
  TempTree tree;
  tree.file("plain");
  const struct {
    const char* name;
    const char* target;
  } links[] = {
      {"dangling", "nowhere"},      // the target is missing
      {".hidden-dangling", "gone"},  // the link's own name decides "hidden"
      {"loop", "loop"},              // a link to itself
      {"through-file", "plain/x"},   // a file where a folder should be
  };
  RuleMirror size;
  size.sizeRuleOn = true;
  RuleMirror exact;
  exact.attributeRuleOn = true;
  RuleMirror containment;
  containment.attributeRuleOn = true;
  containment.containmentMode = true;
  RuleMirror time;
  time.timeRuleOn = true;
  time.timeKind = TimeKind::Modified;
  const std::int64_t june15 = localEpoch(2020, 6, 15, 12, 0, 0);
  for (const auto& l : links) {
    const std::string link = tree.symlink(l.name, l.target);
    const timespec times[2] = {{june15, 0}, {june15, 0}};
    // AT_SYMLINK_NOFOLLOW sets the link's own access and modification times, since its target
    // cannot be reached.
    ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << l.name;
    // A link's own size is the length of its target text, for example 7 for "nowhere".
    const std::int64_t textLength = static_cast<std::int64_t>(std::string(l.target).size());
    const bool hidden = l.name[0] == '.';

    const FileFacts facts = FileProbe(link).facts();
    EXPECT_EQ(facts.size, textLength) << l.name;
    EXPECT_EQ(facts.attributes, kSystem | kArchive | (hidden ? kHidden : 0)) << l.name;
    EXPECT_EQ(facts.modifiedAt, june15) << l.name;

    // "--size 0:1e30 --invert" no longer lists it; a window around its length holds it.
    EXPECT_TRUE(judge(link, sizeWindow(0, INT64_MAX), size)) << l.name;
    EXPECT_TRUE(judge(link, sizeWindow(textLength, textLength), size)) << l.name;
    // Containment of every box no longer takes it; its own word matches exactly.
    RuleSnapshot s;
    s.attrMask = readAttrMask(true, true, true, true);
    containment.tickedAttributes = s.attrMask;
    // Containment of all four boxes fails, because the link's word never has read-only.
    EXPECT_FALSE(judge(link, s, containment)) << l.name;
    s.attrMask = readAttrMask(false, hidden, true, true);
    // Exact mode matches once read-only is off and hidden follows the name, with the other two
    // boxes ticked.
    EXPECT_TRUE(judge(link, s, exact)) << l.name;
    EXPECT_TRUE(judge(link, dayWindow(day(2020, 6, 15), day(2020, 6, 15)), time)) << l.name;

    // Read relative to its folder, as the walk reads it.
    const int dirFd = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirFd, 0);
    FileProbe probe(dirFd, l.name, link);
    EXPECT_EQ(probe.facts().size, textLength) << l.name;
    EXPECT_EQ(probe.facts().attributes, facts.attributes) << l.name;
    ::close(dirFd);
  }
  // A link that leads somewhere still reads its target; a vanished name the failure values.
  const std::string toPlain = tree.symlink("to-plain", "plain");
  // A link that resolves reports its empty target: size 0 and archive only, without system.
  EXPECT_EQ(FileProbe(toPlain).facts().size, 0);
  EXPECT_EQ(FileProbe(toPlain).facts().attributes, kArchive);
  EXPECT_EQ(FileProbe(tree.path("vanished")).facts().attributes, -1);
  EXPECT_EQ(FileProbe(tree.path("vanished")).facts().size, -1);
}

TEST(Rules, TimeRuleUsesLocalCalendarDays) {
  TempTree tree;
  const struct {
    const char* name;
    std::int64_t when;
    bool inMarch10;
  } files[] = {
      {"before", localEpoch(2024, 3, 9, 23, 59, 59), false},
      {"morning", localEpoch(2024, 3, 10, 0, 0, 1), true},
      {"night", localEpoch(2024, 3, 10, 23, 59, 59), true},
      {"after", localEpoch(2024, 3, 11, 0, 0, 0), false},
  };
  RuleMirror mirror;
  mirror.timeRuleOn = true;
  mirror.timeKind = TimeKind::Modified;
  // takeRuleSnapshot drops the .6, so this is a one-day window; the size bounds are unused with
  // the size rule off.
  const RuleSnapshot sameDay = takeRuleSnapshot("0", "0", 0, day(2024, 3, 10) + 0.6, day(2024, 3, 10));
  const RuleSnapshot twoDays = dayWindow(day(2024, 3, 9), day(2024, 3, 10));
  const RuleSnapshot reversed = dayWindow(day(2024, 3, 11), day(2024, 3, 9));
  for (const auto& f : files) {
    tree.file(f.name);
    tree.setTimes(f.name, f.when);
    EXPECT_EQ(judge(tree.path(f.name), sameDay, mirror), f.inMarch10) << f.name;
    // The reversed window rejects every file, whatever its time.
    EXPECT_FALSE(judge(tree.path(f.name), reversed, mirror)) << f.name;
  }
  EXPECT_TRUE(judge(tree.path("before"), twoDays, mirror));
  EXPECT_FALSE(judge(tree.path("after"), twoDays, mirror));

  // A vanished file is dated 1 January 100.
  EXPECT_FALSE(judge(tree.path("gone"), twoDays, mirror));
  EXPECT_TRUE(judge(tree.path("gone"), dayWindow(kEarliestDateTime, kEarliestDateTime), mirror));
}

TEST(Rules, TimeKindIsReadAtEachFile) {
  TempTree tree;
  const std::string file = tree.file("f");
  // utimensat takes the access time first and the modification time second, so access falls in the
  // first window and modification in the second.
  const timespec times[2] = {{localEpoch(2020, 5, 1, 12, 0, 0), 0}, {localEpoch(2021, 6, 2, 12, 0, 0), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  RuleMirror mirror;
  mirror.timeRuleOn = true;
  const RuleSnapshot may2020 = dayWindow(day(2020, 5, 1), day(2020, 5, 1));

  mirror.timeKind = TimeKind::Accessed;
  EXPECT_TRUE(judge(file, may2020, mirror));
  mirror.timeKind = TimeKind::Modified;
  EXPECT_FALSE(judge(file, may2020, mirror));
  EXPECT_TRUE(judge(file, dayWindow(day(2021, 6, 2), day(2021, 6, 2)), mirror));
  // The birth time (now, or the modification time without one) lies in neither month.
  mirror.timeKind = TimeKind::Created;
  EXPECT_FALSE(judge(file, may2020, mirror));
}

TEST(Rules, RulesCombineAndEachMustPass) {
  TempTree tree;
  const std::string file = tree.file("f", "hello");
  tree.setTimes("f", localEpoch(2022, 2, 2, 2, 2, 2));
  RuleMirror mirror;
  mirror.sizeRuleOn = true;
  mirror.attributeRuleOn = true;
  mirror.timeRuleOn = true;
  mirror.timeKind = TimeKind::Modified;
  // "hello" is 5 bytes, the word is archive and the window is its modification day, so all three
  // rules pass; each change below breaks exactly one of them.
  RuleSnapshot s = takeRuleSnapshot("5", "5", kArchive, day(2022, 2, 2), day(2022, 2, 2));
  EXPECT_TRUE(judge(file, s, mirror));
  s.maxSize = 4;
  EXPECT_FALSE(judge(file, s, mirror));
  s.maxSize = 5;
  s.attrMask = 0;
  EXPECT_FALSE(judge(file, s, mirror));
  s.attrMask = kArchive;
  s.dateTo = s.dateFrom = day(2022, 2, 3);
  EXPECT_FALSE(judge(file, s, mirror));
}

/** Sets TZ for the life of the object and puts the old one back. */
class ZoneForTest {
 public:
  // Saves TZ before overriding it; tzset after setenv makes mktime and localtime_r use the new
  // zone right away.
  explicit ZoneForTest(const char* zone) {
    const char* old = std::getenv("TZ");
    m_hadOld = old != nullptr;
    if (m_hadOld) m_old = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // Restores the saved value or removes TZ, then calls tzset again so later tests see the original
  // zone.
  ~ZoneForTest() {
    if (m_hadOld) {
      ::setenv("TZ", m_old.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  // Tells an unset TZ from an empty one, so an unset variable is unset again instead of being set
  // to empty.
  bool m_hadOld = false;
  std::string m_old;
};

// Converts epoch seconds to civil time in the current zone, the form outsideDateWindow compares,
// as the reference for the instant-based check.
DateTime localDateTimeOf(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  return toDateTime(CivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                              local.tm_sec});
}

TEST(Rules, TimeWindowAsInstantsAgreesWithLocalDaysAcrossDaylightSaving) {
  // Zones with changes at 02:00, at midnight (Santiago), back from 01:00 to a second
  // midnight (Havana), by half an hour (Lord Howe), and none.
  const char* zones[] = {"Europe/Berlin", "America/New_York", "America/Santiago", "America/Havana",
                         "Australia/Lord_Howe", "Asia/Kolkata", "UTC"};
  struct Window {
    DateTime from, to;
  };
  const Window windows[] = {
      {day(2024, 3, 31), day(2024, 3, 31)},  // Berlin springs forward
      {day(2024, 10, 27), day(2024, 11, 3)},  // Berlin and New York fall back
      {day(2024, 9, 8), day(2024, 9, 8)},    // Santiago springs forward at midnight
      {day(2024, 4, 6), day(2024, 4, 7)},    // Santiago falls back at midnight, Lord Howe by 30 min
      {day(2024, 11, 3), day(2024, 11, 3)},  // Havana's 00:00..01:00 comes twice
      {day(2024, 1, 1), day(2024, 12, 31)},
      {day(2024, 5, 2), day(2024, 5, 1)},    // reversed: empty
  };
  for (const char* zone : zones) {
    const ZoneForTest inZone(zone);
    for (const Window& w : windows) {
      RuleSnapshot s = dayWindow(w.from, w.to);
      // setDayInstants turns the day bounds into instants in the zone set above, so it must run
      // inside each ZoneForTest.
      setDayInstants(s);
      ASSERT_TRUE(s.hasInstants) << zone;
      // The scan starts shortly before and ends shortly after the windows' year, so each window is
      // crossed on both sides.
      const std::int64_t start = localEpoch(2023, 12, 20, 0, 0, 0);
      const std::int64_t end = localEpoch(2025, 1, 10, 0, 0, 0);
      // Steps of 2233 seconds do not divide an hour, so samples land at shifting times of day
      // across the whole span, and both checks must agree at each of them.
      for (std::int64_t t = start; t < end; t += 37 * 60 + 13) {
        ASSERT_EQ(outsideDateWindowAt(t, s), outsideDateWindow(localDateTimeOf(t), s)) << zone << " at " << t;
      }
    }
  }
}

TEST(Rules, OnlyTheFactsARuleNeedsAreRead) {
  TempTree tree;
  const std::string file = tree.file("f", "hello");
  tree.setTimes("f", localEpoch(2022, 2, 2, 2, 2, 2));
  FileProbe probe(file);
  const FileFacts& sizeOnly = probe.facts(FactNeed::kSize);
  EXPECT_EQ(sizeOnly.size, 5);
  EXPECT_EQ(sizeOnly.modified, kEarliestDateTime);  // no calendar work for a size rule
  EXPECT_EQ(sizeOnly.modifiedAt, kNoInstant);
  // A fact asked for later is read then, and the earlier ones stay.
  const FileFacts& more = probe.facts(FactNeed::kAttributes | FactNeed::kModified);
  EXPECT_EQ(more.size, 5);
  EXPECT_EQ(more.attributes, kArchive);
  EXPECT_EQ(more.modifiedAt, localEpoch(2022, 2, 2, 2, 2, 2));
  // A fresh probe with no need given reads every fact, including the civil modification time.
  EXPECT_EQ(FileProbe(file).facts().modified, toDateTime(CivilTime{2022, 2, 2, 2, 2, 2}));
}

TEST(Rules, ProbeReadsOnceAndRelativeToItsDirectory) {
  TempTree tree;
  tree.file("d/f", "12345");
  const int dirFd = ::open(tree.path("d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dirFd, 0);
  // The full path is for output only: a wrong one must not change what is read.
  FileProbe probe(dirFd, "f", "/elsewhere/f");
  EXPECT_EQ(probe.facts().size, 5);
  ::unlink(tree.path("d/f").c_str());
  EXPECT_EQ(probe.facts().size, 5);  // cached: later rules see the same facts
  EXPECT_EQ(probe.path(), "/elsewhere/f");
  // A new probe reads again and finds the file gone, giving the failure size -1.
  FileProbe again(dirFd, "f", "/elsewhere/f");
  EXPECT_EQ(again.facts().size, -1);
  ::close(dirFd);
}

}  // namespace
}  // namespace brevolt
