/*
 * Maps shell calls onto Qt. Tray icons live in one map keyed by window and id: NIM_ADD creates an
 * icon whose clicks are posted to the window as its callback message, and later calls find the
 * entry by the same key. Warnings go to an installed handler or else to the icon's own balloon.
 * The remaining functions open files and URLs through the desktop, and find programs and start
 * them detached.
 */
#include "platform/desktop/Shell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "platform/desktop/Window.h"

namespace platform {
namespace {

constexpr LPARAM WM_LBUTTONDBLCLK = 0x0203;
constexpr LPARAM WM_MBUTTONUP = 0x0208;

struct NotifyIcon {
  // Becomes null by itself when the application object deletes the icon, while the map entry
  // stays; code that looks up an entry must therefore check this too.
  QPointer<QSystemTrayIcon> icon;
  UINT callbackMessage = 0;
  // Clicks are dropped until a callback number has been given with NIF_MESSAGE.
  bool hasCallback = false;
};

// Icons live on the user-interface thread, as every caller does. The Qt objects are children of
// the application object, so none outlives it.
std::map<std::pair<HWND, UINT>, NotifyIcon>& Icons() {
  static std::map<std::pair<HWND, UINT>, NotifyIcon> icons;
  return icons;
}

// Falls back from the window's icon to the application's, then to a standard symbol of the style.
// Without an application the result can be null.
QIcon IconFor(const NOTIFYICONDATA& data) {
  QIcon icon;
  if (QWidget* w = WidgetFromHandle(data.hWnd)) icon = w->windowIcon();
  if (icon.isNull()) icon = QApplication::windowIcon();
  if (icon.isNull() && qApp) icon = QApplication::style()->standardIcon(QStyle::SP_MediaVolume);
  return icon;
}

// Returns 0 for a reason that has no mouse message; the click handler in Add then posts nothing.
LPARAM MouseMessage(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger: return WM_LBUTTONUP;
    case QSystemTrayIcon::Context: return WM_RBUTTONUP;
    case QSystemTrayIcon::DoubleClick: return WM_LBUTTONDBLCLK;
    case QSystemTrayIcon::MiddleClick: return WM_MBUTTONUP;
    default: return 0;
  }
}

// Changes only what the flags name, so a NIM_MODIFY with just NIF_TIP keeps the icon and the
// callback. The entry's icon must not be null.
void Apply(NotifyIcon& entry, const NOTIFYICONDATA& data) {
  if (data.uFlags & NIF_MESSAGE) {
    entry.callbackMessage = data.uCallbackMessage;
    entry.hasCallback = true;
  }
  if (data.uFlags & NIF_ICON) entry.icon->setIcon(IconFor(data));
  if (data.uFlags & NIF_TIP) entry.icon->setToolTip(QString::fromStdString(NotifyIconTip(data)));
}

BOOL Add(const NOTIFYICONDATA& data) {
  auto key = std::make_pair(data.hWnd, data.uID);
  auto& icons = Icons();
  // A live icon under the same key makes the call fail; an entry whose Qt object is gone is
  // removed and built anew.
  if (auto it = icons.find(key); it != icons.end()) {
    if (it->second.icon) return 0;
    icons.erase(it);
  }
  if (!qApp) return 0;
  NotifyIcon entry;
  entry.icon = new QSystemTrayIcon(qApp);
  entry.icon->setObjectName(QStringLiteral("NotifyIcon"));
  // The lambda holds the key instead of a reference to the entry, because the local entry is moved
  // into the map below and may be erased later. Looking it up at each click also picks up a
  // changed callback number.
  QObject::connect(entry.icon, &QSystemTrayIcon::activated, entry.icon,
                   [key](QSystemTrayIcon::ActivationReason reason) {
                     auto it = Icons().find(key);
                     LPARAM mouse = MouseMessage(reason);
                     if (it == Icons().end() || !it->second.hasCallback || mouse == 0) return;
                     // Posted, as the desktop does: the window handles it from its own loop.
                     PostMessage(key.first, it->second.callbackMessage, key.second, mouse);
                   });
  Apply(entry, data);
  // Without NIF_ICON no picture has been set yet, and a tray icon needs one to be visible.
  if (entry.icon->icon().isNull()) entry.icon->setIcon(IconFor(data));
  entry.icon->show();
  icons.emplace(key, std::move(entry));
  return 1;
}

}  // namespace

void SetNotifyIconTip(NOTIFYICONDATA& data, const std::string& text) {
  // One byte is kept for the terminator. When the text is cut, text[n] is the first byte left out:
  // if it is the second byte of a two-byte "é", n steps back by one and the whole character is
  // dropped.
  size_t n = std::min(text.size(), sizeof(data.szTip) - 1);
  // Do not split a UTF-8 sequence: back up over continuation bytes.
  if (n < text.size())
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memset(data.szTip, ' ', sizeof(data.szTip));
  std::memcpy(data.szTip, text.data(), n);
  data.szTip[n] = '\0';
}

