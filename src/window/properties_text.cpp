/*
 * Builds the text of the program's own properties box for one file. describeFile takes owner,
 * group and mode from stat, and size, times and attributes from fileFactsOf, as the rules see
 * them. The helpers above it turn each fact into a translated label plus its value. A failed read
 * gives no text, only the system's reason and its errno.
 */
#include "window/properties_text.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "platform/file_facts.h"
#include "rules/size_text.h"
#include "window/form_texts.h"

namespace brevolt {
namespace {

// The message is the one strerror_r returns, decoded in the local 8-bit encoding.
QString systemReason(int errorNumber) {
  char buffer[256];
  return QString::fromLocal8Bit(::strerror_r(errorNumber, buffer, sizeof buffer));
}

QString sizeLine(std::int64_t size) {
  QString line = QString::number(size) + text::kFactBytes.translated();
  // Below 1024 the bare byte count stands alone. From 1024 on, the readable form follows in
  // brackets: 2048 gives the number, the bytes label, then sizeText("2048"), trimmed, inside " ("
  // and ")".
  if (size >= 1024) {
    // The same units as the size fields' summary, without its trailing blank.
    const Text readable = sizeText(std::to_string(size));
    line += QStringLiteral(" (") + QString::fromStdString(readable).trimmed() + QStringLiteral(")");
  }
  return line;
}

QString timeText(DateTime value) {
  const CivilTime t = toCivilTime(value);
  // Zero-padded year-month-day hour:minute:second, so each time in the box has the same width.
  return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

QString attributeText(int attributes) {
  struct Name {
    int bit;
    text::Text label;
  };
  // The labels appear in this fixed order, so a read-only hidden file shows the read-only label, a
  // space, then the hidden one. When no listed bit is set, the single none label is shown instead.
  static constexpr Name kNames[] = {{kReadOnly, text::kFactReadOnly},
                                    {kHidden, text::kFactHidden},
                                    {kSystem, text::kFactSystem},
                                    {kDirectory, text::kFactDirectory},
                                    {kArchive, text::kFactArchive}};
  QStringList names;
  for (const Name& name : kNames) {
    if ((attributes & name.bit) != 0) names << name.label.translated();
  }
  return names.isEmpty() ? text::kFactNone.translated() : names.join(QLatin1Char(' '));
}

/** "name (id)", or the bare id when the account database does not know it. */
QString accountText(const char* name, unsigned id) {
  if (name == nullptr) return QString::number(id);
  return QString::fromLocal8Bit(name) + QStringLiteral(" (") + QString::number(id) + QLatin1Char(')');
}

QString ownerText(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // The buffer holds the entry's strings. Any error from getpwuid_r, or no entry for the uid,
  // leaves known false, and only the number is shown.
  const bool known = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr;
  return accountText(known ? found->pw_name : nullptr, uid);
}

QString groupText(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  // The same lookup as ownerText, against the group database.
  const bool known = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr;
  return accountText(known ? found->gr_name : nullptr, gid);
}

char typeLetter(mode_t mode) {
  if (S_ISDIR(mode)) return 'd';
  if (S_ISLNK(mode)) return 'l';
  if (S_ISCHR(mode)) return 'c';
  if (S_ISBLK(mode)) return 'b';
  if (S_ISFIFO(mode)) return 'p';
  if (S_ISSOCK(mode)) return 's';
  // Anything not matched above, such as a regular file, gets '-' as in ls.
  return '-';
}

/** As ls shows them ("-rw-r--r--"), then the octal bits ("0644"). */
QString permissionText(mode_t mode) {
  std::string text(1, typeLetter(mode));
  const mode_t read[] = {S_IRUSR, S_IRGRP, S_IROTH};
  const mode_t write[] = {S_IWUSR, S_IWGRP, S_IWOTH};
  const mode_t exec[] = {S_IXUSR, S_IXGRP, S_IXOTH};
  const mode_t special[] = {S_ISUID, S_ISGID, S_ISVTX};
  const char specialLetter[] = {'s', 's', 't'};
  for (int who = 0; who < 3; ++who) {
    text += (mode & read[who]) ? 'r' : '-';
    text += (mode & write[who]) ? 'w' : '-';
    const bool x = (mode & exec[who]) != 0;
    const bool s = (mode & special[who]) != 0;
    // A set-id or sticky bit takes the execute letter's place: lower case when execute is also
    // set, upper case when it is not. So 04644 gives -rwSr--r-- (4644), and 04755 gives -rwsr-xr-x
    // (4755).
    text += s ? (x ? specialLetter[who] : static_cast<char>(specialLetter[who] - 'a' + 'A')) : (x ? 'x' : '-');
  }
  // The mask of 07777 keeps the file-type bits out of the octal part.
  return QString::fromLatin1(text.c_str()) + QString::asprintf(" (%04o)", static_cast<unsigned>(mode & 07777));
}

}  // namespace

FileDescription describeFile(std::string_view path) {
  const std::string bytes(path);
  struct stat facts {};
  // stat follows a symbolic link, so owner, group and mode are those of the target.
  if (::stat(bytes.c_str(), &facts) != 0) {
    const int error = errno;
    return {QString(), systemReason(error), error};
  }
  const FileFacts ruleFacts = fileFactsOf(path);
  // fileFactsOf reports a file it cannot read as attributes -1. That is answered as ENOENT, as if
  // stat itself had failed.
  if (ruleFacts.attributes == -1) return {QString(), systemReason(ENOENT), ENOENT};  // gone between the two reads

  const QStringList lines = {
      text::kFactPath.translated() + QFile::decodeName(QByteArray::fromStdString(bytes)),
      text::kFactSize.translated() + sizeLine(ruleFacts.size),
      text::kFactCreated.translated() + timeText(ruleFacts.created),
      text::kFactModified.translated() + timeText(ruleFacts.modified),
      text::kFactAccessed.translated() + timeText(ruleFacts.accessed),
      text::kFactAttributes.translated() + attributeText(ruleFacts.attributes),
      text::kFactOwner.translated() + ownerText(facts.st_uid),
      text::kFactGroup.translated() + groupText(facts.st_gid),
      text::kFactPermissions.translated() + permissionText(facts.st_mode),
  };
  // errorNumber keeps its default of 0 on success.
  return {lines.join(QLatin1Char('\n')), QString()};
}

}  // namespace brevolt
