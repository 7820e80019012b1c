/*
 * Carries out two command-line verbs: Mark passes its text to the running instance, while
 * ListTakes reads the folder itself and needs no running instance.
 */
#include "app/process/TakeCommands.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

#include "app/process/CommandLine.h"
#include "app/take/TakeFolder.h"
#include "app/take/TakeNames.h"

namespace TakeCommands {

// Empty text sends "mark ", which SingleInstance trims to the plain "mark" it also accepts.
int Mark(const QString& text) { return CommandLine::Remote(QStringLiteral("mark ") + text); }

int ListTakes(const QString& folder) {
  const QString where = folder.isEmpty() ? TakeNames::MusicFolder() : folder;
  if (!QFileInfo(where).isDir() || !QDir(where).isReadable()) {
    CommandLine::Say(QString::fromUtf8("没有这个文件夹: ") + where + QStringLiteral(" / No such folder: ") + where);
    return 1;
  }
  // Gathered whole and written in one go after the folder has been read.
  std::string out;
  for (const TakeInfo& take : TakeFolder::List(QFile::encodeName(where).toStdString())) {
    out += QFileInfo(QString::fromStdString(take.path)).fileName().toStdString() + '\t' +
           TakeProbe::LengthText(take.lengthMs) + '\t' + take.FormatText() + '\t' + std::to_string(take.markers.size()) +
           '\n';
    for (const Marker& m : take.markers)
      out += '\t' + TakeProbe::LengthText(static_cast<int64_t>(m.frame / 1000)) + '\t' + m.text + '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace TakeCommands
