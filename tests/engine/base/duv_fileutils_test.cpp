/*
 * Runs path and file operations against known answers. The first tests only take path texts apart
 * and put them together; the others work on real files below a scratch folder that the fixture
 * creates before each test and removes after it. Content is mostly written and read back with
 * standard streams, so a check does not lean on the code it is checking. Several tests replace the
 * console seam to see which lines an operation logs.
 */
#include "engine/base/duv_fileutils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/duv_logging.h"
#include "platform/runloop/data_folder.h"
#include "tests/support/scratch.h"

namespace duv {
namespace {

TEST(FilePathTest, SplitsPathTexts) {
  struct Case {
    std::string text;
    std::string folder, basename, extension, pathname;
  };
  // The extension starts at the last dot of the file name, so "archive.tar.gz" splits into
  // "archive.tar" and ".gz". A dot that begins the name (".profile") or sits in the folder
  // ("/dir.d/file") starts no extension. Both '/' and '\' end a folder.
  const std::vector<Case> cases = {
      {"/a/b/c.txt", "/a/b/", "c", ".txt", "/a/b/c.txt"},
      {".profile", "", ".profile", "", ".profile"},
      {"", "", "", "", "./"},
      {"noext", "", "noext", "", "noext"},
      {"a/b/", "a/b/", "", "", "a/b/"},
      {"archive.tar.gz", "", "archive.tar", ".gz", "archive.tar.gz"},
      {"c:\\logs\\x.log", "c:\\logs\\", "x", ".log", "c:\\logs\\x.log"},
      {"/dir.d/file", "/dir.d/", "file", "", "/dir.d/file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const FilePath path(c.text);
    EXPECT_EQ(path.folder(), c.folder);
    EXPECT_EQ(path.basename(), c.basename);
    EXPECT_EQ(path.extension(), c.extension);
    EXPECT_EQ(path.pathname(), c.pathname);
    // An empty path still reports empty() although its pathname reads "./".
    EXPECT_EQ(path.empty(), c.text.empty());
  }
}

TEST(FilePathTest, ExtensionBasenameAndFolderRules) {
  struct Case {
    std::string extension;
    bool accepted;
    std::string stored;
  };
  // An accepted extension gets its leading dot if it lacks one, and "" removes the extension. A
  // second dot or a folder delimiter is refused, and the old ".old" must then survive.
  const std::vector<Case> cases = {
      {"txt", true, ".txt"}, {".txt", true, ".txt"}, {"", true, ""},
      {"tar.gz", false, ".old"}, {".a/b", false, ".old"}, {"a\\b", false, ".old"},
  };
  for (const Case& c : cases) {
    // A new path for each case, so that ".old" after a refusal is the starting value and not
    // something left by the case before.
    FilePath path("/x/name.old");
    EXPECT_EQ(path.SetExtension(c.extension), c.accepted) << c.extension;
    EXPECT_EQ(path.extension(), c.stored) << c.extension;
  }

  FilePath path("/x/name.old");
  EXPECT_FALSE(path.SetBasename("a/b"));
  EXPECT_EQ(path.basename(), "name");

  // Neither argument ends in a delimiter; the path supplies it: "/var/log" becomes "/var/log/",
  // then "/var/log/app/".
  path.SetFolder("/var/log");
  path.AppendFolder("app");
  EXPECT_EQ(path.pathname(), "/var/log/app/name.old");
  EXPECT_EQ(FilePath("logs", "a.txt").pathname(), "logs/a.txt");
}

TEST(FilePathTest, ParentFolderDropsTheLastComponent) {
  // The result keeps its trailing delimiter, as in "/a/b/" to "/a/". The root, a single relative
  // component and the empty folder all end at "".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/a/b/", "/a/"}, {"/a/", "/"}, {"/", ""}, {"a/", ""}, {"", ""}, {"x/y/z/", "x/y/"},
  };
  for (const auto& [folder, parent] : cases) {
    FilePath path;
    path.SetFolder(folder);
    EXPECT_EQ(path.parent_folder(), parent) << folder;
  }
}

// A fresh folder under the temporary folder for each test.
class FilesystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string made = duvtest::makeScratchDir("duv_fs");
    ASSERT_FALSE(made.empty());
    // The trailing slash lets the helpers and tests append relative names directly.
    root_ = made + "/";
  }
  void TearDown() override {
    // The seams some tests install write to a vector local to the test body, which is gone by now,
    // so they are dropped before anything else here can log.
    SetLogSeams({});
    UnixFilesystem::SetApplicationSupportFolder("");
    FilePath root;
    root.SetFolder(root_);
    Filesystem().RemoveFolderTree(root);
  }

