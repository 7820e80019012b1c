#pragma once
// Global shortcuts as key grabs on the X11 display the program runs on: the keys are grabbed on
// the root window (with and without Caps Lock and Num Lock), so they reach the program whatever
// window has the focus, and also while its own window is hidden in the tray.
#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <vector>

#include "platform/desktop/GlobalShortcuts.h"

namespace platform {

class X11Shortcuts : public GlobalShortcuts, public QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  explicit X11Shortcuts(QObject* parent = nullptr);
  ~X11Shortcuts() override;

  // The program runs on an X11 display.
  static bool Offered();

  QString Name() const override;
  void Bind(const std::vector<ShortcutBinding>& bindings) override;
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  struct Grab {
    QString id;
    uint8_t keycode;
    uint16_t modifiers;
  };
  void Release();

  std::vector<Grab> grabs_;
};

}  // namespace platform
