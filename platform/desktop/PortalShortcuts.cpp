/*
 * Binds keys through a chain of asynchronous portal requests. Bind closes the old session and asks
 * for a new one, SessionCreated stores its path and sends the bindings that have keys, and
 * ShortcutsBound reports what was granted. Both requests go through Ask, whose return value only
 * tells whether the portal took the call; the result arrives later in the slot. The session path
 * ties the steps together: a key press is passed on only while a path is stored and equals the one
 * in the signal.
 */
#include "platform/desktop/PortalShortcuts.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>

#include <algorithm>

#include "platform/desktop/PortalShortcut.h"

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
constexpr int kOfferedWaitMs = 1000;

}  // namespace

PortalShortcuts::PortalShortcuts(const QDBusConnection& bus, QObject* parent) : GlobalShortcuts(parent), bus_(bus) {
  // Must come before the first request, because QtDBus can marshal the shortcut list only once its
  // type is registered.
  PortalShortcut::Register();
  // The whole message: QtDBus matches no typed slot to this signal's object path argument.
  bus_.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this, SLOT(Activated(QDBusMessage)));
}

PortalShortcuts::~PortalShortcuts() { CloseSession(); }

bool PortalShortcuts::Offered(const QDBusConnection& bus) {
  if (!bus.isConnected()) return false;
  QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << kInterface << QStringLiteral("version");
  const QDBusMessage reply = bus.call(get, QDBus::Block, kOfferedWaitMs);
  // An ordinary reply counts as an offer whatever version it carries; an error or a timeout counts
  // as none.
  return reply.type() == QDBusMessage::ReplyMessage;
}

// Uses only the first combination of a sequence. Ctrl+Alt+R becomes "CTRL+ALT+" plus "R", lowered
// to "r"; "F9" is longer than one character and keeps its case.
QString PortalShortcuts::Trigger(const QKeySequence& keys) {
  if (keys.isEmpty()) return {};
  const QKeyCombination combination = keys[0];
  QString trigger;
  const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
  if (mods & Qt::ControlModifier) trigger += QStringLiteral("CTRL+");
  if (mods & Qt::AltModifier) trigger += QStringLiteral("ALT+");
  if (mods & Qt::ShiftModifier) trigger += QStringLiteral("SHIFT+");
  if (mods & Qt::MetaModifier) trigger += QStringLiteral("LOGO+");
  QString key = QKeySequence(combination.key()).toString(QKeySequence::PortableText);
  // Letters by their keysym names, which are lower case.
  if (key.size() == 1) key = key.toLower();
  return trigger + key;
}

QString PortalShortcuts::Name() const { return QStringLiteral("desktop portal"); }

bool PortalShortcuts::Ask(const QString& method, QList<QVariant> arguments, QVariantMap options, const char* slot) {
  // The answer comes on a Request object whose path follows from our name and the token:
  // listened to before asking, so that no answer comes too early.
  const QString token = QStringLiteral("vemorra%1").arg(++tokens_);
  // The unique name loses its leading colon and its dots become underscores: ":1.42" gives "1_42",
  // which stands between "/request/" and the token in the path.
  QString sender = bus_.baseService().mid(1);
  sender.replace(u'.', u'_');
  request_ = kPath + QStringLiteral("/request/") + sender + u'/' + token;
  bus_.connect(kService, request_, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), this,
               slot);
  options.insert(QStringLiteral("handle_token"), token);
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
  arguments << options;
  call.setArguments(arguments);
  // Waits in a local event loop, so the interface stays responsive and other slots can run before
  // this call returns.
  const QDBusMessage reply = bus_.call(call, QDBus::BlockWithGui);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    // A refused call gets no Response, so the subscription is dropped before the failure is
    // reported.
    bus_.disconnect(kService, request_, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                    this, slot);
    emit failed(QStringLiteral("The desktop portal refused %1: %2").arg(method, reply.errorMessage()));
    return false;
  }
  return true;
}

