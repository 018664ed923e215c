#pragma once
/**
 * @file long_operation.h
 * A long operation of the window (search, re-filter, export, import) as the close guard
 * and the other operations see it. Each has its own stop flag: the end of one never
 * stops another.
 */

namespace brevolt {

class LongOperation {
 public:
  virtual ~LongOperation() = default;
  /** True from the start of a run until its finish has run. Window thread. */
  virtual bool isRunning() const = 0;
  /** True once a stop or cancel was asked for the current run. Window thread. */
  virtual bool stopRequested() const = 0;
};

}  // namespace brevolt
