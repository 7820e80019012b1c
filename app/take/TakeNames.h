#pragma once
// Automatic take names: "录音 yyyy-MM-dd HH-mm-ss.wav" in a folder, never the name of a file that
// is already there (" (2)", " (3)" … are added instead).
#include <QDateTime>
#include <QString>

namespace TakeNames {

// The user's music folder (the home folder when there is none), where automatic names go when the
// output box is empty; not made here.
QString MusicFolder();
// The folder of the path in the output box; the user's music folder when the box is empty.
QString Folder(const QString& outputBox);
// The ending of the output box's container type ("flac", "opus", "ogg", "oga") when the box names
// one; else "mp3" for the one format whose files carry that ending (as the browse rule has it),
// else "wav".
QString Extension(const QString& formatText, const QString& outputBox = {});
// A path in `folder` for a take started at `when` that names no existing file.
QString Next(const QString& folder, const QDateTime& when, const QString& extension);

}  // namespace TakeNames
