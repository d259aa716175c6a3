// Large files written on a second thread: every byte lands where it belongs whatever the
// pieces it came in, a failure on the thread is reported instead of ending the program, and a
// writing dropped half-way stops its thread.

#include "files/WriteBehind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/SafeWriter.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
// Small blocks, so that many go by in a small file.
constexpr size_t kBlock = 16384;

// Bytes that differ with their place, so that a block written twice, skipped or out of order
// shows.
std::string pattern(size_t from, size_t to) {
  std::vector<uint64_t> words(to / 8 + 1);
  for (size_t i = 0; i < words.size(); ++i) words[i] = (i + 1) * 0x9E3779B97F4A7C15ULL;
  return std::string(reinterpret_cast<const char*>(words.data()) + from, to - from);
}

std::string readAll(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class WriteBehindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kx-behind-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // A file holding the pattern's first `start` bytes, its offset at their end.
  int fileWithHead(const std::string& p, size_t start) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string head = pattern(0, start);
    if (fd >= 0 && !head.empty()) {
      EXPECT_EQ(::write(fd, head.data(), head.size()), ssize_t(start));
    }
    return fd;
  }

  fs::path dir_;
};

// A limit on the size of files stands in for a full disk; SIGXFSZ keeps its default action,
// which would end the test program if the writing thread let it through.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    struct rlimit small = old_;
    small.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old_); }
  bool ok() const { return ok_; }

 private:
  struct rlimit old_ {};
  bool ok_ = false;
};

TEST_F(WriteBehindTest, EveryByteLandsInPlaceWhateverThePieces) {
  const struct {
    const char* description;
    size_t start;                // bytes already in the file
    std::vector<size_t> pieces;  // sizes handed over, repeated until the end
    size_t end;
  } cases[] = {
      {"whole blocks from the start", 0, {kBlock}, 3 * kBlock},
      {"odd pieces from an unaligned offset",
       4097,
       {1, 4095, 65537, kBlock + 3},
       3 * kBlock + 12345},
      {"less than a block, written at the end", 100, {999}, 5000},
      {"one piece larger than both blocks", 0, {5 * kBlock + 1}, 5 * kBlock + 1},
      {"ends on a block's end", 4096, {kBlock / 2}, 4096 + 4 * kBlock},
      {"more blocks than may wait, with flushes of the disk between",
       333,
       {kBlock * 3 / 2, 7, kBlock - 1},
       (2 * WriteBehind::kSyncBlocks + 5) * kBlock + 77},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    const std::string p = path("out");
    const int fd = fileWithHead(p, c.start);
    ASSERT_GE(fd, 0);
    const std::string body = pattern(c.start, c.end);
    {
      WriteBehind behind(fd, c.start, kBlock);
      size_t at = 0;
      for (size_t i = 0; at < body.size(); ++i) {
        const size_t n = std::min(c.pieces[i % c.pieces.size()], body.size() - at);
        ASSERT_TRUE(behind.write(body.data() + at, n));
        at += n;
      }
      EXPECT_EQ(behind.finish(), 0);
      EXPECT_FALSE(behind.write("x", 1)) << "nothing is taken after the end";
    }
    ::close(fd);
    const std::string got = readAll(p);
    ASSERT_EQ(got.size(), c.end);
    EXPECT_TRUE(got == pattern(0, c.end)) << "bytes out of place";
  }
}

TEST_F(WriteBehindTest, AFailureOnTheThreadIsReportedAndTheProgramLives) {
  const int fd = fileWithHead(path("full"), 0);
  ASSERT_GE(fd, 0);
  const std::string body = pattern(0, 4 * kBlock);
  int error = 0;
  {
    const FileSizeLimit limit(kBlock + 3 * 4096);  // the second block fails part-way
    ASSERT_TRUE(limit.ok());
    WriteBehind behind(fd, 0, kBlock);
    bool refused = false;
    for (size_t at = 0; at < body.size() && !refused; at += kBlock / 4)
      refused = !behind.write(body.data() + at, kBlock / 4);
    error = behind.finish();
    EXPECT_EQ(behind.error(), error);
    EXPECT_FALSE(behind.write(body.data(), 1));
  }
  ::close(fd);
  EXPECT_EQ(error, EFBIG);
  const std::string got = readAll(path("full"));
  EXPECT_LE(got.size(), kBlock + 3 * 4096);
  EXPECT_TRUE(got == body.substr(0, got.size())) << "what was written is in place";
}

TEST_F(WriteBehindTest, DroppedHalfWayItsThreadStops) {
  const int fd = fileWithHead(path("dropped"), 0);
  ASSERT_GE(fd, 0);
  const std::string body = pattern(0, 3 * kBlock + 10);
  {
    WriteBehind behind(fd, 0, kBlock);
    ASSERT_TRUE(behind.write(body.data(), body.size()));
  }  // no finish(): whatever the thread was writing ends, the rest is dropped
  const off_t size = ::lseek(fd, 0, SEEK_CUR);
  ::close(fd);
  EXPECT_LE(size, off_t(3 * kBlock)) << "the last, partial block is never written";
  EXPECT_EQ(size % off_t(kBlock), 0);
  const std::string got = readAll(path("dropped"));
  EXPECT_TRUE(got == body.substr(0, got.size()));
}

// Through the file writer: a file past the size where it is written behind.
TEST_F(WriteBehindTest, LargeSavesAreWholeOrLeaveTheOldFile) {
  const std::string target = path("large.txt");
  std::ofstream(target, std::ios::binary) << "old";
  const size_t size = (size_t{140} << 20) + 777;
  const std::string body = pattern(0, size);
  const auto save = [&] {
    SafeWriter w(target);
    if (!w.open()) return w.error();
    for (size_t at = 0; at < size; at += 1000003)
      if (!w.write(body.data() + at, std::min<size_t>(1000003, size - at))) return w.error();
    return w.commit() ? 0 : w.error();
  };
  {
    const FileSizeLimit limit(size - 4096);
    ASSERT_TRUE(limit.ok());
    EXPECT_EQ(save(), EFBIG);
  }
  EXPECT_EQ(readAll(target), "old");
  ASSERT_EQ(save(), 0);
  const std::string got = readAll(target);
  ASSERT_EQ(got.size(), size);
  EXPECT_TRUE(got == body);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
      << "no temporary file left behind";
}

}  // namespace
}  // namespace kx
