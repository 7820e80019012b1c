#pragma once
// The settings file of "记住设置" (~/.config/vemorra/vemorra.conf, under $XDG_CONFIG_HOME when
// set). It exists only while remembering is on: turning it off removes the file. A damaged or
// hand-edited file is read field by field: a field of the wrong type or out of range is left out
// and said once on standard error, unknown keys are left alone, and nothing of it ends the program.
#include <QString>

#include <set>

#include "app/window/RememberedSettings.h"

class QSettings;

class SettingsStore {
 public:
  // The default path.
  SettingsStore();
  explicit SettingsStore(QString path);

  static QString DefaultPath();
  const QString& Path() const { return path_; }

  // The file exists and says to remember.
  bool Remembering() const;
  // Overwrites in `into` every field the file holds with a valid value; false when the file is
  // absent or not remembering.
  bool Read(RememberedSettings& into);
  // Writes every field (also turning remembering on); unknown keys stay; false when it could not be written,
  // which is said on standard error.
  bool Write(const RememberedSettings& settings);
  // Removes the file.
  void Forget();
  // The remembered language alone ("zh", "en"; empty for none), read before the window exists;
  // Read leaves it out.
  std::string ReadLanguage();

 private:
  // Said once for each key, however often it is read.
  void Bad(const QString& key, const QString& why = {});

  QString path_;
  std::set<QString> said_;
};
