/*
 * Lays out five sunken labels side by side along a fixed-height strip, each starting where the
 * previous one ends, and gives each an object name built from its index. setPaneText() and
 * paneText() quietly ignore pane numbers outside 0..4. setPaneText() also copies the text into the
 * label's accessible name.
 */
#include "window/status_bar.h"

#include <QLabel>

namespace brevolt {
namespace {

// Cumulative right edges; the pane widths work out to 50, 150, 65, 150 and 80 px.
constexpr std::array<int, StatusBar::kPaneCount> kRightEdges = {50, 200, 265, 415, 495};

}  // namespace

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {
  int left = 0;
  for (int i = 0; i < kPaneCount; ++i) {
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("状态条1_%1").arg(i));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // For pane 2, left is 200, so the width is 265 - 200 = 65.
    label->setGeometry(left, 0, kRightEdges[i] - left, kHeight);
    label->setAccessibleDescription(label->objectName());
    left = kRightEdges[i];
    m_panes[i] = label;
  }
}

void StatusBar::setPaneText(int pane, const QString& text) {
  if (pane < 0 || pane >= kPaneCount) return;
  m_panes[pane]->setText(text);
  m_panes[pane]->setAccessibleName(text);
}

QString StatusBar::paneText(int pane) const {
  if (pane < 0 || pane >= kPaneCount) return {};
  return m_panes[pane]->text();
}

}  // namespace brevolt
