/*
 * Builds the path for an automatically named take out of a folder, an ending and a start time.
 * Folder and Extension let the output box decide first and fall back to the music folder and the
 * chosen format; Next joins the parts and looks for a free name.
 */
#include "app/take/TakeNames.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "encoding/ContainerTypes.h"

namespace TakeNames {

QString MusicFolder() {
  const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  return music.isEmpty() ? QDir::homePath() : music;
}

QString Folder(const QString& outputBox) {
  // A relative path in the box is resolved against the current directory, and unlike the music
  // folder below, this folder is not created.
  if (!outputBox.isEmpty()) return QFileInfo(outputBox).absolutePath();
  const QString music = MusicFolder();
  QDir().mkpath(music);
  return music;
}

QString Extension(const QString& formatText, const QString& outputBox) {
  if (ContainerForPath(outputBox.toStdString())) return QFileInfo(outputBox).suffix().toLower();
  return formatText == QStringLiteral("MPEG Layer-3 - 56 kBit/s, 22,050 Hz, Stereo")
             ? QStringLiteral("mp3")
             : QStringLiteral("wav");
}

// Only looks for a free name and creates nothing, so the name is free just as of this call. The
// stem is exact to the second; a second take within it gets " (2)".
QString Next(const QString& folder, const QDateTime& when, const QString& extension) {
  const QDir dir(folder);
  const QString stem = QString::fromUtf8("录音 ") + when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
  QString path = dir.filePath(stem + u'.' + extension);
  // A dangling link or any other entry counts as taken: the take must not land on it.
  for (int n = 2; QFileInfo(path).exists() || QFileInfo(path).isSymLink(); ++n)
    path = dir.filePath(QStringLiteral("%1 (%2).%3").arg(stem).arg(n).arg(extension));
  return path;
}

}  // namespace TakeNames
