#pragma once
/**
 * @file system_reason.h
 * The system's reason for a failure, as the window's boxes word it.
 */

#include <QString>

namespace brevolt {

/**
 * The reason for errorNumber (an errno value): a short phrase in the window's language for
 * the common ones (no space, permission denied, no such file, read-only file system, file
 * exists, not a directory),
 * the system's own text (strerror) for every other. Any thread.
 */
QString systemReason(int errorNumber);

}  // namespace brevolt
