/*
 * Implements the Dialogs seam with Qt's own boxes. The message methods share one modal QMessageBox
 * helper and map the pressed button to a bool. The two result-file methods share one QFileDialog
 * helper that differs only in its accept mode, while the folder and properties methods call Qt
 * directly.
 */
#include "window/qt_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "window/form_texts.h"

namespace brevolt {
namespace {

QMessageBox::StandardButton showBox(QMessageBox::Icon icon, const QString& text,
                                    QMessageBox::StandardButtons buttons) {
  // No owner window: the boxes are modal to the whole application, as the program's are.
  QMessageBox box(icon, QString(), text, buttons);
  // exec returns the pressed standard button, so casting it back lets askOkCancel and askYesNo
  // compare it with Ok or Yes.
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString runFileDialog(QWidget* parent, const QString& initialPath, QFileDialog::AcceptMode mode) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(mode);
  // Saving may name a new file, while opening accepts only one that exists. A name typed without
  // an extension gets .txt through the default suffix.
  dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setNameFilter(text::kResultFileFilter);
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  dialog.setOption(QFileDialog::ReadOnly, false);
  if (!initialPath.isEmpty()) dialog.selectFile(initialPath);
  // A cancel, or an accept with nothing selected, gives the empty string.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

}  // namespace

void QtDialogs::error(const QString& text) { showBox(QMessageBox::Critical, text, QMessageBox::Ok); }

void QtDialogs::information(const QString& text) { showBox(QMessageBox::Information, text, QMessageBox::Ok); }

bool QtDialogs::askOkCancel(const QString& text) {
  return showBox(QMessageBox::Question, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

bool QtDialogs::askYesNo(const QString& text) {
  return showBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

QString QtDialogs::saveFile(QWidget* parent, const QString& initialPath) {
  return runFileDialog(parent, initialPath, QFileDialog::AcceptSave);
}

QString QtDialogs::openFile(QWidget* parent, const QString& initialPath) {
  return runFileDialog(parent, initialPath, QFileDialog::AcceptOpen);
}

QString QtDialogs::browseForFolder(QWidget* parent, const QString& title) {
  return QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
}

void QtDialogs::fileProperties(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Information, QString(), text, QMessageBox::Ok, parent);
  // The text can be selected with the mouse so a path or value can be copied. Unlike showBox, this
  // box is owned by the given parent.
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  box.exec();
}

}  // namespace brevolt