  static void WriteText(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is in the file when the
    // helper returns.
    std::ofstream(path, std::ios::binary) << text;
  }
  // A file that cannot be opened reads as "", the same as an empty one; tests that care about the
  // difference ask IsMissing().
  static std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Folder("w") names the folder "w/", whereas File("w") has no trailing delimiter and names a
  // file. MakeFolder() depends on that difference.
  FilePath Folder(const std::string& rel) const {
    FilePath p;
    p.SetFolder(root_ + rel);
    return p;
  }
  FilePath File(const std::string& rel) const { return FilePath(root_ + rel); }

  std::string root_;
};

TEST_F(FilesystemTest, MakeFolderCreatesMissingParentsAndNeedsTheTrailingDelimiter) {
  std::vector<std::string> console;
  LogSeams seams;
  seams.console = [&console](std::string_view line) { console.emplace_back(line); };
  SetLogSeams(std::move(seams));

  EXPECT_TRUE(Filesystem().MakeFolder(Folder("y/z")));
  EXPECT_TRUE(Filesystem().IsFolder(Folder("y/z")));
  // One line for each folder really created, the parent first; the existing root adds none.
  EXPECT_THAT(console, ::testing::ElementsAre("Creating folder: " + root_ + "y/\n",
                                              "Creating folder: " + root_ + "y/z/\n"));
  EXPECT_FALSE(Filesystem().MakeFolder(File("w")));
  EXPECT_TRUE(Filesystem().IsMissing(File("w")));
  // A plain file that already has the folder's name makes the call fail.
  WriteText(root_ + "plain", "x");
  EXPECT_FALSE(Filesystem().MakeFolder(Folder("plain")));
}

TEST_F(FilesystemTest, ListsCopiesMovesAndRemovesTrees) {
  ASSERT_TRUE(Filesystem().MakeFolder(Folder("src/sub")));
  const std::string big(10000, 'q');
  WriteText(root_ + "src/a.txt", "alpha");
  WriteText(root_ + "src/sub/b.bin", big);

  std::map<std::string, std::pair<bool, int64_t>> seen;
  DirectoryIterator it;
  ASSERT_TRUE(it.Start(Folder("src")));
  // Start() already stands on the first entry, so the body runs before Next(). The listing
  // includes ".", which code that descends into folders has to skip.
  do {
    seen[it.Name()] = {it.IsFolder(), it.IsFolder() ? 0 : it.Size()};
  } while (it.Next());
  EXPECT_EQ(seen["a.txt"], std::make_pair(false, int64_t{5}));
  EXPECT_TRUE(seen["sub"].first);
  EXPECT_TRUE(seen.count("."));

  ASSERT_TRUE(Filesystem().CopyFolder(Folder("src"), Folder("copy")));
  EXPECT_EQ(ReadText(root_ + "copy/sub/b.bin"), big);
  EXPECT_EQ(ReadText(root_ + "copy/a.txt"), "alpha");

  // A move has to leave nothing at the old name and the whole content at the new one.
  ASSERT_TRUE(Filesystem().MoveFile(File("copy/a.txt"), File("moved.txt")));
  EXPECT_TRUE(Filesystem().IsMissing(File("copy/a.txt")));
  EXPECT_EQ(ReadText(root_ + "moved.txt"), "alpha");
  size_t size = 0;
  ASSERT_TRUE(Filesystem().FileSize(File("moved.txt"), &size));
  EXPECT_EQ(size, 5u);
  EXPECT_FALSE(Filesystem().MoveFile(File("missing"), File("x")));

  ASSERT_TRUE(Filesystem().RemoveFolderTree(Folder("copy")));
  EXPECT_TRUE(Filesystem().IsMissing(Folder("copy")));
  // Each removal call refuses the other kind of entry: RemoveFile() a folder, RemoveEmptyFolder()
  // a file.
  EXPECT_FALSE(Filesystem().RemoveFile(Folder("src")));
  EXPECT_FALSE(Filesystem().RemoveEmptyFolder(File("moved.txt")));
}

