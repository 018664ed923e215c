#pragma once
/**
 * @file qt_dialogs.h
 * The real dialogs: QMessageBox and QFileDialog.
 */

#include "window/dialogs.h"

namespace brevolt {

/** Dialogs shown with Qt's own boxes. Window thread only. */
class QtDialogs final : public Dialogs {
 public:
  void error(const QString& text) override;
  void information(const QString& text) override;
  bool askOkCancel(const QString& text) override;
  bool askYesNo(const QString& text) override;
  QString saveFile(QWidget* parent, const QString& initialPath) override;
  QString openFile(QWidget* parent, const QString& initialPath) override;
  QString browseForFolder(QWidget* parent, const QString& title) override;
  void fileProperties(QWidget* parent, const QString& text) override;
};

}  // namespace brevolt
