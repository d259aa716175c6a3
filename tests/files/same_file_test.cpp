// savesOver(): whether a save would write over a file a load reads, by every name a file can
// have, and never for what holds no content (a device read and written at once).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "files/InputFile.h"
#include "files/SafeWriter.h"
#include "files/SameFile.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

class SameFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kx-same-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    fs::create_directory(dir_ + "/sub");
    std::ofstream(at("run.xls")) << "records";
    std::ofstream(at("copy.xls")) << "records";  // the same bytes, another file
    ASSERT_EQ(::symlink("run.xls", at("link.xls").c_str()), 0);
    ASSERT_EQ(::symlink("link.xls", at("link2.xls").c_str()), 0);
    ASSERT_EQ(::symlink("missing.xls", at("dangling.xls").c_str()), 0);
    ASSERT_EQ(::link(at("run.xls").c_str(), at("hard.xls").c_str()), 0);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }

  // savesOver() while descriptor `fd` (0 or 1) is `path`, opened for appending; the test's own
  // descriptor is back before anything is printed.
  bool withDescriptor(int fd, const std::string& path, const std::string& output,
                      const std::string& input) {
    const int saved = ::dup(fd);
    const int file = ::open(path.c_str(), fd == 0 ? O_RDONLY : O_WRONLY | O_APPEND);
    if (saved < 0 || file < 0) {
      ADD_FAILURE() << "cannot open " << path;
      return false;
    }
    ::dup2(file, fd);
    const bool over = savesOver(output, input);
    ::dup2(saved, fd);
    ::close(saved);
    ::close(file);
    return over;
  }

  std::string dir_;
};

TEST_F(SameFile, EveryNameOfTheInputIsIt) {
  const struct {
    const char* output;
    const char* input;
    bool over;
  } cases[] = {
      {"run.xls", "run.xls", true},          {"sub/../run.xls", "run.xls", true},
      {"./run.xls", "link.xls", true},       {"link.xls", "run.xls", true},
      {"link2.xls", "run.xls", true},        {"hard.xls", "run.xls", true},
      {"run.xls", "hard.xls", true},         {"copy.xls", "run.xls", false},
      {"missing.xls", "run.xls", false},     {"dangling.xls", "run.xls", false},
      {"missing.xls", "missing.xls", false}, {"sub", "run.xls", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(savesOver(at(c.output), at(c.input)), c.over) << c.output << " over " << c.input;
}

TEST_F(SameFile, StandardOutputAndInputAreTheFilesTheShellOpened) {
  EXPECT_TRUE(withDescriptor(1, at("run.xls"), SafeWriter::kStandardOutput, at("run.xls")));
  EXPECT_TRUE(withDescriptor(1, at("hard.xls"), SafeWriter::kStandardOutput, at("link.xls")));
  EXPECT_FALSE(withDescriptor(1, at("copy.xls"), SafeWriter::kStandardOutput, at("run.xls")));
  EXPECT_TRUE(withDescriptor(0, at("run.xls"), at("link.xls"), InputFile::kStandardInput));
  EXPECT_FALSE(withDescriptor(0, at("copy.xls"), at("run.xls"), InputFile::kStandardInput));
}

// A device read and written at once loses nothing: /dev/null is one file, never an input's
// content.
TEST_F(SameFile, ADeviceIsNoContentToLose) {
  ASSERT_TRUE(savedFileId("/dev/null").has_value());
  EXPECT_TRUE(*savedFileId("/dev/null") == *loadedFileId("/dev/null"));
  EXPECT_FALSE(savesOver("/dev/null", "/dev/null"));
  EXPECT_FALSE(withDescriptor(1, "/dev/null", SafeWriter::kStandardOutput, "/dev/null"));
}

}  // namespace
}  // namespace kx
