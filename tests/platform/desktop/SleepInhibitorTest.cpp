// Keeping the computer awake while a take records: asked of the desktop portal, of logind where no
// portal answers, of nobody (and nothing said) where neither does; held until released, by a take
// from its start to its end and never while idle. Against a bus of the test's own, on which fake
// services written here answer.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "app/take/TakeController.h"
#include "capture/WaveInRecorder.h"
#include "platform/desktop/SleepInhibitor.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/common/TestSupport.h"

using testing_support::PumpFor;
using testing_support::PumpUntil;
using testing_support::TempDir;

namespace {

const bool kAlsaConfig = capture_test::UseAlsaTestConfig();

// A dbus-daemon of this test alone that activates nothing, as the session and the system bus.
class PrivateBus {
 public:
  PrivateBus() {
    const std::string socket = (dir_ / "bus").string();
    std::ofstream(dir_ / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path=" << socket << "</listen><auth>EXTERNAL</auth>"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
    daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + QString::fromStdString((dir_ / "bus.conf").string()),
                                                  QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!daemon_.waitForStarted() || !daemon_.waitForReadyRead(10000)) return;
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8());
  }
  ~PrivateBus() {
    daemon_.kill();
    daemon_.waitForFinished(5000);
  }
  const QString& address() const { return address_; }

 private:
  TempDir dir_;
  QProcess daemon_;
  QString address_;
};

// One bus for the whole run: Qt reaches the session and system buses once per process. Stopped when
// the tests end, also when they fail.
std::unique_ptr<PrivateBus> g_bus;
const QString& BusAddress() { return g_bus->address(); }

// A service written here: answers the calls under one object path with `answer`, on a connection
// of its own.
class FakeService : public QDBusVirtualObject {
 public:
  using Answer = std::function<QDBusMessage(const QDBusMessage& call)>;
  FakeService(const QString& name, const QString& path, Answer answer)
      : connection_(QDBusConnection::connectToBus(BusAddress(), name)), name_(name), path_(path),
        answer_(std::move(answer)) {
    connection_.registerVirtualObject(path_, this, QDBusConnection::SubPath);
    registered_ = connection_.registerService(name_);
  }
  ~FakeService() override {
    connection_.unregisterService(name_);
    connection_.unregisterObject(path_, QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(name_);
  }
  bool registered() const { return registered_; }
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& call, const QDBusConnection& connection) override {
    calls.push_back(call);
    connection.send(answer_(call));
    return true;
  }
  std::vector<QDBusMessage> calls;

 private:
  QDBusConnection connection_;
  QString name_, path_;
  Answer answer_;
  bool registered_ = false;
};

const QString kRequest = QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/vemorra");

std::unique_ptr<FakeService> Portal() {
  return std::make_unique<FakeService>(
      QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
      [](const QDBusMessage& call) {
        if (call.member() == QLatin1String("Inhibit")) return call.createReply(QVariant::fromValue(QDBusObjectPath(kRequest)));
        return call.createReply();  // Request.Close
      });
}

// logind hands out the write end of a pipe whose read end `lock` keeps: it hangs up once every
// copy of the write end is closed.
std::unique_ptr<FakeService> Logind(int& lock) {
  return std::make_unique<FakeService>(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      [&lock](const QDBusMessage& call) {
        int ends[2];
        if (::pipe(ends) != 0) return call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), {});
        lock = ends[0];
        const QDBusUnixFileDescriptor handed(ends[1]);
        ::close(ends[1]);
        return call.createReply(QVariant::fromValue(handed));
      });
}

bool HungUp(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
}

class SleepInhibitorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { g_bus = std::make_unique<PrivateBus>(); }
  static void TearDownTestSuite() { g_bus.reset(); }
  void SetUp() override {
    ASSERT_FALSE(BusAddress().isEmpty()) << "dbus-daemon did not start";
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
  }
  const QString reason = QString::fromUtf8("Vemorra 正在录音");
};

