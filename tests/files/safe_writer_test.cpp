// The file writer on its own: what each kind of target gets, and what a failure leaves.

#include "files/SafeWriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <chrono>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

namespace kx {
namespace {

namespace fs = std::filesystem;

class SafeWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kx-writer-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void put(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  std::set<std::string> names() const {
    std::set<std::string> n;
    for (const auto& e : fs::directory_iterator(dir_)) n.insert(e.path().filename().string());
    return n;
  }
  static ino_t inode(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  // Opens, writes and commits; the error on failure, 0 on success.
  static int save(const std::string& p, const std::string& bytes,
                  SafeWriter::Mode* mode = nullptr) {
    SafeWriter w(p);
    const bool ok = w.open() && w.write(bytes) && w.commit();
    if (mode) *mode = w.mode();
    return ok ? 0 : w.error();
  }

  fs::path dir_;
};

TEST_F(SafeWriterTest, RegularFilesAreReplacedKeepingModeOwnerAndGroup) {
  SafeWriter::Mode mode{};
  ASSERT_EQ(save(path("new.txt"), "first", &mode), 0);
  EXPECT_EQ(mode, SafeWriter::Mode::Replace);
  EXPECT_EQ(read(path("new.txt")), "first");
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(fs::status(path("new.txt")).permissions(), static_cast<fs::perms>(0666 & ~mask));

  ASSERT_EQ(::chmod(path("new.txt").c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(path("new.txt").c_str(), 65534, 65534), 0);
  }
  const ino_t before = inode(path("new.txt"));
  ASSERT_EQ(save(path("new.txt"), "second, longer", &mode), 0);
  EXPECT_EQ(mode, SafeWriter::Mode::Replace);
  EXPECT_NE(inode(path("new.txt")), before) << "replaced, not rewritten";
  EXPECT_EQ(read(path("new.txt")), "second, longer");
  struct stat st {};
  ASSERT_EQ(::stat(path("new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
  EXPECT_EQ(names(), std::set<std::string>{"new.txt"}) << "no temporary file left behind";
}

TEST_F(SafeWriterTest, LinksStayLinksAndTheFileTheyNameIsWritten) {
  fs::create_directory(path("sub"));
  put(path("sub/real.txt"), "old");
  fs::create_symlink("sub/real.txt", path("relative"));  // relative to the link's folder
  fs::create_symlink(path("relative"), path("chain"));   // a link to a link
  fs::create_symlink("sub/made.txt", path("dangling"));  // names a file yet to be made
  fs::create_symlink(path("loop"), path("loop"));

  ASSERT_EQ(save(path("chain"), "through two links"), 0);
  EXPECT_TRUE(fs::is_symlink(path("chain")));
  EXPECT_TRUE(fs::is_symlink(path("relative")));
  EXPECT_EQ(read(path("sub/real.txt")), "through two links");

  ASSERT_EQ(save(path("dangling"), "made"), 0);
  EXPECT_TRUE(fs::is_symlink(path("dangling")));
  EXPECT_EQ(read(path("sub/made.txt")), "made");

  EXPECT_EQ(save(path("loop"), "x"), ELOOP);
  EXPECT_EQ(names(), (std::set<std::string>{"chain", "dangling", "loop", "relative", "sub"}));
}

TEST_F(SafeWriterTest, SomeoneElsesLinkInASharedFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the link to another user";
  // A folder like /tmp: everyone may write, the sticky bit on. Another user's link in it must
  // not make this user's save overwrite the file it names.
  fs::create_directory(path("shared"));
  ASSERT_EQ(::chmod(path("shared").c_str(), 01777), 0);
  put(path("mine.txt"), "mine");
  fs::create_symlink(path("mine.txt"), path("shared/trap.txt"));
  ASSERT_EQ(::lchown(path("shared/trap.txt").c_str(), 65534, 65534), 0);
  EXPECT_EQ(save(path("shared/trap.txt"), "overwritten"), EACCES);
  EXPECT_EQ(read(path("mine.txt")), "mine");
  // The user's own link there is followed.
  ASSERT_EQ(::lchown(path("shared/trap.txt").c_str(), 0, 0), 0);
  EXPECT_EQ(save(path("shared/trap.txt"), "through my link"), 0);
  EXPECT_EQ(read(path("mine.txt")), "through my link");
}

TEST_F(SafeWriterTest, FailuresLeaveTheOldFileAndNoTemporaryFile) {
  fs::create_directory(path("folder"));
  put(path("old.txt"), "old");
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {path("missing/x.txt"), ENOENT},
      {path("folder"), EISDIR},
      {path("old.txt/x"), ENOTDIR},
      {path("folder/"), EISDIR},
      {"", ENOENT},
      {"/dev/full", ENOSPC},  // a full device reports it
  };
  for (const auto& c : cases) EXPECT_EQ(save(c.path, std::string(100000, 'x')), c.error) << c.path;

  {
    // Dropped before commit: the old content stays.
    SafeWriter w(path("old.txt"));
    ASSERT_TRUE(w.open());
    ASSERT_TRUE(w.write("new"));
  }
  {
    SafeWriter w(path("old.txt"));
    ASSERT_TRUE(w.open());
    ASSERT_TRUE(w.write("new"));
    w.discard();
    EXPECT_FALSE(w.commit());
  }
  EXPECT_EQ(read(path("old.txt")), "old");
  EXPECT_EQ(names(), (std::set<std::string>{"folder", "old.txt"}));
}

TEST_F(SafeWriterTest, FileSizeLimitIsAFailureNotTheEndOfTheProgram) {
  // Past RLIMIT_FSIZE the system raises SIGXFSZ, which ends a process by default; the writer
  // must report EFBIG instead, with the signal left as it is.
  put(path("big.txt"), "old");
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int error = save(path("big.txt"), std::string(1 << 20, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(read(path("big.txt")), "old");
  EXPECT_EQ(names(), std::set<std::string>{"big.txt"});
}

TEST_F(SafeWriterTest, DevicesAndPipesAreWrittenDirectly) {
  SafeWriter::Mode mode{};
  ASSERT_EQ(save("/dev/null", "x", &mode), 0);
  EXPECT_EQ(mode, SafeWriter::Mode::Direct);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  // No reader: fails at once instead of waiting for one.
  EXPECT_EQ(save(path("pipe"), "x"), ENXIO);

  // With a reader: everything arrives and the pipe stays a pipe.
  const std::string bytes(1 << 20, 'p');
  std::string got;
  const int reader = ::open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::atomic<bool> saved{false};
  std::thread drain([&] {
    ::fcntl(reader, F_SETFL, 0);
    char buf[65536];
    // The end of the pipe reads as such before the writer has come too: read on until it has
    // been and gone.
    for (ssize_t n;;) {
      n = ::read(reader, buf, sizeof buf);
      if (n > 0) {
        got.append(buf, static_cast<size_t>(n));
      } else if (n == 0) {
        if (saved) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  });
  EXPECT_EQ(save(path("pipe"), bytes, &mode), 0);
  saved = true;
  drain.join();
  ::close(reader);
  EXPECT_EQ(mode, SafeWriter::Mode::Direct);
  EXPECT_EQ(got.size(), bytes.size());
  EXPECT_TRUE(fs::is_fifo(path("pipe")));

  // A reader that goes away: EPIPE, and the program lives on.
  const int gone = ::open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(gone, 0);
  SafeWriter w(path("pipe"));
  ASSERT_TRUE(w.open());
  ::close(gone);
  EXPECT_FALSE(w.write(bytes));
  EXPECT_EQ(w.error(), EPIPE);
  EXPECT_FALSE(w.commit());
  EXPECT_EQ(names(), std::set<std::string>{"pipe"});
}

}  // namespace
}  // namespace kx
