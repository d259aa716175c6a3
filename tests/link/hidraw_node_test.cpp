// The hidraw node and the listing's HID_ID reader on what any machine has: files that are no
// hidraw node (their ioctls fail with ENOTTY), a socket pair standing in for a node's reports,
// and a pipe whose writer goes away. Every failure must come back as an error number, with no
// descriptor left open.

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "link/HidrawDiscovery.h"
#include "link/HidrawNode.h"

namespace kx::link {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

int openDescriptors() {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  int n = 0;
  while (const dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n - 1;  // the one opendir holds
}

struct OpenCase {
  const char* description;
  std::string path;
  int error;
};

class HidrawOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(HidrawOpen, FailsWithTheSystemsReasonAndLeavesNoDescriptor) {
  const OpenCase& c = GetParam();
  SCOPED_TRACE(c.description);
  std::string path = c.path;
  if (path.empty()) {  // a plain file of our own
    char name[] = "/tmp/kx-hidraw-node-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path = name;
  }
  const int before = openDescriptors();
  int error = 0;
  EXPECT_EQ(HidrawNode::open(path, error), nullptr);
  EXPECT_EQ(error, c.error) << std::strerror(error);
  EXPECT_EQ(openDescriptors(), before);
  if (c.path.empty()) unlink(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HidrawOpen,
    ::testing::Values(OpenCase{"no such node", "/dev/hidraw-kx-none", ENOENT},
                      OpenCase{"a folder", "/", EISDIR},
                      // Opened; the first ioctl, the raw info, is refused.
                      OpenCase{"a character device that is no HID device", "/dev/null", ENOTTY},
                      OpenCase{"a plain file", "", ENOTTY}),
    [](const ::testing::TestParamInfo<OpenCase>& p) { return "case" + std::to_string(p.index); });

// A node stand-in: one end of a socket pair keeps the message boundaries of reports.
class HidrawReports : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    node_ = std::make_unique<HidrawNode>(fds[0]);
    peer_ = fds[1];
  }
  void TearDown() override {
    if (peer_ >= 0) close(peer_);
  }
  void send(const Bytes& b) { ASSERT_EQ(write(peer_, b.data(), b.size()), ssize_t(b.size())); }

  std::unique_ptr<HidrawNode> node_;
  int peer_ = -1;
};

TEST_F(HidrawReports, ReadsOneReportAtATimeAndWaitsOtherwise) {
  Bytes out;
  int error = 0;
  EXPECT_EQ(node_->read(out, 0ms, error), HidrawNode::ReadResult::Timeout);
  EXPECT_EQ(node_->read(out, 20ms, error), HidrawNode::ReadResult::Timeout);
  const Bytes first = {0xF3, 0x41, 0x42, 0x43, 0, 0, 0, 0};
  const Bytes second = {0xF0, 0, 0, 0, 0, 0, 0, 0};
  send(first);
  send(second);
  ASSERT_EQ(node_->read(out, 1000ms, error), HidrawNode::ReadResult::Report);
  EXPECT_EQ(out, first);
  ASSERT_EQ(node_->read(out, 1000ms, error), HidrawNode::ReadResult::Report);
  EXPECT_EQ(out, second);
  EXPECT_EQ(node_->read(out, 0ms, error), HidrawNode::ReadResult::Timeout);
}

TEST_F(HidrawReports, AReadOfNoBytesIsNoReport) {
  send({});
  Bytes out = {1, 2, 3};
  int error = 0;
  EXPECT_EQ(node_->read(out, 1000ms, error), HidrawNode::ReadResult::Timeout);
  EXPECT_TRUE(out.empty());
}

TEST_F(HidrawReports, TakesTheLargestReportWhole) {
  Bytes big(HidrawNode::kMaxReport);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  send(big);
  Bytes out;
  int error = 0;
  ASSERT_EQ(node_->read(out, 1000ms, error), HidrawNode::ReadResult::Report);
  EXPECT_EQ(out, big);
}

TEST_F(HidrawReports, TheOtherEndGoneIsAnErrorEveryTime) {
  send({0xF1, 0x0D});
  close(peer_);
  peer_ = -1;
  Bytes out;
  int error = 0;
  // What was sent before is still read.
  ASSERT_EQ(node_->read(out, 1000ms, error), HidrawNode::ReadResult::Report);
  EXPECT_EQ(out, (Bytes{0xF1, 0x0D}));
  for (int i = 0; i < 3; ++i) {
    error = 0;
    EXPECT_EQ(node_->read(out, 1000ms, error), HidrawNode::ReadResult::Error);
    EXPECT_EQ(error, ENODEV);
  }
}

TEST_F(HidrawReports, IoctlsOfANonHidFileFail) {
  int error = 0;
  EXPECT_FALSE(node_->identify(error));
  EXPECT_EQ(error, ENOTTY);
  const std::uint8_t setUp[10] = {0x00, 0x60, 0x09, 0x00, 0x00, 0x03, 0, 0, 0, 0};
  error = 0;
  EXPECT_FALSE(node_->sendFeatureReport(setUp, sizeof setUp, error));
  EXPECT_EQ(error, ENOTTY);
}

TEST(HidrawNode, RefusesAFeatureReportOfNoOrTooManyBytesWithoutAsking) {
  // /dev/null would accept any ioctl number with ENOTTY: EINVAL shows the call was not made.
  const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  HidrawNode node(fd);
  const std::vector<std::uint8_t> big(HidrawNode::kMaxReport + 1);
  int error = 0;
  EXPECT_FALSE(node.sendFeatureReport(big.data(), 0, error));
  EXPECT_EQ(error, EINVAL);
  error = 0;
  EXPECT_FALSE(node.sendFeatureReport(big.data(), big.size(), error));
  EXPECT_EQ(error, EINVAL);
  error = 0;
  EXPECT_FALSE(node.sendFeatureReport(nullptr, 10, error));
  EXPECT_EQ(error, EINVAL);
}

TEST(HidrawNode, APipeWhoseWriterHasGoneIsAnError) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  HidrawNode node(fds[0]);
  close(fds[1]);
  Bytes out;
  int error = 0;
  EXPECT_EQ(node.read(out, 1000ms, error), HidrawNode::ReadResult::Error);
  EXPECT_EQ(error, ENODEV);
}

