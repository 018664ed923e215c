#pragma once
/**
 * @file scripted_dialogs.h
 * Dialogs answered from a script: every box shown is recorded, and every answer comes
 * from a queue the test fills beforehand. A box that no answer was queued for fails
 * the test.
 */

#include <QString>
#include <QStringList>

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "window/dialogs.h"

namespace brevolt::testing {

class ScriptedDialogs final : public Dialogs {
 public:
  enum class Kind { Error, Information, OkCancel, YesNo, SaveFile, OpenFile, Folder, Properties };

  struct Shown {
    Kind kind;
    QString text;  ///< message, or the initial path / title of a dialog
  };

  /** Queues the answer to the next question: true for OK / Yes. */
  void answer(bool yes) { m_answers.push_back(yes ? QStringLiteral("yes") : QStringLiteral("no")); }
  /** Queues the path the next file dialog or folder browser returns ("" = cancelled). */
  void choose(const QString& path) { m_answers.push_back(QStringLiteral("path:") + path); }
  /** Queues an acknowledgement of the next error or information box. */
  void acknowledge() { m_answers.push_back(QStringLiteral("ok")); }

  const std::vector<Shown>& shown() const { return m_shown; }
  /** The texts shown so far, in order. */
  QStringList texts() const {
    QStringList out;
    for (const auto& s : m_shown) out << s.text;
    return out;
  }
  /** True when every queued answer has been used. */
  bool exhausted() const { return m_answers.empty(); }
  void clear() {
    m_shown.clear();
    m_answers.clear();
  }

  void error(const QString& text) override { takeAck(Kind::Error, text); }
  void information(const QString& text) override { takeAck(Kind::Information, text); }
  bool askOkCancel(const QString& text) override { return takeYes(Kind::OkCancel, text); }
  bool askYesNo(const QString& text) override { return takeYes(Kind::YesNo, text); }
  QString saveFile(QWidget*, const QString& initial) override { return takePath(Kind::SaveFile, initial); }
  QString openFile(QWidget*, const QString& initial) override { return takePath(Kind::OpenFile, initial); }
  QString browseForFolder(QWidget*, const QString& title) override { return takePath(Kind::Folder, title); }
  void fileProperties(QWidget*, const QString& text) override { takeAck(Kind::Properties, text); }

 private:
  QString next(Kind kind, const QString& text) {
    m_shown.push_back({kind, text});
    if (m_answers.empty()) {
      ADD_FAILURE() << "unexpected dialog: " << text.toStdString();
      return {};
    }
    QString a = m_answers.front();
    m_answers.pop_front();
    return a;
  }
  void takeAck(Kind kind, const QString& text) {
    const QString a = next(kind, text);
    if (!a.isEmpty() && a != QStringLiteral("ok")) ADD_FAILURE() << "box needed OK, script had " << a.toStdString();
  }
  bool takeYes(Kind kind, const QString& text) {
    const QString a = next(kind, text);
    if (!a.isEmpty() && a != QStringLiteral("yes") && a != QStringLiteral("no")) {
      ADD_FAILURE() << "question needed yes/no, script had " << a.toStdString();
    }
    return a == QStringLiteral("yes");
  }
  QString takePath(Kind kind, const QString& text) {
    const QString a = next(kind, text);
    if (!a.startsWith(QStringLiteral("path:"))) {
      if (!a.isEmpty()) ADD_FAILURE() << "dialog needed a path, script had " << a.toStdString();
      return {};
    }
    return a.mid(5);
  }

  std::vector<Shown> m_shown;
  std::deque<QString> m_answers;
};

}  // namespace brevolt::testing
