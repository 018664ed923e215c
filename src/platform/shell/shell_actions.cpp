/*
 * Hands paths to the desktop: it opens them with their default application, shows an item or its
 * properties through the FileManager1 D-Bus interface, and copies text to the clipboard. Paths go
 * out as percent-encoded file URLs. The D-Bus calls do not block, and their fallback runs only
 * when the bus is not connected or the reply is an error. revealPath falls back to opening the
 * containing folder and calls onFailed only if that fails too.
 */
#include "platform/shell/shell_actions.h"

#include <QClipboard>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QStringList>

#include <utility>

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
  call << QStringList{fileUrl(path).toString(QUrl::FullyEncoded)} << QString();
  // A bus connection is shared, so copy it: the watcher needs nothing of the caller's.
  QDBusConnection connection(bus);
  // Both the watcher and the connection take context, so the reply handler never runs once context
  // is gone, and the watcher is deleted along with it.
  auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call, kFileManagerTimeoutMs), context);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                   [onUnanswered = std::move(onUnanswered)](QDBusPendingCallWatcher* finished) {
                     // deleteLater, not delete, because the watcher is still inside its finished
                     // signal.
                     finished->deleteLater();
                     if (finished->isError()) onUnanswered();
                   });
}

}  // namespace

QUrl fileUrl(std::string_view path) {
  const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
  return QUrl::fromEncoded(QByteArrayLiteral("file://") + QUrl::toPercentEncoding(bytes, QByteArrayLiteral("/")),
                           QUrl::StrictMode);
}

std::string containingFolder(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

bool openPath(std::string_view path) { return QDesktopServices::openUrl(fileUrl(path)); }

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

void copyTextToClipboard(const QString& text) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

}  // namespace brevolt::shell
