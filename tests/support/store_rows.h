#pragma once
/**
 * @file store_rows.h
 * The rows of a result store, or of a snapshot of one, as plain strings in their order.
 */

#include <cstdint>
#include <string>
#include <vector>

#include "results/result_store.h"

namespace brevolt::testing {

/** Every row of store, as rowText gives them, from the first to the last. */
inline std::vector<std::string> rowsOf(ResultStore& store) {
  std::vector<std::string> rows;
  for (std::int64_t i = 0; i < store.rowCount(); ++i) rows.push_back(store.rowText(i));
  return rows;
}

/** Every row of snap, in its order. */
inline std::vector<std::string> rowsOf(const RowSnapshot& snap) {
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < snap.size(); ++i) rows.emplace_back(snap.row(i));
  return rows;
}

}  // namespace brevolt::testing
