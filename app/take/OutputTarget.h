#pragma once
// What an output path names on disk, found without opening it: opening a FIFO for writing
// blocks until a reader comes, and a folder or a device is no file to record into.
#include <string>

enum class OutputTarget {
  NewName,      // nothing there yet (or it cannot be looked at; the open will tell)
  RegularFile,  // an existing file, to be replaced
  NotAFile,     // a folder, FIFO, device or socket
};

OutputTarget InspectOutputTarget(const std::string& path);
