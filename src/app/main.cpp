#include <QApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/thread_heaps.h"
#include "window/language.h"
#include "window/main_window.h"
#include "window/qt_dialogs.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: brevolt [DIRECTORY]\n"
    "Open the Brevolt search window; with an existing DIRECTORY, search there.\n"
    "\n"
    "  -h, --help     show this text and exit\n"
    "      --version  show the program's name and version and exit\n"
    "\n"
    "brevolt-find runs the same search from the command line.\n";

/** Writes text to stdout; 0 when all of it was written, else 1 with the reason on stderr. */
int printText(std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (written && std::fflush(stdout) == 0) return 0;
  std::fprintf(stderr, "brevolt: cannot write the output: %s\n", std::strerror(errno));
  return 1;
}

/**
 * Answers --help and --version, given as the only argument, with their exit status; nothing
 * for any other command line. Needs no display: it runs before Qt is started.
 */
std::optional<int> answerInformationOption(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return std::nullopt;
  const std::string& only = arguments.front();
  if (only == "--help" || only == "-h") return printText(kUsage);
  if (only == "--version") return printText("brevolt " BREVOLT_VERSION "\n");
  return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
  brevolt::giveThreadsTheirOwnHeaps();
  // The arguments as the shell split them, kept as bytes: a folder name need not be UTF-8.
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (const auto status = answerInformationOption(arguments)) return *status;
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
