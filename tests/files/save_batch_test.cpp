// Saves put in place together, and the temporary files a signal handler takes away.

#include "files/SaveBatch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "files/SafeWriter.h"
#include "files/TemporaryFiles.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

class SaveBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kx-batch-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    for (const char* name : {"a.txt", "b.txt"}) std::ofstream(path(name)) << "old";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::set<std::string> names() const {
    std::set<std::string> n;
    for (const auto& e : fs::directory_iterator(dir_)) n.insert(e.path().filename().string());
    return n;
  }
  static bool save(const std::string& p, const std::string& bytes) {
    SafeWriter w(p);
    return w.open() && w.write(bytes) && w.commit();
  }

  fs::path dir_;
  const std::set<std::string> only_ = {"a.txt", "b.txt"};
};

TEST_F(SaveBatchTest, OutputsTakeEffectTogetherAtTheBatchsCommit) {
  SaveBatch batch;
  ASSERT_TRUE(save(path("a.txt"), "new a"));
  ASSERT_TRUE(save(path("b.txt"), "new b"));
  // Both complete aside; neither target changed yet.
  EXPECT_EQ(read(path("a.txt")), "old");
  EXPECT_EQ(read(path("b.txt")), "old");
  EXPECT_EQ(names().size(), 4u);
  ASSERT_EQ(batch.commit(), 0);
  EXPECT_EQ(read(path("a.txt")), "new a");
  EXPECT_EQ(read(path("b.txt")), "new b");
  EXPECT_EQ(names(), only_);
  EXPECT_TRUE(SaveBatch::committing());
}

TEST_F(SaveBatchTest, ABatchEndedWithoutCommitLeavesEveryTargetAsItWas) {
  {
    SaveBatch batch;
    ASSERT_TRUE(save(path("a.txt"), "new a"));
    SafeWriter second(path("b.txt"));
    ASSERT_TRUE(second.open() && second.write("half of b"));
    // The second output fails: the command returns and its batch goes.
  }
  EXPECT_EQ(read(path("a.txt")), "old");
  EXPECT_EQ(read(path("b.txt")), "old");
  EXPECT_EQ(names(), only_);
  // Without a batch a commit renames at once, as before.
  ASSERT_TRUE(save(path("a.txt"), "alone"));
  EXPECT_EQ(read(path("a.txt")), "alone");
}

TEST_F(SaveBatchTest, AFailedRenameNamesItsTargetAndDropsTheRest) {
  SaveBatch batch;
  ASSERT_TRUE(save(path("a.txt"), "new a"));
  ASSERT_TRUE(save(path("b.txt"), "new b"));
  // The folder of b.txt now holds a folder of that name: the rename cannot replace it.
  fs::remove(path("b.txt"));
  fs::create_directory(path("b.txt"));
  fs::create_directory(path("b.txt/inside"));
  EXPECT_NE(batch.commit(), 0);
  EXPECT_EQ(batch.failedTarget(), path("b.txt"));
  EXPECT_EQ(read(path("a.txt")), "new a");
  EXPECT_EQ(names(), only_) << "no temporary file stays";
}

// What the command line's signal handler does: every temporary file of a save in progress goes,
// however far the save has come; the files being replaced stay.
TEST_F(SaveBatchTest, TemporaryFilesOfSavesInProgressAreTakenAway) {
  SafeWriter writing(path("a.txt"));
  ASSERT_TRUE(writing.open() && writing.write("part of a"));
  SaveBatch batch;
  ASSERT_TRUE(save(path("b.txt"), "new b"));  // complete, waiting for the batch
  SafeWriter fresh(path("c.txt"));
  ASSERT_TRUE(fresh.open());
  EXPECT_EQ(names().size(), 5u);
  removeTemporaryFiles();
  EXPECT_EQ(names(), only_);
  EXPECT_EQ(read(path("a.txt")), "old");
  EXPECT_EQ(read(path("b.txt")), "old");
}

// A file renamed or removed is forgotten, so that any number of saves leaves room to note the
// next one.
TEST_F(SaveBatchTest, ManySavesLeaveRoomForTheNext) {
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(save(path("a.txt"), std::to_string(i)));
    SafeWriter dropped(path("b.txt"));
    ASSERT_TRUE(dropped.open() && dropped.write("never"));
  }
  SafeWriter writing(path("c.txt"));
  ASSERT_TRUE(writing.open());
  EXPECT_EQ(names().size(), 3u);
  removeTemporaryFiles();
  EXPECT_EQ(names(), only_);
  EXPECT_EQ(read(path("a.txt")), "99");
}

}  // namespace
}  // namespace kx
