// Every writer of the program against every kind of target, as root and as an ordinary user
// (nobody): record text and data packet through `kx3816-cli convert`, PDF and CSV through
// `kx3816-cli report`, the chart's PNG through `kx3816-cli chart`, each in a process of its own
// that drops its privileges where the case asks for it. A failure prints the window's message and
// exits 1, leaves the old file as it was and no temporary file behind.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "files/RecordFiles.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

std::string read(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void put(const std::string& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}
struct stat statOf(const std::string& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st;
}
std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> n;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) n.insert(e.path().filename().string());
  return n;
}

enum class Writer { Text, Packet, Pdf, Csv, Chart };
struct WriterInfo {
  Writer writer;
  const char* name;
  const char* ext;
};
constexpr WriterInfo kWriters[] = {{Writer::Text, "record text", ".txt"},
                                   {Writer::Packet, "data packet", ".xml"},
                                   {Writer::Pdf, "PDF", ".pdf"},
                                   {Writer::Csv, "CSV", ".csv"},
                                   {Writer::Chart, "chart", ".png"}};

// The message each writer shows for a failed save.
std::string failureMessage(Writer w, const std::string& path, int error) {
  switch (w) {
    case Writer::Text:
      return "Could not save table to specified file: " + path + "\n" + std::strerror(error);
    case Writer::Packet:
      return "Cannot create file \"" + path + "\". " + std::strerror(error);
    case Writer::Chart:
      return "Could not write the chart to " + path + ": " + std::strerror(error);
    default:
      return "Cannot write " + path + ": " + std::strerror(error);
  }
}

struct Outcome {
  int status = -1;  // exit status; -1 when the process did not exit by itself
  std::string stderrText;
};

struct User {
  const char* name;
  uid_t uid;
  gid_t gid;
};

// What a target is and what becomes of it.
struct Target {
  std::string path;             // given to the writer
  std::string file;             // the file whose content is old on failure, new on success
  std::optional<int> error;     // the failure expected, none for a save that succeeds
  std::function<void()> check;  // further checks after a success
};

class SaveTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kx-targets-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
    // A copy of the command (with the program it hands painting to) every user may run, and
    // an input every user may read.
    cli_ = root_ + "/kx3816-cli";
    fs::copy_file(KX_CLI_PATH, cli_);
    ASSERT_EQ(::chmod(cli_.c_str(), 0755), 0);
    const std::string painter = root_ + "/kx3816-cli-paint";
    fs::copy_file(KX_CLI_PAINT_PATH, painter);
    ASSERT_EQ(::chmod(painter.c_str(), 0755), 0);
    input_ = root_ + "/in.xml";
    RecordTable t;
    for (int i = 1; i <= 40; ++i)
      t.append(i, i % 86400 * 1000, "1.234", "M\xA6\xB8", "IR:500V", "PI");
    ASSERT_EQ(saveRecordFile(t, input_), std::nullopt);
    ASSERT_EQ(::chmod(input_.c_str(), 0644), 0);
  }
  void TearDown() override {
    for (const auto& m : mounts_) ::umount2(m.c_str(), MNT_DETACH);
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root_, ec))
      if (e.is_directory() && !e.is_symlink()) ::chmod(e.path().c_str(), 0755);
    fs::remove_all(root_, ec);
  }

  // Runs the command for one writer as `user`, its stderr kept.
  Outcome run(Writer w, const std::string& out, const User& user) {
    std::vector<std::string> args = {cli_};
    if (w == Writer::Text || w == Writer::Packet) {
      args.insert(args.end(), {"convert", input_, out});
    } else if (w == Writer::Chart) {
      args.insert(args.end(), {"chart", input_, "--png", out});
    } else {
      args.insert(args.end(), {"report", input_, w == Writer::Pdf ? "--pdf" : "--csv", out});
    }
    const std::string errPath = root_ + "/stderr";
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (err < 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(err, 2);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      if (user.uid != ::geteuid() &&
          (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0))
        ::_exit(126);
      ::alarm(60);  // a save that waits for ever fails the case instead of the whole run
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(err);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome o;
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.stderrText = read(errPath);
    return o;
  }

  // A folder of its own for one case, owned by the user who runs it.
  std::string folder(const std::string& name, const User& user) {
    const std::string d = root_ + "/" + name;
    fs::create_directory(d);
    ::chown(d.c_str(), user.uid, user.gid);
    return d;
  }
  static void own(const std::string& p, const User& user, mode_t mode) {
    ::lchown(p.c_str(), user.uid, user.gid);
    if (!fs::is_symlink(p)) ::chmod(p.c_str(), mode);
  }

  // A small file system filled to the last byte; empty when none can be mounted here.
  std::string fullDisk(const std::string& at, const User& user) {
    if (::geteuid() != 0) return {};
    // In a mount namespace of this test's own, so that nothing stays mounted after it.
    static const bool privateMounts =
        ::unshare(CLONE_NEWNS) == 0 &&
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!privateMounts) return {};
    fs::create_directory(at);
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=256k") != 0) return {};
    mounts_.push_back(at);
    ::chown(at.c_str(), user.uid, user.gid);
    return at;
  }
  static void fill(const std::string& dir) {
    const int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }

  Target target(const std::string& kind, const std::string& ext, const User& user, bool root) {
    const std::string d = folder(kind + ext + "-" + user.name, user);
    Target t;
    if (kind == "regular file") {
      t.path = t.file = d + "/t" + ext;
      put(t.path, "old");
      own(t.path, user, 0640);
      t.check = [p = t.path, user] {
        const struct stat st = statOf(p);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << "mode kept";
        EXPECT_EQ(st.st_uid, user.uid) << "owner kept";
        EXPECT_EQ(st.st_gid, user.gid) << "group kept";
      };
    } else if (kind == "symbolic link") {
      t.file = d + "/real" + ext;
      t.path = d + "/link" + ext;
      put(t.file, "old");
      own(t.file, user, 0644);
      fs::create_symlink("real" + ext, t.path);
      own(t.path, user, 0);
      t.check = [p = t.path] { EXPECT_TRUE(fs::is_symlink(p)) << "still a link"; };
    } else if (kind == "read-only file") {
      t.path = t.file = d + "/ro" + ext;
      put(t.path, "old");
      own(t.path, user, 0444);
      // Root may write any file; an ordinary user may not write this one.
      if (!root) t.error = EACCES;
      t.check = [p = t.path] { EXPECT_EQ(statOf(p).st_mode & 07777, 0444u); };
    } else if (kind == "read-only folder") {
      t.path = t.file = d + "/f" + ext;
      put(t.path, "old");
      own(t.path, user, 0644);
      ::chmod(d.c_str(), 0555);
      const ino_t before = statOf(t.path).st_ino;
      // An ordinary user cannot replace the file, but may write it where it is.
      t.check = [p = t.path, before, root] {
        if (!root) {
          EXPECT_EQ(statOf(p).st_ino, before) << "written in place";
        }
      };
    } else if (kind == "new file in a read-only folder") {
      t.path = t.file = d + "/new" + ext;
      ::chmod(d.c_str(), 0555);
      if (!root) t.error = EACCES;
    } else if (kind == "device") {
      // A full device: /dev/full itself, or a link to it for a name the form needs.
      t.path = d + "/full" + ext;
      fs::create_symlink("/dev/full", t.path);
      t.error = ENOSPC;
    } else if (kind == "pipe without a reader") {
      t.path = d + "/pipe" + ext;
      ::mkfifo(t.path.c_str(), 0600);
      own(t.path, user, 0600);
      t.error = ENXIO;
    } else if (kind == "missing folder") {
      t.path = t.file = d + "/none/x" + ext;
      t.error = ENOENT;
    } else if (kind == "full disk") {
      const std::string disk = fullDisk(d + "/disk", user);
      if (disk.empty()) return {};
      t.path = t.file = disk + "/t" + ext;
      put(t.path, "old");
      own(t.path, user, 0644);
      fill(disk);
      t.error = ENOSPC;
    }
    return t;
  }

  std::string root_, cli_, input_;
  std::vector<std::string> mounts_;
};

