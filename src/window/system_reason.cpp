/*
 * Maps the errno values the window's boxes commonly report to its own short phrases, and hands
 * every other value to strerror_r.
 */
#include "window/system_reason.h"

#include <cerrno>
#include <cstring>

#include "window/form_texts.h"

namespace brevolt {

QString systemReason(int errorNumber) {
  switch (errorNumber) {
    case ENOSPC:
      return text::kReasonNoSpace;
    case EACCES:
    case EPERM:
      return text::kReasonDenied;
    case ENOENT:
      return text::kReasonMissing;
    case EROFS:
      return text::kReasonReadOnly;
    case EEXIST:
      return text::kReasonExists;
    case ENOTDIR:
      return text::kReasonNotFolder;
    default:
      break;
  }
  // The text is taken from the call's return value, not from buffer. This form of strerror_r
  // returns a pointer to the message, and that message need not be stored in buffer.
  char buffer[256];
  return QString::fromLocal8Bit(::strerror_r(errorNumber, buffer, sizeof buffer));
}

}  // namespace brevolt
