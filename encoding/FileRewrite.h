#pragma once
// A file written anew beside the one it replaces ("dir/.name.ext.new"), then moved over it in one
// step: until Commit succeeds the old file stays as it was, and a rewrite given up leaves nothing
// behind.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

class FileRewrite {
 public:
  explicit FileRewrite(const std::string& path);
  ~FileRewrite();
  FileRewrite(const FileRewrite&) = delete;
  FileRewrite& operator=(const FileRewrite&) = delete;

  bool Ok() const { return file_ != nullptr && error_.empty(); }
  bool Write(std::span<const uint8_t> bytes);
  // Flushes the new file, gives it the old one's permissions and moves it over the old one; with
  // `sync`, waits until it is on the disk first (a crash then leaves one whole file or the other).
  bool Commit(bool sync = true);
  // What failed: the call and the system's words.
  const std::string& Error() const { return error_; }

 private:
  bool Fail(const char* call);

  std::string path_;
  std::string temporary_;
  std::unique_ptr<FILE, int (*)(FILE*)> file_{nullptr, &std::fclose};
  std::string error_;
  bool created_ = false;
  bool committed_ = false;
};
