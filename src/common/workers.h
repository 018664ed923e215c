#pragma once
/**
 * @file workers.h
 * The one cap on worker threads that every run (search, re-filter, fact reads, the CLI) keeps to.
 */

#include <cstddef>

namespace brevolt {

/** The most worker threads any one run starts. */
inline constexpr std::size_t kMaxWorkers = 20;

}  // namespace brevolt
