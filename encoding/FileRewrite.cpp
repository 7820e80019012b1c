/*
 * Builds the new file in the target's own directory, so that the closing rename can swap it in as
 * one step. The first failure is kept and turns later writes and the commit into failures, so a
 * caller may check the commit alone. Destruction without a commit removes the temporary file.
 */
#include "encoding/FileRewrite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

FileRewrite::FileRewrite(const std::string& path) : path_(path) {
  const std::filesystem::path p(path);
  temporary_ = (p.parent_path() / ("." + p.filename().string() + ".new")).string();
  std::remove(temporary_.c_str());  // left by a rewrite that a crash cut short
  file_.reset(std::fopen(temporary_.c_str(), "wbx"));
  // The x mode refuses an existing name, so this marks a file the object made itself and may
  // delete.
  created_ = file_ != nullptr;
  if (!file_) Fail("fopen");
}

FileRewrite::~FileRewrite() {
  if (committed_) return;
  file_.reset();
  if (created_) std::remove(temporary_.c_str());
}

bool FileRewrite::Fail(const char* call) {
  if (error_.empty()) error_ = std::string(call) + ": " + std::strerror(errno);
  return false;
}

bool FileRewrite::Write(std::span<const uint8_t> bytes) {
  if (!Ok()) return false;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) return Fail("fwrite");
  return true;
}

bool FileRewrite::Commit(bool sync) {
  if (!Ok()) return false;
  if (std::fflush(file_.get()) != 0) return Fail("fflush");
  if (sync && ::fsync(fileno(file_.get())) != 0) return Fail("fsync");
  struct stat old {};
  if (::stat(path_.c_str(), &old) == 0) ::fchmod(fileno(file_.get()), old.st_mode & 07777);
  // release() gives up ownership first, so the destructor cannot close the stream twice.
  if (std::fclose(file_.release()) != 0) return Fail("fclose");
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) return Fail("rename");
  committed_ = true;
  return true;
}
