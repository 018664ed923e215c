#include "cli/row_writer.h"

#include <unistd.h>

#include <cerrno>

namespace brevolt {

RowWriter::RowWriter(int fd, char terminator, std::size_t bufferBytes)
    : m_fd(fd), m_terminator(terminator), m_limit(bufferBytes) {
  m_buffer.reserve(bufferBytes + 4096);
}

RowWriter::~RowWriter() { flush(); }

bool RowWriter::add(std::string_view row) {
  m_buffer.append(row);
  m_buffer.push_back(m_terminator);
  if (m_buffer.size() >= m_limit) return flush();
  return !m_failed;
}

bool RowWriter::flush() {
  std::size_t done = 0;
  while (!m_failed && done < m_buffer.size()) {
    const ssize_t written = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      m_failed = true;
      break;
    }
    done += static_cast<std::size_t>(written);
  }
  m_buffer.clear();
  return !m_failed;
}

}  // namespace brevolt
