// A stand-in for the desktop portal's GlobalShortcuts on a session bus of the test's own: it
// opens sessions, binds what it is asked to (all but "mark" on the keys asked for, "mark" on
// LOGO+m, as a person would change it in the desktop's dialog), and activates a shortcut when
// the test calls org.example.FakePortal.Activate on /control.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QTimer>

#include <cstdio>

#include "platform/desktop/PortalShortcut.h"

using platform::PortalShortcut;

namespace {

const QString kBase = QStringLiteral("/org/freedesktop/portal/desktop");

// Turns a unique bus name into the form portal paths use: ":1.42" becomes "1_42", since an object
// path element may hold neither a colon nor a dot.
QString Sender(const QDBusMessage& message) {
  QString sender = message.service().mid(1);
  sender.replace(u'.', u'_');
  return sender;
}

// Sends the answer from the event loop, after the calling slot has returned, so the method's reply
// with the request path goes out before the signal on that path. The lambda copies both arguments
// because the caller's locals are gone by then.
void Respond(const QString& request, const QVariantMap& results) {
  QTimer::singleShot(0, [request, results] {
    QDBusMessage signal = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                     QStringLiteral("Response"));
    // In the portal protocol a response code of 0 means success; the results follow it.
    signal << uint(0) << results;
    QDBusConnection::sessionBus().send(signal);
  });
}

}  // namespace

// Keeps only the latest session and the latest binding. A second CreateSession replaces the path,
// so later activations name the new session.
class Portal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
  Q_PROPERTY(uint version READ version)

 public:
  uint version() const { return 1; }
  QString session;
  QString asked;  // "id=trigger;" for each shortcut of the last binding

 public slots:
  // QtDBus fills in the trailing message itself; it is no argument of the D-Bus method and is here
  // for the sender's name. The request path comes from that name and the caller's token, so a
  // client can work it out and listen before it calls: sender ":1.5" with token "t" gives
  // ".../request/1_5/t".
  QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& message) {
    const QString request = kBase + QStringLiteral("/request/") + Sender(message) + u'/' +
                            options.value(QStringLiteral("handle_token")).toString();
    session = kBase + QStringLiteral("/session/") + Sender(message) + u'/' +
              options.value(QStringLiteral("session_handle_token")).toString();
    Respond(request, {{QStringLiteral("session_handle"), session}});
    return QDBusObjectPath(request);
  }

  // Spelled out: QtDBus finds the argument's type by the name moc records.
  QDBusObjectPath BindShortcuts(const QDBusObjectPath&, const QList<platform::PortalShortcut>& shortcuts, const QString&,
                                const QVariantMap& options, const QDBusMessage& message) {
    const QString request = kBase + QStringLiteral("/request/") + Sender(message) + u'/' +
                            options.value(QStringLiteral("handle_token")).toString();
    QList<PortalShortcut> bound;
    asked.clear();
    for (const PortalShortcut& s : shortcuts) {
      const QString trigger = s.properties.value(QStringLiteral("preferred_trigger")).toString();
      asked += s.id + u'=' + trigger + u';';
      // The answer repeats the properties and adds what was bound. "mark" asked for with LOGO+F9
      // is kept in `asked` as "mark=LOGO+F9;" but reported as LOGO+m, so a test can tell the two
      // apart.
      PortalShortcut b{s.id, s.properties};
      b.properties.insert(QStringLiteral("trigger_description"),
                          s.id == QStringLiteral("mark") ? QStringLiteral("LOGO+m") : trigger);
      bound << b;
    }
    Respond(request, {{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}});
    return QDBusObjectPath(request);
  }

 signals:
  void Activated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap& options);
};

class Control : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.example.FakePortal")

 public:
  explicit Control(Portal& portal) : portal_(portal) {}

 public slots:
  // Emitting the exported signal puts it on the bus. The id is not checked against the bound
  // shortcuts, and the session is whichever was created last.
  void Activate(const QString& id) { emit portal_.Activated(QDBusObjectPath(portal_.session), id, 1, {}); }
  QString Asked() { return portal_.asked; }

 private:
  Portal& portal_;
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Comes before the objects are exported, because BindShortcuts passes this type through QtDBus
  // in both directions.
  PortalShortcut::Register();
  QDBusConnection bus = QDBusConnection::sessionBus();
  Portal portal;
  Control control(portal);
  // The service name is claimed last, so a client that sees the name finds both objects already in
  // place.
  if (!bus.registerObject(kBase, &portal, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                              QDBusConnection::ExportAllProperties) ||
      !bus.registerObject(QStringLiteral("/control"), &control, QDBusConnection::ExportAllSlots) ||
      !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
    std::fprintf(stderr, "fake portal: %s\n", qPrintable(bus.lastError().message()));
    return 1;
  }
  // FakePortalBus waits for this line before it lets a test go on. Output to a pipe is buffered,
  // so without the flush the line would stay here while the event loop runs.
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}

#include "FakePortal.moc"
