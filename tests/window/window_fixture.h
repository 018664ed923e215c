#pragma once
/**
 * @file window_fixture.h
 * A fresh main window per test with scripted dialogs, and ways to find its controls by
 * their form names.
 */

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "scripted_dialogs.h"
#include "window/main_window.h"

namespace brevolt::testing {

/** Bytes of a path as the window's text. */
inline QString q(const std::string& bytes) { return QString::fromStdString(bytes); }

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { window = std::make_unique<MainWindow>(dialogs); }
  void TearDown() override {
    EXPECT_TRUE(dialogs.exhausted()) << "answers left unused";
    window.reset();
  }

  /** The control with that form name; fails the test when there is none. */
  template <typename W = QWidget>
  W* control(const char* formName) {
    W* found = window->findChild<W*>(QString::fromUtf8(formName));
    EXPECT_NE(found, nullptr) << "no control " << formName;
    return found;
  }

  /** Processes events until done() holds or the time runs out; returns done(). */
  static bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
      if (timer.elapsed() > timeoutMs) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
  }

  ScriptedDialogs dialogs;
  std::unique_ptr<MainWindow> window;
};

}  // namespace brevolt::testing