TEST_F(SaveTargets, EveryWriterOnEveryTarget) {
  std::vector<User> users = {{"root", ::geteuid(), ::getegid()}};
  if (::geteuid() == 0)
    users.push_back({"nobody", kNobody, kNogroup});
  else
    std::cout << "[ SKIPPED  ] the cases as nobody need root to switch users\n";
  users[0].name = ::geteuid() == 0 ? "root" : "user";
  const char* kinds[] = {"regular file",
                         "symbolic link",
                         "read-only file",
                         "read-only folder",
                         "new file in a read-only folder",
                         "device",
                         "pipe without a reader",
                         "missing folder",
                         "full disk"};
  for (const auto& user : users) {
    const bool root = user.uid == 0;
    for (const char* kind : kinds) {
      for (const auto& w : kWriters) {
        const std::string what = std::string(kind) + ", " + w.name + ", as " + user.name;
        const Target t = target(kind, w.ext, user, root);
        if (t.path.empty()) {
          std::cout << "[ SKIPPED  ] " << what << ": no file system can be mounted here\n";
          continue;
        }
        const std::string dir = fs::path(t.file.empty() ? t.path : t.file).parent_path();
        const std::set<std::string> before = entries(dir);
        const std::string old = t.file.empty() ? std::string() : read(t.file);
        const Outcome o = run(w.writer, t.path, user);
        if (!t.error) {
          EXPECT_EQ(o.status, 0) << what << "\n" << o.stderrText;
          if (!t.file.empty()) {
            const std::string now = read(t.file);
            EXPECT_NE(now, old) << what;
            EXPECT_GT(now.size(), 1000u) << what;
          }
          if (t.check) t.check();
        } else {
          EXPECT_EQ(o.status, 1) << what << "\n" << o.stderrText;
          const std::string message = failureMessage(w.writer, t.path, *t.error) + "\n";
          EXPECT_TRUE(o.stderrText.size() >= message.size() &&
                      o.stderrText.compare(o.stderrText.size() - message.size(), message.size(),
                                           message) == 0)
              << what << ": expected " << message << "got " << o.stderrText;
          if (!t.file.empty()) {
            EXPECT_EQ(read(t.file), old) << what << ": old file as it was";
          }
        }
        std::set<std::string> expected = before;
        if (!t.error && !t.file.empty()) expected.insert(fs::path(t.file).filename().string());
        EXPECT_EQ(entries(dir), expected) << what << ": no temporary file left behind";
        if (std::string(kind) == "device") {
          EXPECT_TRUE(fs::is_character_file("/dev/full"));
        }
        if (std::string(kind) == "pipe without a reader") {
          EXPECT_TRUE(fs::is_fifo(t.path));
        }
      }
    }
  }
}

}  // namespace
}  // namespace kx
