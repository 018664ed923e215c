#pragma once
/**
 * @file shell_actions.h
 * What the desktop does for the file actions: open a file with its default
 * application, show its properties or show it selected in the file manager
 * (org.freedesktop.FileManager1 over the session bus), and put text on the clipboard.
 *
 * Paths are byte strings as the file system gives them, and reach the desktop with
 * their bytes unchanged, also a name that is not UTF-8. Window thread only (Qt's
 * desktop services and clipboard belong to it).
 */

#include <QDBusConnection>
#include <QString>
#include <QUrl>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QMimeData;
class QObject;

namespace brevolt::shell {

/** Milliseconds a file manager may take to answer (activating one can take seconds). */
inline constexpr int kFileManagerTimeoutMs = 8000;

/**
 * The file:// URI of path (absolute): every byte outside the unreserved set and "/"
 * percent-encoded, so the text is ASCII and holds the path's bytes exactly.
 */
QString fileUri(std::string_view path);

/**
 * The same as a QUrl. QUrl turns bytes that are not UTF-8 into U+FFFD, so this is exact
 * only for UTF-8 paths; fileUri keeps every path.
 */
QUrl fileUrl(std::string_view path);

/**
 * What a dragged row carries to a file manager, a terminal or an editor: text/uri-list
 * with fileUri(path) and text/plain with the path's bytes unchanged. The caller owns
 * the result (QDrag takes it over).
 */
QMimeData* fileDragData(std::string_view path);

/** As fileDragData for several paths: one URI a line in the uri-list, one path a line in the text. */
QMimeData* fileDragData(const std::vector<std::string_view>& paths);

/** The folder that holds path: everything before its last "/" ("/" for "/a"). */
std::string containingFolder(std::string_view path);

/**
 * Opens path with the desktop's default application for it: QDesktopServices (which
 * calls xdg-open) for a UTF-8 path, xdg-open started directly with the path's bytes for
 * any other. @return false when no opener could be started; whether the application then
 * manages to open the file is beyond what the desktop tells.
 */
bool openPath(std::string_view path);

/**
 * True when xdg-open, through which files and folders are opened, is found on PATH.
 * Read at each call, so installing it takes effect at once.
 */
bool openerInstalled();

/**
 * Asks the file manager to show the properties of path (ShowItemProperties).
 * onUnanswered runs on this thread when no file manager takes the call: at once, before
 * this returns, when there is no session bus; otherwise later, from the event loop,
 * when the call fails or kFileManagerTimeoutMs passes without an answer. It never runs
 * after `context` has been destroyed. `bus` defaults to the session bus.
 */
void showProperties(std::string_view path, QObject* context, std::function<void()> onUnanswered,
                    const QDBusConnection& bus = QDBusConnection::sessionBus());

/**
 * Asks the file manager to show path selected in its folder (ShowItems); when no file
 * manager takes the call, opens the containing folder instead. onFailed runs (on this
 * thread, possibly later; never after `context` is gone) when that fails too.
 */
void revealPath(std::string_view path, QObject* context, std::function<void()> onFailed,
                const QDBusConnection& bus = QDBusConnection::sessionBus());

/**
 * Puts a path on the clipboard, replacing what was there: its exact bytes as
 * "text/plain" (so a name that is not UTF-8 pastes unchanged where raw text is taken),
 * and `displayed` as UTF-8 text, which is what the clipboard's text() gives.
 */
void copyPathToClipboard(std::string_view path, const QString& displayed);

}  // namespace brevolt::shell
