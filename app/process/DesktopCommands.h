#pragma once
// Commands that hand over to the desktop: the help document, the support site and the sound
// settings. Each reports a failure in a message box and returns; none ends the program.

namespace DesktopCommands {

// The program folder's help.html, opened with the desktop's handler. With no handler, the box
// says so and gives the file's full path; with no file, where it was looked for.
void OpenHelp();
// "帮助.html" in the current directory, else the program folder's (or installed) copy.
void OpenTrayHelp();
void OpenSupportSite();
// The first sound-settings program found on PATH: pavucontrol, GNOME's sound panel, or
// alsamixer in the first terminal found. When none can run, says what is missing.
void OpenSoundSettings();

}  // namespace DesktopCommands
