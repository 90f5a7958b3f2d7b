/*
 * Splits and joins path names, walks directories and carries out file operations through POSIX and
 * stdio calls. FilePath keeps folder, base name and extension apart, and a folder text ends in a
 * separator, which the folder operations depend on. The recursive copy and removal in
 * FilesystemInterface are built from DirectoryIterator and the single-entry operations that
 * UnixFilesystem supplies. Application folder and path settings are process-wide and guarded by
 * one mutex.
 */
#include "engine/base/duv_fileutils.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "engine/base/duv_logging.h"
#include "platform/runloop/data_folder.h"

namespace duv {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// An empty text stays empty, so an unset folder does not turn into the root "/".
std::string WithTrailingSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

struct FolderSettings {
  std::mutex mutex;
  std::string support;
  std::string app_path;
};

// Allocated once and never freed, so the settings remain usable while other static objects are
// being destroyed at exit.
FolderSettings& Folders() {
  static FolderSettings* settings = new FolderSettings();
  return *settings;
}

// The engine keeps its files below the platform's one data folder, and its temporary
// files where the platform's go.
std::string DefaultSupportFolder() { return WithTrailingSlash(platform::dataFolder()); }

std::string TemporaryFolderText() { return WithTrailingSlash(platform::temporaryFolder()); }

bool StatPath(const FilePath& path, struct stat* st) {
  return ::stat(path.pathname().c_str(), st) == 0;
}

}  // namespace

// --- FilePath ---

FilePath::FilePath(const std::string& path) { SetPathname(path); }

FilePath::FilePath(const std::string& folder, const std::string& filename) {
  SetFolder(folder);
  SetFilename(filename);
}

// An empty path becomes "." plus the delimiter, so system calls get the current folder instead of
// an empty string.
std::string FilePath::pathname() const {
  if (empty()) return std::string(".") + delimiter_;
  return folder_ + basename_ + extension_;
}

// The separator stays with the folder: "/a/b.txt" splits into "/a/" and "b.txt", while "/a/b/" is
// all folder with an empty file name.
void FilePath::SetPathname(const std::string& path) {
  const size_t pos = path.find_last_of("/\\");
  if (pos == std::string::npos) {
    SetFolder("");
    SetFilename(path);
  } else {
    SetFolder(path.substr(0, pos + 1));
    SetFilename(path.substr(pos + 1));
  }
}

void FilePath::SetFolder(const std::string& folder) {
  folder_ = folder;
  if (!folder_.empty() && !IsSeparator(folder_.back())) folder_ += delimiter_;
}

void FilePath::AppendFolder(const std::string& folder) {
  folder_ += folder;
  if (!folder_.empty() && !IsSeparator(folder_.back())) folder_ += delimiter_;
}

// The last dot starts the extension: "data.tar.gz" gives "data.tar" and ".gz". A leading dot does
// not count, so ".profile" is all base name.
bool FilePath::SetFilename(const std::string& filename) {
  const size_t pos = filename.rfind('.');
  if (pos == std::string::npos || pos == 0) {
    return SetExtension("") && SetBasename(filename);
  }
  return SetExtension(filename.substr(pos)) && SetBasename(filename.substr(0, pos));
}

bool FilePath::SetBasename(const std::string& basename) {
  if (basename.find_first_of("/\\") != std::string::npos) return false;
  basename_ = basename;
  return true;
}

// Takes "txt" and ".txt" alike and stores ".txt". The dot search starts at index 1 to let the
// leading one pass. A lone "." is kept, so a name such as "a." is put together again unchanged.
bool FilePath::SetExtension(const std::string& extension) {
  if (extension.find_first_of("/\\") != std::string::npos ||
      extension.find('.', 1) != std::string::npos) {
    return false;
  }
  if (extension.empty() || extension[0] == '.') {
    extension_ = extension;
  } else {
    extension_ = "." + extension;
  }
  return true;
}