TEST_F(FilesystemTest, FailedCopyOrMoveKeepsTheSourceAndReportsFailure) {
  struct stat tmp_st{}, dev_st{};
  ASSERT_EQ(stat(root_.c_str(), &tmp_st), 0);
  // /dev/full can be opened, but each write to it fails for lack of space, which gives a copy that
  // breaks after it has started.
  ASSERT_EQ(stat("/dev/full", &dev_st), 0);
  WriteText(root_ + "data", std::string(100000, 'd'));

  EXPECT_FALSE(Filesystem().CopyFile(File("data"), FilePath("/dev/full")));
  EXPECT_FALSE(Filesystem().CopyFile(File("missing"), File("other")));
  // A rename works only within one device. On the same device a move might rename instead of
  // copying, and the failing write would never be reached.
  if (tmp_st.st_dev == dev_st.st_dev) GTEST_SKIP() << "/dev/full is on the same device";
  EXPECT_FALSE(Filesystem().MoveFile(File("data"), FilePath("/dev/full")));
  EXPECT_EQ(ReadText(root_ + "data").size(), 100000u);
}

TEST_F(FilesystemTest, ExclusiveFilesAreCreatedOnceForTheOwnerOnly) {
  ASSERT_TRUE(Filesystem().CreateExclusiveFile(File("secret")));
  struct stat st{};
  ASSERT_EQ(stat((root_ + "secret").c_str(), &st), 0);
  // The mask drops the file type bits and leaves only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::vector<std::string> console;
  LogSeams seams;
  seams.console = [&console](std::string_view line) { console.emplace_back(line); };
  SetLogSeams(std::move(seams));
  EXPECT_FALSE(Filesystem().CreateExclusiveFile(File("secret")));
  ASSERT_EQ(console.size(), 1u);
  // The second creation fails because the file exists: 0x11 is 17, EEXIST on Linux. The text after
  // the bracket is left unchecked.
  EXPECT_THAT(console[0], ::testing::StartsWith("*E*:open() failed. : [0x00000011] "));
}

TEST_F(FilesystemTest, TemporaryNamesTimesAndFreeSpace) {
  const std::string name = Filesystem().MakeTemporaryFileName(Folder(""), "pre");
  ASSERT_THAT(name, ::testing::StartsWith(root_ + "pre"));
  // Nine characters follow the root: the three of "pre" and six generated ones. The file itself
  // has been created as well, which reserves the name.
  EXPECT_EQ(name.size(), root_.size() + 9);
  EXPECT_TRUE(Filesystem().IsFile(FilePath(name)));

  time_t modified = 0;
  ASSERT_TRUE(Filesystem().FileTime(FilePath(name), FTT_MODIFIED, &modified));
  EXPECT_LE(std::abs(modified - std::time(nullptr)), 60);
  EXPECT_FALSE(Filesystem().FileTime(FilePath(name), static_cast<FileTimeType>(7), &modified));

  int64_t free_bytes = 0;
  // None of these folders exists, yet the free space must still be found.
  EXPECT_TRUE(Filesystem().FreeDiskSpace(File("no/such/deep/file"), &free_bytes));
  EXPECT_GT(free_bytes, 0);
}