std::string NotifyIconTip(const NOTIFYICONDATA& data) {
  // A field filled to its last byte has no terminator; then the whole field is the text.
  const char* end = static_cast<const char*>(std::memchr(data.szTip, '\0', sizeof(data.szTip)));
  return std::string(data.szTip, end ? end : data.szTip + sizeof(data.szTip));
}

BOOL Shell_NotifyIconA(DWORD message, const NOTIFYICONDATA& data) {
  auto key = std::make_pair(data.hWnd, data.uID);
  auto& icons = Icons();
  switch (message) {
    case NIM_ADD:
      return Add(data);
    case NIM_MODIFY: {
      auto it = icons.find(key);
      if (it == icons.end() || !it->second.icon) return 0;
      Apply(it->second, data);
      return 1;
    }
    case NIM_DELETE: {
      auto it = icons.find(key);
      if (it == icons.end()) return 0;
      // Copied out first, since erasing destroys the entry. With the entry gone, clicks that still
      // arrive find no key and post nothing.
      QPointer<QSystemTrayIcon> icon = it->second.icon;
      icons.erase(it);
      if (!icon) return 0;
      icon->hide();
      // Later, in case the deletion comes from inside one of the icon's own signals.
      icon->deleteLater();
      return 1;
    }
    default:
      return 0;
  }
}

QSystemTrayIcon* NotifyIconObject(HWND hwnd, UINT id) {
  auto it = Icons().find({hwnd, id});
  // Null both for an unknown key and for an entry whose Qt object is gone.
  return it == Icons().end() ? nullptr : it->second.icon.data();
}

namespace {
NotifyIconMessageHandler& MessageHandler() {
  static NotifyIconMessageHandler handler;
  return handler;
}
}  // namespace

NotifyIconMessageHandler SetNotifyIconMessageHandler(NotifyIconMessageHandler handler) {
  NotifyIconMessageHandler previous = std::move(MessageHandler());
  MessageHandler() = std::move(handler);
  return previous;
}

void ShowNotifyIconMessage(HWND hwnd, UINT id, const std::string& title, const std::string& text) {
  // The handler is copied, so it may install another one while it runs. With neither a handler nor
  // an icon the message is dropped.
  if (const NotifyIconMessageHandler handler = MessageHandler()) return handler(title, text);
  if (QSystemTrayIcon* icon = NotifyIconObject(hwnd, id))
    icon->showMessage(QString::fromStdString(title), QString::fromStdString(text), QSystemTrayIcon::Warning);
}

bool NotifyAreaAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

uintptr_t ShellExecuteA(HWND, const char* verb, const char* file, const char*, const char* directory,
                        int) {
  // A null or empty verb means "open"; other verbs are reported as having no association.
  if (verb && *verb && std::strcmp(verb, "open") != 0) return SE_ERR_NOASSOC;
  if (!file || !*file) return SE_ERR_FNF;
  const QString target = QString::fromUtf8(file);
  QUrl url;
  // A scheme of one letter would be a drive, and a path starting with a slash is a path.
  const QUrl parsed(target, QUrl::StrictMode);
  if (!target.startsWith(QLatin1Char('/')) && parsed.isValid() && parsed.scheme().size() > 1) {
    url = parsed;
  } else {
    // A target such as "notes.txt" has no scheme and is resolved against the given directory, or
    // the current one if that is null or empty. An absolute path ignores the base.
    const QDir base(directory && *directory ? QString::fromUtf8(directory) : QDir::currentPath());
    const QFileInfo info(base, target);
    // The folder is checked first, so a missing folder and a missing file inside an existing one
    // give different errors.
    if (!info.dir().exists()) return SE_ERR_PNF;
    if (!info.exists()) return SE_ERR_FNF;
    url = QUrl::fromLocalFile(info.absoluteFilePath());
  }
  return QDesktopServices::openUrl(url) ? SE_OK : SE_ERR_NOASSOC;
}

// A name with a slash is taken as a path and not searched for; a bare name is looked up in PATH.
// An empty result means that no executable was found.
std::string FindProgram(const std::string& name) {
  if (name.empty()) return {};
  const QString q = QString::fromStdString(name);
  if (q.contains(QLatin1Char('/'))) {
    const QFileInfo info(q);
    return info.isFile() && info.isExecutable() ? info.absoluteFilePath().toStdString() : std::string();
  }
  return QStandardPaths::findExecutable(q).toStdString();
}

bool StartProcess(const std::string& program, const std::vector<std::string>& arguments, int64_t* pid) {
  const std::string path = FindProgram(program);
  if (path.empty()) return false;
  QStringList args;
  args.reserve(static_cast<qsizetype>(arguments.size()));
  for (const auto& a : arguments) args << QString::fromStdString(a);
  QProcess process;
  process.setProgram(QString::fromStdString(path));
  process.setArguments(args);
  // Reading its input gives the child an end of file at once instead of this program's own input.
  process.setStandardInputFile(QProcess::nullDevice());
  qint64 id = 0;
  // Detached, so the child outlives the local QProcess object. The pid is written only after a
  // successful start.
  if (!process.startDetached(&id)) return false;
  if (pid) *pid = id;
  return true;
}

}  // namespace platform
