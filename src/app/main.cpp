#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <string>
#include <vector>

#include "window/main_window.h"
#include "window/qt_dialogs.h"

int main(int argc, char* argv[]) {
  // The arguments as the shell split them, kept as bytes: a folder name need not be UTF-8.
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  QApplication app(argc, argv);
  // Every text of the window is Chinese; the standard buttons of its boxes should be too.
  QTranslator qtTexts;
  if (qtTexts.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    app.installTranslator(&qtTexts);
  }
  brevolt::QtDialogs dialogs;
  brevolt::MainWindow window(dialogs);
  window.show();
  window.initWindow(arguments);
  return app.exec();
}
