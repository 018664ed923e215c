/*
 * Gathers bytes in one string and writes them out once the buffer reaches the limit, on flush or
 * in the destructor. After the first failed write, later flushes discard their bytes and every
 * call returns false.
 */
#include "cli/row_writer.h"

#include "platform/descriptor.h"

namespace brevolt {

RowWriter::RowWriter(int fd, char terminator, std::size_t bufferBytes)
    : m_fd(fd), m_terminator(terminator), m_limit(bufferBytes) {
  // Reserves extra room past the limit, so a row that carries the buffer over it seldom makes the
  // buffer grow.
  m_buffer.reserve(bufferBytes + 4096);
}

RowWriter::~RowWriter() { flush(); }

bool RowWriter::add(std::string_view row) {
  m_buffer.append(row);
  m_buffer.push_back(m_terminator);
  if (m_buffer.size() >= m_limit) return flush();
  return !m_failed;
}

bool RowWriter::addRaw(std::string_view bytes) {
  m_buffer.append(bytes);
  if (m_buffer.size() >= m_limit) return flush();
  return !m_failed;
}

bool RowWriter::flush() {
  if (!m_failed && !writeFully(m_fd, m_buffer.data(), m_buffer.size())) m_failed = true;
  m_buffer.clear();
  return !m_failed;
}

}  // namespace brevolt
