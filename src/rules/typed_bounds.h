#pragma once
/**
 * @file typed_bounds.h
 * How numbers that a user types as bounds (bytes, days) are compared: with a tolerance,
 * so that a value and its own decimal rendering never count as different.
 *
 * Pure; any thread.
 */

namespace brevolt {

/** Two typed numbers closer than this count as equal. */
inline constexpr double kTypedBoundTolerance = 1e-7;

/** True when lower lies above upper by more than the tolerance: a minimum above its maximum. */
constexpr bool boundsReversed(double lower, double upper) { return lower - upper > kTypedBoundTolerance; }

/** True when value lies below zero by more than the tolerance. */
constexpr bool belowZero(double value) { return value < -kTypedBoundTolerance; }

}  // namespace brevolt
