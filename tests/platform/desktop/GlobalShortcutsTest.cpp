// Global shortcuts: through the desktop portal (a fake one on a session bus of the test's own),
// and as X11 key grabs pressed by xdotool (when the test runs on an X display).
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "platform/desktop/GlobalShortcuts.h"
#include "platform/desktop/PortalShortcuts.h"
#include "platform/desktop/X11Shortcuts.h"
#include "tests/common/TestSupport.h"
#include "tests/platform/desktop/FakePortalBus.h"

using platform::PortalShortcuts;
using platform::ShortcutBinding;
using testing_support::PumpUntil;

namespace {

// The portable form reads names such as "Ctrl" and "Meta" the same in every locale.
QKeySequence Keys(const char* text) { return QKeySequence::fromString(QString::fromLatin1(text), QKeySequence::PortableText); }

TEST(PortalShortcuts, KeysAreAskedForAsTheShortcutsSpecificationWritesThem) {
  // Modifiers are written in capitals and letters in lower case, so Qt's "R" becomes "r", while F9
  // and Space keep their names. An empty sequence gives an empty trigger.
  const struct {
    const char* keys;
    const char* trigger;
  } cases[] = {{"Ctrl+Alt+R", "CTRL+ALT+r"}, {"Meta+F9", "LOGO+F9"}, {"Shift+Space", "SHIFT+Space"},
               {"Ctrl+Shift+5", "CTRL+SHIFT+5"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(PortalShortcuts::Trigger(Keys(c.keys)), QString::fromLatin1(c.trigger)) << c.keys;
}

TEST(PortalShortcuts, BindsWhatThePortalOffersAndHearsItsActivations) {
  FakePortalBus bus;
  ASSERT_TRUE(bus.running()) << bus.failure();
  ASSERT_TRUE(PortalShortcuts::Offered(bus.Bus()));
  PortalShortcuts shortcuts(bus.Bus());
  // The spies are attached before Bind so that no signal can slip past them.
  QSignalSpy bound(&shortcuts, &platform::GlobalShortcuts::bound);
  QSignalSpy failed(&shortcuts, &platform::GlobalShortcuts::failed);
  QSignalSpy activated(&shortcuts, &platform::GlobalShortcuts::activated);
  shortcuts.Bind({{"toggle", "Vemorra: start/stop", Keys("Ctrl+Alt+R")}, {"mark", "Vemorra: marker", Keys("Meta+F9")}});
  // Waiting for either signal ends the wait early on a failure, and the next assertion can then
  // print its reason.
  ASSERT_TRUE(PumpUntil([&] { return bound.count() > 0 || failed.count() > 0; })) << "no answer";
  ASSERT_EQ(failed.count(), 0) << failed.front().front().toString().toStdString();
  // The fake records the trigger as it was asked for, LOGO+F9, although it answers with LOGO+m
  // below.
  EXPECT_EQ(bus.Asked(), QStringLiteral("toggle=CTRL+ALT+r;mark=LOGO+F9;"));
  // What the desktop bound, also where a person changed it.
  const auto keys = bound.front().front().value<QMap<QString, QString>>();
  EXPECT_EQ(keys.value(QStringLiteral("toggle")), QStringLiteral("CTRL+ALT+r"));
  EXPECT_EQ(keys.value(QStringLiteral("mark")), QStringLiteral("LOGO+m"));
  ASSERT_TRUE(bus.Activate(QStringLiteral("mark")));
  // The activation arrives over the bus after the call has returned, so the event loop has to run
  // before it is counted.
  ASSERT_TRUE(PumpUntil([&] { return activated.count() == 1; }));
  EXPECT_EQ(activated.front().front().toString(), QStringLiteral("mark"));

  // Bound anew: a new session, whose activations alone count.
  shortcuts.Bind({{"toggle", "Vemorra: start/stop", Keys("Ctrl+Alt+T")}});
  // The spies keep counting from the first binding, hence 2 here and back() instead of front()
  // below.
  ASSERT_TRUE(PumpUntil([&] { return bound.count() == 2; }));
  EXPECT_EQ(bus.Asked(), QStringLiteral("toggle=CTRL+ALT+t;"));
  ASSERT_TRUE(bus.Activate(QStringLiteral("toggle")));
  ASSERT_TRUE(PumpUntil([&] { return activated.count() == 2; }));
  EXPECT_EQ(activated.back().front().toString(), QStringLiteral("toggle"));
}

TEST(PortalShortcuts, NotOfferedWithoutThePortal) {
  // Covers two cases: a working bus on which nobody owns the portal's name, and, further down, a
  // connection that could not be opened at all.
  FakePortalBus bus(false);
  ASSERT_TRUE(bus.running()) << bus.failure();
  EXPECT_FALSE(PortalShortcuts::Offered(bus.Bus()));
  EXPECT_FALSE(PortalShortcuts::Offered(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"),
                                                                      QStringLiteral("nowhere"))));
}

// On an X display only (the suite runs it once under Xvfb).
TEST(X11Shortcuts, AGrabbedKeyReachesTheProgramWhateverHasTheFocus) {
  if (!platform::X11Shortcuts::Offered()) GTEST_SKIP() << "not on an X11 display";
  platform::X11Shortcuts shortcuts;
  QSignalSpy bound(&shortcuts, &platform::GlobalShortcuts::bound);
  QSignalSpy activated(&shortcuts, &platform::GlobalShortcuts::activated);
  shortcuts.Bind({{"toggle", "start/stop", Keys("Ctrl+Alt+R")}, {"mark", "marker", Keys("Shift+F9")}});
  // Checked without running the event loop: here Bind must have reported its result by the time it
  // returns, unlike through the portal.
  ASSERT_EQ(bound.count(), 1);
  // The extra parentheses keep the comma in the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ((bound.front().front().value<QMap<QString, QString>>().size()), 2);
  // The last combination shares its key with the first binding but lacks Alt, so it shows that
  // modifiers are compared too.
  for (const char* keys : {"ctrl+alt+r", "shift+F9", "ctrl+r"})
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)}), 0);
  ASSERT_TRUE(PumpUntil([&] { return activated.count() >= 2; }));
  // The wait above ends at the second activation. This extra time lets a wrong third one arrive,
  // which the exact count then catches.
  testing_support::PumpFor(std::chrono::milliseconds(300));
  ASSERT_EQ(activated.count(), 2);  // ctrl+r is no shortcut
  EXPECT_EQ(activated.at(0).front().toString(), QStringLiteral("toggle"));
  EXPECT_EQ(activated.at(1).front().toString(), QStringLiteral("mark"));
}

}  // namespace
