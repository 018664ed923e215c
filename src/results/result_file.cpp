#include "results/result_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/descriptor.h"
#include "platform/rename_no_replace.h"
#include "platform/temporary_name.h"

namespace brevolt {
namespace {

// Large blocks keep the system calls per row near zero.
constexpr std::size_t kBlockSize = std::size_t{1} << 20;

constexpr char kNul = '\0';
constexpr char kSub = '\x1A';
constexpr std::string_view kLineEnd = "\r\n";

std::string describeFailure(const char* what, const std::string& path, int errorNumber) {
  return std::string(what) + ": " + path + ": " + std::strerror(errorNumber);
}

}  // namespace

bool rowFitsOneLine(std::string_view row) {
  if (row.empty()) return true;
  if (row.back() == '\r') return false;
  // memchr is vectorised; three passes over a row in cache beat one byte loop.
  for (const char stop : {'\n', kNul, kSub}) {
    if (std::memchr(row.data(), stop, row.size()) != nullptr) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// ResultFileWriter

ResultFileWriter::ResultFileWriter() = default;

ResultFileWriter::~ResultFileWriter() { discard(); }

bool ResultFileWriter::create(const std::string& path) {
  discard();
  m_errorNumber = 0;
  m_errorText.clear();
  m_bytesWritten = 0;
  m_buffered = 0;
  m_path = path;
  m_writePath.clear();
  m_finalPath.clear();
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  struct stat entry {};
  m_nameWasFree = ::lstat(path.c_str(), &entry) != 0 && errno == ENOENT;
  bool opened = false;
  if (exists && S_ISDIR(existing.st_mode)) {
    errno = EISDIR;
  } else if (exists && !S_ISREG(existing.st_mode)) {
    // A device or a pipe is written in place (and never truncated: a regular file put
    // under the name meanwhile must not lose its content).
    m_fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    struct stat now {};
    if (m_fd >= 0 && ::fstat(m_fd, &now) == 0 && S_ISREG(now.st_mode)) {
      closeFile();
      opened = openReplacement(&now);
    } else {
      m_writePath = path;
      opened = m_fd >= 0;
    }
  } else {
    opened = openReplacement(exists ? &existing : nullptr);
  }
  if (!opened) {
    fail("cannot create the file");
    m_path.clear();  // nothing of ours to delete
    m_writePath.clear();
    return false;
  }
  if (!m_buffer) m_buffer = std::make_unique<char[]>(kBlockSize);
  return true;
}

/** Opens a new hidden file beside the (link-resolved) target; errno set on failure. */
bool ResultFileWriter::openReplacement(const struct stat* existing) {
  m_finalPath = m_path;
  if (existing != nullptr) {
    // Through a link the file it leads to is replaced, and the link stays.
    char* resolved = ::realpath(m_path.c_str(), nullptr);
    if (resolved == nullptr) return false;
    m_finalPath = resolved;
    std::free(resolved);
  }
  const std::size_t slash = m_finalPath.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : m_finalPath.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? m_finalPath : m_finalPath.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    m_writePath = folder + temporaryNameFor(name, "export");
    m_fd = ::open(m_writePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (m_fd >= 0) break;
    if (errno != EEXIST) return false;
  }
  if (m_fd < 0) return false;
  if (existing != nullptr) {
    // The replacement keeps the old file's permissions; its owner only where allowed.
    [[maybe_unused]] const int ownerKept = ::fchown(m_fd, existing->st_uid, existing->st_gid);
    ::fchmod(m_fd, existing->st_mode & 07777);
  }
  return true;
}
bool ResultFileWriter::writeRow(std::string_view row) {
  if (m_errorNumber != 0) return false;
  if (m_fd < 0) {
    errno = EBADF;
    return fail("no file is open for writing");
  }
  const std::size_t needed = row.size() + kLineEnd.size();
  if (m_buffered + needed > kBlockSize && !flushBuffer()) return false;
  if (needed > kBlockSize) {
    // A row larger than a block goes straight to the file.
    if (!writeAll(row.data(), row.size())) return false;
    row = {};
  }
  if (!row.empty()) std::memcpy(m_buffer.get() + m_buffered, row.data(), row.size());
  m_buffered += row.size();
  std::memcpy(m_buffer.get() + m_buffered, kLineEnd.data(), kLineEnd.size());
  m_buffered += kLineEnd.size();
  m_bytesWritten += needed;
  return true;
}

bool ResultFileWriter::finish(bool syncToDisk) {
  if (m_errorNumber != 0) return false;
  if (m_fd < 0) {
    errno = EBADF;
    return fail("no file is open for writing");
  }
  if (!flushBuffer()) return false;
  const bool replacing = !m_finalPath.empty();
  if ((syncToDisk || replacing) && ::fdatasync(m_fd) != 0 && errno != EINVAL) {
    return fail("cannot flush the file to disk");
  }
  const int closeError = closeDescriptor(m_fd);
  m_fd = -1;
  if (closeError != 0) {
    errno = closeError;
    return fail("cannot close the file");
  }
  if (replacing && !placeReplacement()) return false;
  m_path.clear();  // complete: no longer ours to delete
  m_writePath.clear();
  m_finalPath.clear();
  return true;
}

/** Renames the finished temporary file over the target and flushes the folder. */
bool ResultFileWriter::placeReplacement() {
  // The user agreed to replace only what stood there when the export began: a file put
  // under a name that was free then is kept, and the export fails.
  if (m_nameWasFree) {
    const int error = renameNoReplace(AT_FDCWD, m_writePath.c_str(), AT_FDCWD, m_finalPath.c_str());
    if (error != 0) {
      errno = error;
      return fail("cannot put the file in place");
    }
  } else if (::rename(m_writePath.c_str(), m_finalPath.c_str()) != 0) {
    return fail("cannot replace the file");
  }
  m_writePath.clear();  // the name is the target's now: never delete it
  const std::size_t slash = m_finalPath.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : m_finalPath.substr(0, slash + 1);
  // The content is on disk and stands under its name; a folder that cannot be flushed
  // only leaves the rename's durability to the file system's own schedule.
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    closeDescriptor(dirFd);
  }
  return true;
}

void ResultFileWriter::discard() {
  if (m_writePath.empty() && m_fd < 0) {
    m_path.clear();
    m_finalPath.clear();
    return;
  }
  struct stat opened {};
  const bool know = m_fd >= 0 && ::fstat(m_fd, &opened) == 0;
  closeFile();
  struct stat named {};
  // Only delete what this writer made: its own temporary file, still standing under its name.
  if (know && S_ISREG(opened.st_mode) && !m_finalPath.empty() && !m_writePath.empty() &&
      ::lstat(m_writePath.c_str(), &named) == 0 &&
      named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
    ::unlink(m_writePath.c_str());
  } else if (!know && !m_finalPath.empty() && !m_writePath.empty()) {
    ::unlink(m_writePath.c_str());  // a finished but unplaced temporary file: only ours bears its name
  }
  m_path.clear();
  m_writePath.clear();
  m_finalPath.clear();
}

bool ResultFileWriter::flushBuffer() {
  const std::size_t size = m_buffered;
  m_buffered = 0;
  return writeAll(m_buffer.get(), size);
}

bool ResultFileWriter::writeAll(const char* data, std::size_t size) {
  return writeFully(m_fd, data, size) || fail("cannot write the file");
}

bool ResultFileWriter::fail(const char* what) {
  if (m_errorNumber == 0) {
    m_errorNumber = errno;
    m_errorText = describeFailure(what, m_path, m_errorNumber);
  }
  return false;
}

void ResultFileWriter::closeFile() {
  if (m_fd >= 0) closeDescriptor(m_fd);
  m_fd = -1;
}

// ---------------------------------------------------------------------------------------
// ResultFileReader

ResultFileReader::ResultFileReader() = default;

ResultFileReader::~ResultFileReader() { closeFile(); }

bool ResultFileReader::open(const std::string& path) {
  closeFile();
  m_path = path;
  m_begin = m_end = m_dataEnd = 0;
  m_endOfFile = false;
  m_finished = false;
  m_errorNumber = 0;
  m_errorText.clear();
  m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (m_fd < 0) {
    m_finished = true;
    return fail("cannot open the file");
  }
  struct stat facts {};
  if (::fstat(m_fd, &facts) == 0 && S_ISDIR(facts.st_mode)) {
    errno = EISDIR;
    fail("cannot open the file");
    closeFile();
    m_finished = true;
    return false;
  }
  ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (!m_buffer) m_buffer = std::make_unique<char[]>(kBlockSize);
  return true;
}

bool ResultFileReader::nextLine(std::string& line) {
  line.clear();
  if (m_finished) return false;
  for (;;) {
    const char* begin = m_buffer.get() + m_begin;
    const char* dataEnd = m_buffer.get() + m_dataEnd;
    const char* lineFeed = static_cast<const char*>(std::memchr(begin, '\n', static_cast<std::size_t>(dataEnd - begin)));
    if (lineFeed != nullptr) {
      line.append(begin, lineFeed);
      m_begin = static_cast<std::size_t>(lineFeed - m_buffer.get()) + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    line.append(begin, dataEnd);
    m_begin = m_dataEnd;
    if (m_dataEnd < m_end || m_endOfFile || !refill()) {
      // A NUL or SUB, the end of the file, or a read error: the bytes so far are the last line.
      m_finished = true;
      closeFile();
      return !line.empty() && !failed();
    }
  }
}

bool ResultFileReader::nextImportRow(std::string& row) {
  if (!nextLine(row)) return false;
  if (!row.empty()) return true;
  m_finished = true;
  closeFile();
  return false;
}

bool ResultFileReader::refill() {
  m_begin = m_end = m_dataEnd = 0;
  if (m_fd < 0) {
    errno = EBADF;
    return fail("no file is open for reading");
  }
  for (;;) {
    const ssize_t got = ::read(m_fd, m_buffer.get(), kBlockSize);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail("cannot read the file");
    if (got == 0) {
      m_endOfFile = true;
      return false;
    }
    m_end = static_cast<std::size_t>(got);
    findDataEnd();
    return true;
  }
}

void ResultFileReader::findDataEnd() {
  const char* begin = m_buffer.get();
  const void* nul = std::memchr(begin, kNul, m_end);
  const std::size_t searchEnd = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - begin) : m_end;
  const void* sub = std::memchr(begin, kSub, searchEnd);
  m_dataEnd = sub ? static_cast<std::size_t>(static_cast<const char*>(sub) - begin) : searchEnd;
  if (m_dataEnd < m_end) m_endOfFile = true;
}

bool ResultFileReader::fail(const char* what) {
  if (m_errorNumber == 0) {
    m_errorNumber = errno;
    m_errorText = describeFailure(what, m_path, m_errorNumber);
  }
  return false;
}

void ResultFileReader::closeFile() {
  if (m_fd >= 0) closeDescriptor(m_fd);
  m_fd = -1;
}

}  // namespace brevolt