// The search starts before the trailing separator: "/a/b/" gives "/a/". Both "/" and "a/" give an
// empty string, which ends an upward walk such as the one in FreeDiskSpace.
std::string FilePath::parent_folder() const {
  if (folder_.size() <= 1) return std::string();
  for (size_t i = folder_.size() - 1; i-- > 0;) {
    if (IsSeparator(folder_[i])) return folder_.substr(0, i + 1);
  }
  return std::string();
}

// --- DirectoryIterator ---

DirectoryIterator::DirectoryIterator() = default;

DirectoryIterator::~DirectoryIterator() {
  if (dir_) closedir(dir_);
}

// The old handle is closed and dir_ replaced at once, so a failed opendir leaves null and the
// destructor does not close twice. The first entry is loaded here, which is why callers loop with
// do and while.
bool DirectoryIterator::Start(const FilePath& folder) {
  directory_ = folder.pathname();
  if (dir_) closedir(dir_);
  dirent_ = nullptr;
  dir_ = opendir(directory_.c_str());
  if (dir_ == nullptr) return false;
  dirent_ = readdir(dir_);
  if (dirent_ == nullptr) return false;
  return ReadStatus();
}

bool DirectoryIterator::Next() {
  if (dir_ == nullptr) return false;
  dirent_ = readdir(dir_);
  if (dirent_ == nullptr) return false;
  return ReadStatus();
}

bool DirectoryIterator::ReadStatus() {
  // The entry name is relative to the folder being read, not to the working directory, so it needs
  // the folder in front.
  const std::string path = WithTrailingSlash(directory_) + dirent_->d_name;
  return ::stat(path.c_str(), &stat_) == 0;
}

bool DirectoryIterator::IsFolder() const { return S_ISDIR(stat_.st_mode); }

// Valid only while an entry is loaded. The text is copied out because the next readdir may
// overwrite it.
std::string DirectoryIterator::Name() const {
  DUV_CHECK(dirent_ != nullptr);
  return dirent_->d_name;
}

int64_t DirectoryIterator::Size() const { return static_cast<int64_t>(stat_.st_size); }

time_t DirectoryIterator::ModifyTime() const { return stat_.st_mtime; }

// --- FilesystemInterface defaults ---

std::unique_ptr<DirectoryIterator> FilesystemInterface::NewDirectoryIterator() {
  return std::make_unique<DirectoryIterator>();
}

// Recurses through RemoveFolderTree for subfolders. A failed entry does not stop the loop; the
// rest are still tried and the result is false.
bool FilesystemInterface::RemoveFolderContents(const FilePath& folder) {
  FilePath dir;
  dir.SetFolder(folder.pathname());
  std::unique_ptr<DirectoryIterator> it = NewDirectoryIterator();
  if (!it->Start(dir)) return false;
  bool success = true;
  do {
    const std::string name = it->Name();
    // In a do-while loop, continue still evaluates it->Next(), so the walk moves on. Without this
    // test the recursion would enter the folder itself and its parent.
    if (name == "." || name == "..") continue;
    FilePath sub;
    if (it->IsFolder()) {
      sub.SetFolder(dir.folder());
      sub.AppendFolder(name);
      success &= RemoveFolderTree(sub);
    } else {
      sub.SetFolder(dir.folder());
      sub.SetFilename(name);
      success &= RemoveFile(sub);
    }
  } while (it->Next());
  return success;
}

// rmdir accepts only an empty folder, so the contents must go first, and the folder is left alone
// if some of them remain.
bool FilesystemInterface::RemoveFolderTree(const FilePath& folder) {
  return RemoveFolderContents(folder) && RemoveEmptyFolder(folder);
}

