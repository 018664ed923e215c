#pragma once
/**
 * @file dialogs.h
 * The seam through which every message box, file dialog and folder browser passes, so
 * that tests can answer them from a script.
 */

#include <QString>

class QWidget;

namespace brevolt {

/**
 * Modal boxes and dialogs of the window. Message texts are shown exactly as given (they
 * carry their own two blanks at both ends); titles are empty. Window thread only.
 */
class Dialogs {
 public:
  virtual ~Dialogs() = default;

  /** Error box with OK. */
  virtual void error(const QString& text) = 0;
  /** Information box with OK. */
  virtual void information(const QString& text) = 0;
  /** Question with OK and Cancel; true for OK. */
  virtual bool askOkCancel(const QString& text) = 0;
  /** Question with Yes and No; true for Yes. */
  virtual bool askYesNo(const QString& text) = 0;

  /**
   * Save dialog: filter "TXT (*.txt)", default suffix "txt", asks before replacing.
   * @param initialPath the file name to start with (may be empty).
   * @return the chosen path, or an empty string when cancelled.
   */
  virtual QString saveFile(QWidget* parent, const QString& initialPath) = 0;
  /** Open dialog for an existing file; filter as saveFile. Empty when cancelled. */
  virtual QString openFile(QWidget* parent, const QString& initialPath) = 0;
  /** Folder browser with the given title; the chosen folder, or empty when cancelled. */
  virtual QString browseForFolder(QWidget* parent, const QString& title) = 0;
  /** A box showing the facts of one file (the program's own properties box). */
  virtual void fileProperties(QWidget* parent, const QString& text) = 0;
};

}  // namespace brevolt