TEST(HidrawNode, ClosesItsDescriptor) {
  const int before = openDescriptors();
  {
    const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    HidrawNode node(fd);
    EXPECT_EQ(openDescriptors(), before + 1);
  }
  EXPECT_EQ(openDescriptors(), before);
}

struct HidIdCase {
  const char* text;
  bool valid;
  std::uint32_t bus;
  std::uint16_t vendor, product;
};

class HidIdText : public ::testing::TestWithParam<HidIdCase> {};

TEST_P(HidIdText, IsReadAsTheKernelWritesIt) {
  const HidIdCase& c = GetParam();
  SCOPED_TRACE(c.text ? c.text : "(null)");
  const auto id = parseHidId(c.text);
  ASSERT_EQ(id.has_value(), c.valid);
  if (!id) return;
  EXPECT_EQ(id->bus, c.bus);
  EXPECT_EQ(id->vendor, c.vendor);
  EXPECT_EQ(id->product, c.product);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HidIdText,
    ::testing::Values(HidIdCase{"0003:00001A86:0000E008", true, 3, 0x1A86, 0xE008},
                      HidIdCase{"0003:000004FA:00002490", true, 3, 0x04FA, 0x2490},
                      HidIdCase{"0005:0000046d:0000b33d", true, 5, 0x046D, 0xB33D},
                      HidIdCase{nullptr, false, 0, 0, 0}, HidIdCase{"", false, 0, 0, 0},
                      HidIdCase{"0003:00001A86", false, 0, 0, 0},
                      HidIdCase{"0003::0000E008", false, 0, 0, 0},
                      HidIdCase{"0003:00001A86:0000E008 ", false, 0, 0, 0},
                      HidIdCase{"0003:-0001A86:0000E008", false, 0, 0, 0},
                      HidIdCase{"0003:00011A86:0000E008", false, 0, 0, 0},
                      HidIdCase{"0003:00001A86:0000E008:0001", false, 0, 0, 0}),
    [](const ::testing::TestParamInfo<HidIdCase>& p) { return "case" + std::to_string(p.index); });

}  // namespace
}  // namespace kx::link
