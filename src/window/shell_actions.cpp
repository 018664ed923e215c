#include "window/shell_actions.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QClipboard>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <utility>

extern char** environ;

namespace brevolt::shell {
namespace {

const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

/**
 * Calls one FileManager1 method with the URI of path and an empty startup id;
 * onUnanswered runs when the call cannot be made or comes back as an error.
 */
void callFileManager(const QString& method, std::string_view path, QObject* context,
                     std::function<void()> onUnanswered, const QDBusConnection& bus) {
  if (!bus.isConnected()) {
    onUnanswered();
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath, kFileManagerService, method);
  call << QStringList{fileUri(path)} << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kFileManagerTimeoutMs), context);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                   [onUnanswered = std::move(onUnanswered)](QDBusPendingCallWatcher* finished) {
                     finished->deleteLater();
                     if (finished->isError()) onUnanswered();
                   });
}

QByteArray bytesOf(std::string_view path) { return QByteArray(path.data(), static_cast<qsizetype>(path.size())); }

/** True when decoding for Qt and encoding back gives the same bytes (valid UTF-8). */
bool survivesDecoding(std::string_view path) {
  const QByteArray bytes = bytesOf(path);
  return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}

/**
 * Starts xdg-open with the path's own bytes, detached: a shell puts it in the
 * background and ends at once, so no child is left to reap. @return false when the
 * shell cannot start or finds no xdg-open.
 */
bool spawnOpener(const std::string& path) {
  const char* script = "command -v xdg-open >/dev/null 2>&1 || exit 127; xdg-open \"$1\" >/dev/null 2>&1 &";
  const char* argv[] = {"/bin/sh", "-c", script, "sh", path.c_str(), nullptr};
  pid_t child = 0;
  if (::posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

QString fileUri(std::string_view path) {
  return QStringLiteral("file://") + QString::fromLatin1(bytesOf(path).toPercentEncoding(QByteArrayLiteral("/")));
}

QUrl fileUrl(std::string_view path) { return QUrl(fileUri(path), QUrl::StrictMode); }

QMimeData* fileDragData(std::string_view path) { return fileDragData(std::vector<std::string_view>{path}); }

QMimeData* fileDragData(const std::vector<std::string_view>& paths) {
  QByteArray uris;
  QByteArray plain;
  for (const std::string_view path : paths) {
    // A uri-list ends every line in CR LF; the URI is ASCII whatever the name's bytes.
    uris += fileUri(path).toLatin1() + QByteArrayLiteral("\r\n");
    if (!plain.isEmpty()) plain += '\n';
    plain += bytesOf(path);
  }
  auto* data = new QMimeData;
  data->setData(QStringLiteral("text/uri-list"), uris);
  data->setData(QStringLiteral("text/plain"), plain);
  return data;
}

std::string containingFolder(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

bool openPath(std::string_view path) {
  if (survivesDecoding(path)) return QDesktopServices::openUrl(fileUrl(path));
  return spawnOpener(std::string(path));
}

bool openerInstalled() { return !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty(); }

void showProperties(std::string_view path, QObject* context, std::function<void()> onUnanswered,
                    const QDBusConnection& bus) {
  callFileManager(QStringLiteral("ShowItemProperties"), path, context, std::move(onUnanswered), bus);
}

void revealPath(std::string_view path, QObject* context, std::function<void()> onFailed,
                const QDBusConnection& bus) {
  auto openFolder = [folder = containingFolder(path), onFailed = std::move(onFailed)] {
    if (!openPath(folder)) onFailed();
  };
  callFileManager(QStringLiteral("ShowItems"), path, context, std::move(openFolder), bus);
}

void copyPathToClipboard(std::string_view path, const QString& displayed) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return;
  auto* data = new QMimeData;
  // The UTF-8 form is what text() and UTF8_STRING readers take; plain text keeps the bytes.
  data->setData(QStringLiteral("text/plain;charset=utf-8"), displayed.toUtf8());
  data->setData(QStringLiteral("text/plain"), bytesOf(path));
  clipboard->setMimeData(data);  // the clipboard owns it from here
}

}  // namespace brevolt::shell