TEST_F(SleepInhibitorTest, WhereNeitherAnswersNothingIsHeldOrSaid) {
  platform::SleepInhibitor awake(reason);
  awake.Hold();
  PumpFor(std::chrono::milliseconds(200));
  EXPECT_FALSE(awake.Holding());
  awake.Release();
  EXPECT_FALSE(awake.Holding());
}

TEST_F(SleepInhibitorTest, LogindBlocksSleepWhereNoPortalAnswers) {
  int lock = -1;
  auto logind = Logind(lock);
  ASSERT_TRUE(logind->registered());
  platform::SleepInhibitor awake(reason);
  awake.Hold();
  ASSERT_TRUE(PumpUntil([&] { return awake.Holding(); }));
  ASSERT_EQ(logind->calls.size(), 1u);
  const QList<QVariant> args = logind->calls[0].arguments();
  EXPECT_EQ(logind->calls[0].member(), QStringLiteral("Inhibit"));
  EXPECT_EQ(args, (QList<QVariant>{QStringLiteral("sleep"), QStringLiteral("Vemorra"), reason, QStringLiteral("block")}));
  EXPECT_FALSE(HungUp(lock));
  awake.Hold();  // again: nothing more asked
  PumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(logind->calls.size(), 1u);
  awake.Release();
  EXPECT_TRUE(PumpUntil([&] { return HungUp(lock); })) << "the lock is let go";
  ::close(lock);
}

TEST_F(SleepInhibitorTest, ThePortalIsAskedFirstForSuspendOnly) {
  int lock = -1;
  auto logind = Logind(lock);
  auto portal = Portal();
  ASSERT_TRUE(portal->registered());
  platform::SleepInhibitor awake(reason);
  awake.Hold();
  ASSERT_TRUE(PumpUntil([&] { return awake.Holding(); }));
  ASSERT_EQ(portal->calls.size(), 1u);
  const QList<QVariant> args = portal->calls[0].arguments();
  ASSERT_EQ(args.size(), 3);
  EXPECT_EQ(args[1].toUInt(), 4u) << "suspend, not the idle screen lock";
  EXPECT_EQ(qdbus_cast<QVariantMap>(args[2]).value(QStringLiteral("reason")).toString(), reason);
  EXPECT_TRUE(logind->calls.empty());
  awake.Release();
  ASSERT_TRUE(PumpUntil([&] { return portal->calls.size() == 2; }));
  EXPECT_EQ(portal->calls[1].path(), kRequest);
  EXPECT_EQ(portal->calls[1].interface(), QStringLiteral("org.freedesktop.portal.Request"));
  EXPECT_EQ(portal->calls[1].member(), QStringLiteral("Close"));
}

// The take holds it from its start until its file is complete, and never while idle.
TEST_F(SleepInhibitorTest, ATakeHoldsItWhileItRecords) {
  ASSERT_TRUE(kAlsaConfig);
  TempDir dir;
  capture_test::UseFixture(dir / "fixture.raw", capture_test::MakeFixtureSamples(1 << 20));
  auto portal = Portal();
  TakeController take;
  TakeSettings s;
  s.device = capture_test::FindDevice(take.Recorder(), capture_test::kFileDeviceName);
  s.deviceName = capture_test::kFileDeviceName;
  s.outputPath = (dir / "awake.wav").string();
  PumpFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(portal->calls.empty()) << "idle";
  ASSERT_FALSE(take.Start(s));
  ASSERT_TRUE(PumpUntil([&] { return portal->calls.size() == 1; }));
  EXPECT_EQ(portal->calls[0].member(), QStringLiteral("Inhibit"));
  take.Stop();
  ASSERT_TRUE(PumpUntil([&] { return portal->calls.size() == 2; }));
  EXPECT_EQ(portal->calls[1].member(), QStringLiteral("Close"));
  // A start that fails holds nothing.
  s.outputPath = (dir / "no" / "such.wav").string();
  EXPECT_TRUE(take.Start(s));
  PumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(portal->calls.size(), 2u);
}

}  // namespace
