#pragma once
// "快捷键": the keys for start/stop and for a marker, and what the desktop made of them.
#include <QDialog>

#include <map>
#include <string>

class QKeySequenceEdit;
class QLabel;
class ShortcutKeys;

class ShortcutsDialog : public QDialog {
  Q_OBJECT

 public:
  ShortcutsDialog(ShortcutKeys& keys, QWidget* parent = nullptr);

  // The keys as set in the dialog, in QKeySequence's portable text; one combination each.
  std::map<std::string, std::string> Keys() const;

 private:
  QKeySequenceEdit* toggle_;
  QKeySequenceEdit* mark_;
  QLabel* status_;
};
