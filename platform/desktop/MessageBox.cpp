/*
 * Sends each box through one process-wide handler slot: the arguments are packed into a request,
 * which goes to the installed handler or, when the slot is empty, to a Qt dialog. In the type, the
 * low four bits choose the buttons and the next four the icon.
 */
#include "platform/desktop/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

#include <cstdio>

#include "platform/desktop/Window.h"

namespace platform {
namespace {

MessageBoxHandler& Handler() {
  // Built on first use, so a handler can be installed even during static initialisation.
  static MessageBoxHandler handler;
  return handler;
}

int ShowReal(const MessageBoxRequest& r) {
  // The cast fails for a plain QCoreApplication as well as for none; neither can show widgets, so
  // the text goes to stderr and a yes/no question is answered No.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    std::fprintf(stderr, "%s: %s\n", r.title.c_str(), r.text.c_str());
    if (!r.detail.empty()) std::fprintf(stderr, "%s\n", r.detail.c_str());
    return (r.type & 0xF) == MB_YESNO ? IDNO : IDOK;
  }
  QMessageBox box(WidgetFromHandle(r.owner));
  box.setWindowTitle(QString::fromStdString(r.title));
  box.setText(QString::fromStdString(r.text));
  if (!r.detail.empty()) box.setDetailedText(QString::fromStdString(r.detail));
  switch (r.type & 0xF0) {
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
  }
  if ((r.type & 0xF) == MB_YESNO) {
    QAbstractButton* yes = box.addButton(QCoreApplication::translate("MessageBox", "是"), QMessageBox::YesRole);
    box.addButton(QCoreApplication::translate("MessageBox", "否"), QMessageBox::NoRole);
    box.exec();
    // Closing the box without pressing Yes counts as No.
    return box.clickedButton() == yes ? IDYES : IDNO;
  }
  box.addButton(QCoreApplication::translate("MessageBox", "确定"), QMessageBox::AcceptRole);
  box.exec();
  return IDOK;
}

}  // namespace

int MessageBox(HWND owner, const std::string& text, const std::string& title, UINT type,
               const std::string& detail) {
  MessageBoxRequest request{owner, text, title, type, detail};
  // Copied: a handler may install another one while it runs.
  MessageBoxHandler handler = Handler();
  return handler ? handler(request) : ShowReal(request);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  // A moved-from handler is in an unspecified state, so the slot must be assigned right after.
  MessageBoxHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

}  // namespace platform
