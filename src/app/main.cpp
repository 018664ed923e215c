#include <QApplication>

#include <string>
#include <vector>

#include "platform/thread_heaps.h"
#include "window/language.h"
#include "window/main_window.h"
#include "window/qt_dialogs.h"

int main(int argc, char* argv[]) {
  brevolt::giveThreadsTheirOwnHeaps();
  // The arguments as the shell split them, kept as bytes: a folder name need not be UTF-8.
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.brevolt.Brevolt"));  // Wayland app id
  // Before the window: its texts are translated as it is built.
  const brevolt::InstalledLanguage language(brevolt::chooseLanguage());
  brevolt::QtDialogs dialogs;
  brevolt::MainWindow window(dialogs);
  window.show();
  window.initWindow(arguments);
  return app.exec();
}
