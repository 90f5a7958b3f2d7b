// Paths, directory listings and the file-system operations of the engine.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "engine/base/duv_filestream.h"

namespace duv {

// A path split into folder ("" or ending with a separator), base name and extension
// ("" or starting with "."). Separators are '/' and '\'. Value type.
class FilePath {
 public:
  FilePath() = default;
  explicit FilePath(const std::string& path);
  FilePath(const std::string& folder, const std::string& filename);

  // Folder + base name + extension; "./" when all are empty.
  std::string pathname() const;
  const std::string& folder() const { return folder_; }
  const std::string& basename() const { return basename_; }
  const std::string& extension() const { return extension_; }
  std::string filename() const { return basename_ + extension_; }
  char delimiter() const { return delimiter_; }

  // Sets the whole path: everything up to the last separator is the folder.
  void SetPathname(const std::string& path);
  // A separator is appended when missing.
  void SetFolder(const std::string& folder);
  void AppendFolder(const std::string& folder);
  // Splits at the last '.' after the first character; false when a part is refused.
  bool SetFilename(const std::string& filename);
  // Refused when it holds a separator.
  bool SetBasename(const std::string& basename);
  // Refused when it holds a separator or a '.' after its first character; a leading
  // '.' is added when missing.
  bool SetExtension(const std::string& extension);
  // The folder without its last component; "" when there is none.
  std::string parent_folder() const;
  bool empty() const { return folder_.empty() && basename_.empty() && extension_.empty(); }

  bool operator==(const FilePath&) const = default;

 private:
  std::string folder_;
  std::string basename_;
  std::string extension_;
  char delimiter_ = '/';
};

// Lists one folder, entry by entry, with each entry's status.
class DirectoryIterator {
 public:
  DirectoryIterator();
  virtual ~DirectoryIterator();
  DirectoryIterator(const DirectoryIterator&) = delete;
  DirectoryIterator& operator=(const DirectoryIterator&) = delete;

  // Opens the folder and reads its first entry; false when it cannot be opened or
  // the entry's status cannot be read.
  virtual bool Start(const FilePath& folder);
  // The next entry; false at the end or when its status cannot be read.
  virtual bool Next();
  virtual bool IsFolder() const;
  virtual std::string Name() const;
  virtual int64_t Size() const;
  virtual time_t ModifyTime() const;

 private:
  bool ReadStatus();

  std::string directory_;
  DIR* dir_ = nullptr;
  dirent* dirent_ = nullptr;
  struct stat stat_{};
};

enum FileTimeType { FTT_CREATED = 0, FTT_MODIFIED = 1, FTT_ACCESSED = 2 };

// The engine's file-system operations. All report failure as false (or nullptr, or an
// empty path) and never throw.
class FilesystemInterface {
 public:
  virtual ~FilesystemInterface() = default;

  virtual std::unique_ptr<DirectoryIterator> NewDirectoryIterator();
  virtual std::unique_ptr<FileStream> OpenFile(const FilePath& path, const char* mode) = 0;
  virtual bool CreateExclusiveFile(const FilePath& path) = 0;
  virtual bool RemoveFile(const FilePath& path) = 0;
  virtual bool RemoveEmptyFolder(const FilePath& folder) = 0;
  virtual bool RemoveFolderContents(const FilePath& folder);
  virtual bool RemoveFolderTree(const FilePath& folder);
  virtual bool MakeFolder(const FilePath& folder) = 0;
  virtual bool MoveFolder(const FilePath& from, const FilePath& to) = 0;
  virtual bool MoveFile(const FilePath& from, const FilePath& to) = 0;
  virtual bool CopyFile(const FilePath& from, const FilePath& to) = 0;
  virtual bool IsFolder(const FilePath& path) = 0;
  virtual bool IsFile(const FilePath& path) = 0;
  virtual bool IsMissing(const FilePath& path) = 0;
  virtual bool IsInTemporaryFolder(const FilePath& path) = 0;
  virtual bool TemporaryFolder(FilePath* path, bool create, const std::string* append) = 0;
  virtual std::string MakeTemporaryFileName(const FilePath& folder, const std::string& prefix) = 0;
  virtual bool FileSize(const FilePath& path, size_t* size) = 0;
  virtual bool FileTime(const FilePath& path, FileTimeType which, time_t* time) = 0;
  virtual bool ApplicationPath(FilePath* path) = 0;
  virtual bool ApplicationDataFolder(FilePath* path, bool per_user = true) = 0;
  virtual bool ApplicationTemporaryFolder(FilePath* path) = 0;
  virtual bool FreeDiskSpace(const FilePath& path, int64_t* free_bytes) = 0;
  virtual FilePath CurrentFolder() = 0;

  bool CopyFolder(const FilePath& from, const FilePath& to);
  bool CopyFileOrFolder(const FilePath& from, const FilePath& to);

  const std::string& organization_name() const { return organization_name_; }
  const std::string& application_name() const { return application_name_; }

 protected:
  std::string organization_name_;
  std::string application_name_;
};

// The platform's file system. Holds no locks; one process-wide instance (Filesystem()).
class UnixFilesystem : public FilesystemInterface {
 public:
  UnixFilesystem();

  std::unique_ptr<FileStream> OpenFile(const FilePath& path, const char* mode) override;
  bool CreateExclusiveFile(const FilePath& path) override;
  bool RemoveFile(const FilePath& path) override;
  bool RemoveEmptyFolder(const FilePath& folder) override;
  bool MakeFolder(const FilePath& folder) override;
  virtual bool MakeFolder(const FilePath& folder, mode_t mode);
  bool MoveFolder(const FilePath& from, const FilePath& to) override;
  bool MoveFile(const FilePath& from, const FilePath& to) override;
  // Fails when any read, write or the final close fails.
  bool CopyFile(const FilePath& from, const FilePath& to) override;
  bool IsFolder(const FilePath& path) override;
  bool IsFile(const FilePath& path) override;
  bool IsMissing(const FilePath& path) override;
  bool IsInTemporaryFolder(const FilePath& path) override;
  bool TemporaryFolder(FilePath* path, bool create, const std::string* append) override;
  std::string MakeTemporaryFileName(const FilePath& folder, const std::string& prefix) override;
  bool FileSize(const FilePath& path, size_t* size) override;
  bool FileTime(const FilePath& path, FileTimeType which, time_t* time) override;
  bool ApplicationPath(FilePath* path) override;
  bool ApplicationDataFolder(FilePath* path, bool per_user = true) override;
  bool ApplicationTemporaryFolder(FilePath* path) override;
  bool FreeDiskSpace(const FilePath& path, int64_t* free_bytes) override;
  FilePath CurrentFolder() override;

  // The application's support folder: the platform's data folder (platform::dataFolder())
  // with a trailing "/", unless set here by a test. Call before the first file-system use
  // on other threads.
  static void SetApplicationSupportFolder(const std::string& folder);
  static std::string ApplicationSupportFolder();
  // The first program argument, for ApplicationPath.
  static void SetApplicationPath(const std::string& argv0);
};

// The process-wide file system, created on first use and never destroyed.
UnixFilesystem& Filesystem();

}  // namespace duv
