// kx3816-cli devices with few file descriptors left: at every limit of open files it either
// lists the devices as it does without a limit, or fails saying why, with exit status 1. A
// list that could not be read never passes for "no HID devices".

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QProcess>
#include <QString>
#include <string>
#include <vector>

namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
};

// kx3816-cli devices, with the soft limit of open files at `limit` (none when negative).
Outcome devices(int limit) {
  QProcess p;
  p.setChildProcessModifier([limit] {
    if (limit < 0) return;
    rlimit r{};
    getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = static_cast<rlim_t>(limit);
    setrlimit(RLIMIT_NOFILE, &r);
  });
  p.start(KX_CLI_PATH, {"devices"});
  Outcome o;
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished();
    return o;
  }
  o.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  o.out = p.readAllStandardOutput().toStdString();
  o.err = p.readAllStandardError().toStdString();
  return o;
}

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(s.substr(start, nl - start));
  if (start < s.size()) out.push_back(s.substr(start));
  return out;
}

// The whole list, but a bridge's access test may have met the limit too: its row then says
// "too many open files" where it said its access.
bool sameList(const std::string& got, const std::string& whole) {
  const auto g = lines(got), w = lines(whole);
  if (g.size() != w.size()) return false;
  for (std::size_t i = 0; i < g.size(); ++i) {
    if (g[i] == w[i]) continue;
    const auto tab = w[i].rfind('\t');
    if (tab == std::string::npos || g[i] != w[i].substr(0, tab + 1) + "too many open files")
      return false;
  }
  return true;
}

TEST(DevicesCommand, AtEveryDescriptorLimitListsAllOrSaysWhyItCannot) {
  const Outcome whole = devices(-1);
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_FALSE(whole.out.empty());
  const std::string told =
      "kx3816-cli devices: The HID devices could not be listed: too many open files.\n";
  int notListed = 0;
  Outcome last;
  for (int limit = 3; limit <= 48; ++limit) {
    SCOPED_TRACE("limit of open files: " + std::to_string(limit));
    last = devices(limit);
    if (last.status == 0) {
      EXPECT_TRUE(sameList(last.out, whole.out)) << last.out << "instead of\n" << whole.out;
      EXPECT_EQ(last.err, "");
    } else if (last.err == told) {
      ++notListed;
      EXPECT_EQ(last.status, 1);
      EXPECT_EQ(last.out, "");
    } else {
      // Before the program runs at all: the loader cannot open a library ("Error 24"), or a
      // sanitizer's runtime cannot start. No list, and a message.
      EXPECT_EQ(last.out, "");
      EXPECT_NE(last.err, "");
    }
  }
  EXPECT_GE(notListed, 1) << "no limit made the list fail";
  EXPECT_EQ(last.status, 0) << "the highest limit tried is not enough to list the devices";
}

}  // namespace
