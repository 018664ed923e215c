#include "window/refused_roots.h"

#include <utility>

#include "window/form_texts.h"
#include "window/result_list.h"
#include "window/system_reason.h"

namespace brevolt {

void RefusedRootsLog::add(const Text& root, int error) {
  std::lock_guard lock(m_mutex);
  m_roots.push_back({root, error});
}

std::vector<RefusedRoot> RefusedRootsLog::take() {
  std::lock_guard lock(m_mutex);
  return std::exchange(m_roots, {});
}

QString refusedRootsMessage(const std::vector<RefusedRoot>& roots) {
  if (roots.empty()) return {};
  QString message = text::kRootsRefused;
  for (std::size_t i = 0; i < roots.size() && i < kMaxNamedRoots; ++i) {
    // A root typed with a line break must not pass for two lines.
    const QString root = displayText(roots[i].given).replace(QLatin1Char('\n'), QLatin1Char(' '));
    message += QLatin1Char('\n') + root + text::kReasonSeparator + systemReason(roots[i].error);
  }
  if (roots.size() > kMaxNamedRoots) message += QStringLiteral("\n…");
  return message + text::kTrailingBlanks;
}

}  // namespace brevolt