// An existing target folder is accepted, so the copy merges into it and replaces files of the same
// name. After a failed entry the others are still copied.
bool FilesystemInterface::CopyFolder(const FilePath& from, const FilePath& to) {
  FilePath from_dir, to_dir;
  from_dir.SetFolder(from.pathname());
  to_dir.SetFolder(to.pathname());
  if (!MakeFolder(to_dir)) return false;
  std::unique_ptr<DirectoryIterator> it = NewDirectoryIterator();
  if (!it->Start(from_dir)) return false;
  bool success = true;
  do {
    const std::string name = it->Name();
    if (name == "." || name == "..") continue;
    FilePath src, dst;
    // Subfolders are set as folders, not file names, because MakeFolder refuses a path that does
    // not end in '/'.
    if (it->IsFolder()) {
      src.SetFolder(from_dir.folder());
      src.AppendFolder(name);
      dst.SetFolder(to_dir.folder());
      dst.AppendFolder(name);
    } else {
      src = FilePath(from_dir.folder(), name);
      dst = FilePath(to_dir.folder(), name);
    }
    success &= CopyFileOrFolder(src, dst);
  } while (it->Next());
  return success;
}

bool FilesystemInterface::CopyFileOrFolder(const FilePath& from, const FilePath& to) {
  if (IsFile(from)) return CopyFile(from, to);
  return CopyFolder(from, to);
}

// --- UnixFilesystem ---

UnixFilesystem::UnixFilesystem() = default;

// An empty text brings back the default, since ApplicationSupportFolder treats an empty setting as
// unset.
void UnixFilesystem::SetApplicationSupportFolder(const std::string& folder) {
  FolderSettings& f = Folders();
  std::lock_guard<std::mutex> lock(f.mutex);
  f.support = WithTrailingSlash(folder);
}

std::string UnixFilesystem::ApplicationSupportFolder() {
  FolderSettings& f = Folders();
  std::lock_guard<std::mutex> lock(f.mutex);
  // Not remembered: a later change of the data folder moves the engine's files with the rest.
  return f.support.empty() ? DefaultSupportFolder() : f.support;
}

void UnixFilesystem::SetApplicationPath(const std::string& argv0) {
  FolderSettings& f = Folders();
  std::lock_guard<std::mutex> lock(f.mutex);
  f.app_path = argv0;
}

std::unique_ptr<FileStream> UnixFilesystem::OpenFile(const FilePath& path, const char* mode) {
  auto stream = std::make_unique<FileStream>();
  if (!stream->Open(path.pathname(), mode, nullptr)) return nullptr;
  return stream;
}

// O_EXCL makes the existence check and the creation one step, so of several callers racing for a
// name only one succeeds. A failed close is only logged, because the file has been made by then.
bool UnixFilesystem::CreateExclusiveFile(const FilePath& path) {
  const int fd = ::open(path.pathname().c_str(), O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    DUV_LOG_ERRNO(LS_ERROR, errno) << "open() failed.";
    return false;
  }
  if (::close(fd) < 0) {
    DUV_LOG_ERRNO(LS_ERROR, errno) << "close() failed.";
  }
  return true;
}

bool UnixFilesystem::RemoveFile(const FilePath& path) {
  DUV_LOG(LS_INFO) << "Deleting file:" << path.pathname();
  if (!IsFile(path)) return false;
  return ::unlink(path.pathname().c_str()) == 0;
}

bool UnixFilesystem::RemoveEmptyFolder(const FilePath& folder) {
  DUV_LOG(LS_INFO) << "Deleting folder" << folder.pathname();
  if (!IsFolder(folder)) return false;
  std::string text = folder.pathname();
  // The slash is dropped for rmdir, except from a lone "/", which would become an empty path.
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return ::rmdir(text.c_str()) == 0;
}

bool UnixFilesystem::MakeFolder(const FilePath& folder) { return MakeFolder(folder, 0755); }

// Creates missing parents by recursion. For "/a/b/c/" with only "/a/" present, it calls itself
// with "/a/b/", then "/a/", and makes the folders on the way back. An existing folder keeps its
// permissions, and the umask still narrows mode for new ones. A relative path whose first folder
// is missing returns false.
bool UnixFilesystem::MakeFolder(const FilePath& folder, mode_t mode) {
  const std::string path = folder.pathname();
  if (path.empty() || path.back() != '/') return false;
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // Only a missing path is worth creating; after another error, such as denied access, nothing is
  // attempted.
  if (errno != ENOENT) return false;
  // Create the parent first: the text up to and including the previous '/'.
  const size_t prev = path.size() >= 2 ? path.rfind('/', path.size() - 2) : std::string::npos;
  FilePath parent;
  if (prev != std::string::npos) parent.SetFolder(path.substr(0, prev + 1));
  if (parent.folder().empty() || !MakeFolder(parent, mode)) return false;
  DUV_LOG(LS_INFO) << "Creating folder: " << path;
  return ::mkdir(path.c_str(), mode) == 0;
}