TEST_F(FilesystemTest, ApplicationDataFolderIsPrivate) {
  UnixFilesystem::SetApplicationSupportFolder(root_ + "support");
  FilePath data;
  ASSERT_TRUE(Filesystem().ApplicationDataFolder(&data));
  // The folder was set without a trailing slash and did not exist; the call adds the slash and
  // creates it for the owner only.
  EXPECT_EQ(data.pathname(), root_ + "support/");
  struct stat st{};
  ASSERT_EQ(stat(data.pathname().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(FilesystemTest, EngineFilesGoWhereThePlatformKeepsItsOwn) {
  platform::setDataFolder(root_ + "data");
  FilePath data;
  ASSERT_TRUE(Filesystem().ApplicationDataFolder(&data));
  EXPECT_EQ(data.pathname(), root_ + "data/");
  platform::setDataFolder(root_ + "moved");
  ASSERT_TRUE(Filesystem().ApplicationDataFolder(&data));
  EXPECT_EQ(data.pathname(), root_ + "moved/") << "a moved data folder takes the engine's files along";
  // The data folder is process-wide and TearDown() does not reset it, so it is cleared here for
  // later tests.
  platform::setDataFolder("");
  FilePath temporary;
  ASSERT_TRUE(Filesystem().ApplicationTemporaryFolder(&temporary));
  EXPECT_EQ(temporary.pathname(), platform::temporaryFolder() + "/");
}

TEST_F(FilesystemTest, PrivateOpenCreatesAndNarrowsFilesToTheUser) {
  // With this mask an ordinary new file gets 0644, so 0600 below can only come from OpenPrivate().
  const duvtest::UmaskScope umask(022);
  FileStream created;
  ASSERT_TRUE(created.OpenPrivate(root_ + "new.txt", "a+", nullptr));
  EXPECT_EQ(duvtest::permissionsOf(root_ + "new.txt"), 0600);
  { std::ofstream(root_ + "old.txt") << "kept"; }
  ASSERT_EQ(duvtest::permissionsOf(root_ + "old.txt"), 0644);
  FileStream appended;
  // Opening an existing file narrows its permissions too, and appending leaves its content in
  // place.
  ASSERT_TRUE(appended.OpenPrivate(root_ + "old.txt", "a", nullptr));
  EXPECT_EQ(duvtest::permissionsOf(root_ + "old.txt"), 0600);
  int error = 0;
  FileStream exclusive;
  // The "x" asks for a new file, so an existing one must be refused without being truncated; the
  // read below still finds "kept".
  EXPECT_FALSE(exclusive.OpenPrivate(root_ + "old.txt", "wx", &error));
  EXPECT_EQ(error, EEXIST);
  FileStream reader;
  ASSERT_TRUE(reader.OpenPrivate(root_ + "old.txt", "r", nullptr));
  EXPECT_TRUE(reader.IsFileReadOnly());
  char text[8] = {};
  size_t read = 0;
  EXPECT_EQ(reader.Read(text, 4, &read, nullptr), SR_SUCCESS);
  EXPECT_EQ(std::string(text, read), "kept");
}

TEST_F(FilesystemTest, FileStreamReadsWritesAndSeeks) {
  auto out = Filesystem().OpenFile(File("f.bin"), "wb");
  ASSERT_NE(out, nullptr);
  out->WriteUInt32(0x01020304);
  size_t written = 0;
  EXPECT_EQ(out->Write(nullptr, 3, &written, nullptr), SR_SUCCESS);  // three zero bytes
  EXPECT_EQ(written, 3u);
  out->WriteString("hello");
  out->Close();
  EXPECT_EQ(out->GetState(), SS_CLOSED);
  // A closed stream answers SR_EOS, while a stream opened only for reading answers SR_ERROR when
  // given real data.
  EXPECT_EQ(out->Write("x", 1, &written, nullptr), SR_EOS);

  auto in = Filesystem().OpenFile(File("f.bin"), "rb");
  ASSERT_NE(in, nullptr);
  EXPECT_TRUE(in->IsFileReadOnly());
  EXPECT_EQ(in->Write("x", 1, &written, nullptr), SR_ERROR);
  uint32_t value = 0;
  in->ReadUInt32(&value);
  EXPECT_EQ(value, 0x01020304u);
  EXPECT_EQ(in->Write(nullptr, 3, &written, nullptr), SR_SUCCESS);  // a forward seek
  size_t pos = 0, size = 0, available = 0;
  ASSERT_TRUE(in->GetPosition(&pos));
  ASSERT_TRUE(in->GetSize(&size));
  ASSERT_TRUE(in->GetAvailable(&available));
  // Four bytes of the integer and three skipped zero bytes put the position at 7.
  EXPECT_EQ(pos, 7u);
  EXPECT_EQ(available, size - 7);
  std::string text;
  in->ReadString(&text);
  EXPECT_EQ(text, "hello");
  char byte;
  size_t read = 0;
  EXPECT_EQ(in->Read(&byte, 1, &read, nullptr), SR_EOS);
  // Seeking back works after the end was reached. Offset 4 holds the first of the three zero
  // bytes.
  EXPECT_TRUE(in->SetPosition(4));
  EXPECT_EQ(in->Read(&byte, 1, &read, nullptr), SR_SUCCESS);
  EXPECT_EQ(byte, 0);

  // OpenFile() reports failure as null, whereas Open() returns false and hands out the error
  // number.
  EXPECT_EQ(Filesystem().OpenFile(File("missing/f"), "rb"), nullptr);
  FileStream closed;
  int error = 0;
  EXPECT_FALSE(closed.Open(root_ + "missing/f", "rb", &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(closed.Read(&byte, 1, &read, nullptr), SR_EOS);
  EXPECT_FALSE(closed.Flush());
}

}  // namespace
}  // namespace duv
