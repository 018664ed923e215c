#include <QApplication>

#include "window/main_window.h"
#include "window/qt_dialogs.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  brevolt::QtDialogs dialogs;
  brevolt::MainWindow window(dialogs);
  window.show();
  return app.exec();
}