bool UnixFilesystem::MoveFile(const FilePath& from, const FilePath& to) {
  if (!IsFile(from)) return false;
  DUV_LOG(LS_VERBOSE) << "Moving " << from.pathname() << " to " << to.pathname();
  if (::rename(from.pathname().c_str(), to.pathname().c_str()) == 0) return true;
  // EXDEV means the two paths lie on different file systems, which rename cannot cross; other
  // errors would not be cured by copying.
  if (errno != EXDEV) return false;
  // Across devices: the source goes only once the copy is known to be good.
  if (!CopyFile(from, to)) return false;
  return RemoveFile(from);
}

bool UnixFilesystem::MoveFolder(const FilePath& from, const FilePath& to) {
  if (!IsFolder(from)) return false;
  DUV_LOG(LS_VERBOSE) << "Moving " << from.pathname() << " to " << to.pathname();
  std::string from_text = from.pathname(), to_text = to.pathname();
  if (from_text.size() > 1 && from_text.back() == '/') from_text.pop_back();
  if (to_text.size() > 1 && to_text.back() == '/') to_text.pop_back();
  if (::rename(from_text.c_str(), to_text.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  // CopyFolder returns true only if each entry was copied, so a partial copy leaves the source
  // whole, along with whatever already reached the target.
  if (!CopyFolder(from, to)) return false;
  return RemoveFolderTree(from);
}

bool UnixFilesystem::CopyFile(const FilePath& from, const FilePath& to) {
  DUV_LOG(LS_VERBOSE) << "Copying " << from.pathname() << " to " << to.pathname();
  FILE* in = std::fopen(from.pathname().c_str(), "rb");
  if (in == nullptr) return false;
  FILE* out = std::fopen(to.pathname().c_str(), "wb");
  if (out == nullptr) {
    std::fclose(in);
    return false;
  }
  bool ok = true;
  char block[4096];
  for (;;) {
    const size_t got = std::fread(block, 1, sizeof(block), in);
    if (got > 0 && std::fwrite(block, 1, got, out) != got) {
      ok = false;
      break;
    }
    // A block that is not full means the end or a read error, and ferror tells them apart. A file
    // of 10000 bytes arrives as 4096, 4096 and 1808; one of 8192 needs a third read that returns
    // 0.
    if (got < sizeof(block)) {
      if (std::ferror(in)) ok = false;
      break;
    }
  }
  if (std::fclose(in) != 0) ok = false;
  // A full device often shows itself only when the buffer is flushed on close.
  if (std::fclose(out) != 0) ok = false;
  return ok;
}

bool UnixFilesystem::IsFolder(const FilePath& path) {
  struct stat st{};
  return StatPath(path, &st) && S_ISDIR(st.st_mode);
}

// Whatever exists and is not a folder counts, including devices and sockets.
bool UnixFilesystem::IsFile(const FilePath& path) {
  struct stat st{};
  return StatPath(path, &st) && !S_ISDIR(st.st_mode);
}

// False does not prove that the path exists: stat may have failed for another reason, such as
// denied access.
bool UnixFilesystem::IsMissing(const FilePath& path) {
  struct stat st{};
  return !StatPath(path, &st) && errno == ENOENT;
}

bool UnixFilesystem::IsInTemporaryFolder(const FilePath& path) {
  // Searching backwards from index 0 can match only at the start, which makes this a prefix test.
  // The trailing slash keeps "/tmpfiles/x" from matching "/tmp/".
  return path.pathname().rfind(TemporaryFolderText(), 0) == 0;
}

// The path is filled in whether or not the folder is created, so it is set even when the result is
// false.
bool UnixFilesystem::TemporaryFolder(FilePath* path, bool create, const std::string* append) {
  path->SetPathname(TemporaryFolderText());
  if (append) path->AppendFolder(*append);
  return !create || MakeFolder(*path, 0755);
}

std::string UnixFilesystem::MakeTemporaryFileName(const FilePath& folder,
                                                  const std::string& prefix) {
  std::string name = WithTrailingSlash(folder.pathname()) + prefix + "XXXXXX";
  // mkstemp replaces the six X characters in place and creates the file, which reserves the name.
  // The empty file stays on disk for the caller to use or delete.
  const int fd = mkstemp(name.data());
  if (fd < 0) return std::string();
  ::close(fd);
  return name;
}

bool UnixFilesystem::FileSize(const FilePath& path, size_t* size) {
  struct stat st{};
  if (!StatPath(path, &st)) return false;
  *size = static_cast<size_t>(st.st_size);
  return true;
}

bool UnixFilesystem::FileTime(const FilePath& path, FileTimeType which, time_t* time) {
  struct stat st{};
  if (!StatPath(path, &st)) return false;
  switch (which) {
    case FTT_CREATED: *time = st.st_ctime; return true;
    case FTT_MODIFIED: *time = st.st_mtime; return true;
    case FTT_ACCESSED: *time = st.st_atime; return true;
  }
  return false;
}

bool UnixFilesystem::ApplicationPath(FilePath* path) {
  FolderSettings& f = Folders();
  std::lock_guard<std::mutex> lock(f.mutex);
  path->SetPathname(f.app_path);
  return true;
}

bool UnixFilesystem::ApplicationDataFolder(FilePath* path, bool /*per_user*/) {
  // ApplicationSupportFolder takes the settings mutex itself, and that mutex is not recursive, so
  // it must not be held here.
  path->SetFolder(ApplicationSupportFolder());
  if (!organization_name_.empty()) path->AppendFolder(organization_name_);
  if (!application_name_.empty()) path->AppendFolder(application_name_);
  if (!MakeFolder(*path, 0700)) {
    DUV_LOG_ERRNO(LS_ERROR, errno) << "Can't CreateFolder " << path->pathname();
    return false;
  }
  // MakeFolder leaves the mode of an existing folder alone, so the last folder is set to 0700
  // explicitly.
  if (::chmod(path->pathname().c_str(), 0700) != 0) {
    DUV_LOG_ERRNO(LS_ERROR, errno) << "Can't set mode on " << path->pathname();
    return false;
  }
  return true;
}

bool UnixFilesystem::ApplicationTemporaryFolder(FilePath* path) {
  path->SetPathname(TemporaryFolderText());
  return true;
}

// statvfs needs an existing path, so missing parts are dropped first. With only "/data/" present,
// "/data/new/file.bin" loses its file name, then "new/", and "/data/" is measured. A relative path
// with nothing present ends at the current folder. The result counts the blocks open to ordinary
// users, not those reserved for root.
bool UnixFilesystem::FreeDiskSpace(const FilePath& path, int64_t* free_bytes) {
  FilePath existing = path;
  if (IsMissing(existing)) existing.SetFilename("");
  while (!existing.folder().empty() && IsMissing(existing)) {
    existing.SetFolder(existing.parent_folder());
  }
  struct statvfs vfs{};
  if (::statvfs(existing.pathname().c_str(), &vfs) != 0) return false;
  *free_bytes = static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
  return true;
}

FilePath UnixFilesystem::CurrentFolder() {
  char buf[1024];
  // A folder name that does not fit in the buffer with its terminator also fails here, and the
  // caller gets an empty path.
  if (::getcwd(buf, sizeof(buf)) == nullptr) {
    DUV_LOG_ERRNO(LS_ERROR, errno) << "getcwd() failed";
    return FilePath();
  }
  FilePath path;
  path.SetFolder(buf);
  return path;
}

// One instance serves all callers; it is made on first use and never destroyed, so it can still be
// called during exit.
UnixFilesystem& Filesystem() {
  static UnixFilesystem* filesystem = new UnixFilesystem();
  return *filesystem;
}

}  // namespace duv