// Sends the close without waiting for an answer, so neither the destructor nor Bind is held up.
// Clearing the path makes late key presses of the old session be ignored.
void PortalShortcuts::CloseSession() {
  if (session_.isEmpty()) return;
  bus_.call(QDBusMessage::createMethodCall(kService, session_, QStringLiteral("org.freedesktop.portal.Session"),
                                           QStringLiteral("Close")),
            QDBus::NoBlock);
  session_.clear();
}

void PortalShortcuts::Bind(const std::vector<ShortcutBinding>& bindings) {
  // Kept as a member because SessionCreated needs the bindings after this call has returned.
  bindings_ = bindings;
  // Keys are bound once per session: new keys get a new session, and no keys none.
  CloseSession();
  // Also true for an empty list, so in both cases the old keys are released and an empty result is
  // reported at once, without asking the portal.
  if (std::all_of(bindings_.begin(), bindings_.end(), [](const ShortcutBinding& b) { return b.keys.isEmpty(); })) {
    emit bound({});
    return;
  }
  QVariantMap options;
  // Ask raises the counter before using it, so this matches the token of the request itself: with
  // the counter at 4, both end in 5.
  options.insert(QStringLiteral("session_handle_token"), QStringLiteral("vemorra%1").arg(tokens_ + 1));
  Ask(QStringLiteral("CreateSession"), {}, options, SLOT(SessionCreated(uint, QVariantMap)));
}

void PortalShortcuts::SessionCreated(uint response, const QVariantMap& results) {
  const QVariant handle = results.value(QStringLiteral("session_handle"));
  // The handle is accepted as an object path or as a plain string; an empty result is treated as a
  // failure below.
  session_ = handle.canConvert<QDBusObjectPath>() && handle.value<QDBusObjectPath>().path().size()
                 ? handle.value<QDBusObjectPath>().path()
                 : handle.toString();
  if (response != 0 || session_.isEmpty()) {
    // A path that came with a failed response must not stay, or it would later be closed and
    // compared as if the session were open.
    session_.clear();
    emit failed(QStringLiteral("The desktop portal did not open a shortcuts session."));
    return;
  }
  QList<PortalShortcut> shortcuts;
  for (const ShortcutBinding& b : bindings_) {
    if (b.keys.isEmpty()) continue;
    PortalShortcut s{b.id, {}};
    s.properties.insert(QStringLiteral("description"), b.description);
    s.properties.insert(QStringLiteral("preferred_trigger"), Trigger(b.keys));
    shortcuts << s;
  }
  Ask(QStringLiteral("BindShortcuts"),
      {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts), QString()}, {},
      SLOT(ShortcutsBound(uint, QVariantMap)));
}

void PortalShortcuts::ShortcutsBound(uint response, const QVariantMap& results) {
  if (response != 0) {
    emit failed(response == 1 ? QStringLiteral("The shortcuts were cancelled in the desktop's dialog.")
                              : QStringLiteral("The desktop portal did not bind the shortcuts."));
    return;
  }
  QList<PortalShortcut> shortcuts;
  const QVariant list = results.value(QStringLiteral("shortcuts"));
  // QtDBus delivers the nested array still packed in a QDBusArgument, which the operator for
  // PortalShortcut unpacks. If the entry is missing, the list stays empty and no keys are reported
  // as bound.
  if (list.canConvert<QDBusArgument>()) list.value<QDBusArgument>() >> shortcuts;
  QMap<QString, QString> keys;
  for (const PortalShortcut& s : shortcuts)
    keys.insert(s.id, s.properties.value(QStringLiteral("trigger_description")).toString());
  emit bound(keys);
}

void PortalShortcuts::Activated(const QDBusMessage& message) {
  // (o session_handle, s shortcut_id, t timestamp, a{sv} options)
  const QList<QVariant> arguments = message.arguments();
  // The shortcut id is the second argument, so a shorter message cannot be used.
  if (arguments.size() < 2) return;
  const QString session = arguments[0].value<QDBusObjectPath>().path();
  if (!session_.isEmpty() && session == session_) emit activated(arguments[1].toString());
}

}  // namespace platform
