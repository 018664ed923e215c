// The layout on resize: the window keeps its minimum size, and the controls that sit at
// the right or bottom edge keep the form's margins at any size.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include <algorithm>
#include <climits>

#include "window/main_window.h"
#include "window/result_columns.h"

namespace brevolt {
namespace {

constexpr int kKeep = INT_MIN;  // leave this coordinate as it is

int atLeastZero(int v) { return std::max(v, 0); }

void setWidth(QWidget* w, int width) { w->resize(atLeastZero(width), w->height()); }
void setLeft(QWidget* w, int left) { w->move(left, w->y()); }

}  // namespace

void MainWindow::adjustPageRect(QWidget* control, int left, int top, int width, int height) {
  QRect r = pageRect(control);
  if (left != kKeep) r.moveLeft(left);
  if (top != kKeep) r.moveTop(top);
  if (width != kKeep) r.setWidth(atLeastZero(width));
  if (height != kKeep) r.setHeight(atLeastZero(height));
  placeOnPage(control, r);
}

void MainWindow::layoutWindow() {
  if (m_layingOut) return;
  m_layingOut = true;
  const Form& f = m_form;
  const QSize frame = frameGeometry().size() - size();
  // Steps 1-2: never smaller than the minimum outer size.
  if (frameGeometry().width() < m_minWindowWidth) setClientSize(m_minWindowWidth - frame.width(), height());
  if (frameGeometry().height() < m_minWindowHeight) setClientSize(width(), m_minWindowHeight - frame.height());
  // Steps 3-4: the tab control follows the client area.
  f.tabs->resize(atLeastZero(width() - 16), f.tabs->height());
  f.tabs->resize(f.tabs->width(), atLeastZero(height() - 38));
  const int tw = f.tabs->width();
  const int th = f.tabs->height();
  // Steps 5-13: page "搜索".
  adjustPageRect(f.resultView, kKeep, kKeep, tw - 16, kKeep);
  // The form's rule (list width - 34) for the path column, less what the extra columns take.
  m_results.setColumnWidth(pageRect(f.resultView).width() - 34 - (m_columns ? m_columns->extraWidth() : 0));
  adjustPageRect(f.rootsGroup, kKeep, kKeep, tw - 16, kKeep);
  adjustPageRect(f.searchButton, tw - 80, kKeep, kKeep, kKeep);
  const int g1 = f.rootsGroup->width();
  setWidth(f.volumesLabel, g1 - 240);
  setWidth(f.rootsEdit, g1 - 240);
  setLeft(f.browseButton, g1 - 136);
  setLeft(f.clearButton, g1 - 64);
  adjustPageRect(f.resultView, kKeep, kKeep, kKeep, th - 152);
  // Steps 14-18: page "过滤".
  for (QGroupBox* g : {f.sizeGroup, f.attributeGroup, f.timeGroup, f.pathGroup}) adjustPageRect(g, kKeep, kKeep, tw - 112, kKeep);
  const int g5 = f.pathGroup->width();
  setWidth(f.pathEdit, g5 - 24);
  setLeft(f.pathNote, g5 - 248);
  adjustPageRect(f.refilterButton, tw - 72, th - 32, kKeep, kKeep);
  adjustPageRect(f.contentEdit, kKeep, kKeep, tw - 312, kKeep);
  adjustPageRect(f.wholeBinary, tw - 176, kKeep, kKeep, kKeep);
  // Steps 19-22: page "关于".
  adjustPageRect(f.aboutText, kKeep, kKeep, tw - 46, kKeep);
  adjustPageRect(f.authorLink, tw - 96, kKeep, kKeep, kKeep);
  adjustPageRect(f.aboutText, kKeep, kKeep, kKeep, th - 96);
  adjustPageRect(f.authorLink, kKeep, th - 32, kKeep, kKeep);
  m_layingOut = false;
}

}  // namespace brevolt
