// The link under faults, with real read threads: the simulated bridge unplugged mid-frame,
// device changes in a row, read errors, garbage, a rejected set-up report, no read/write
// access, and Disconnect while a report is being handed over. Also run under ThreadSanitizer.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <set>

#include "FakeHid.h"
#include "link/FrameAssembler.h"
#include "link/ReadChannel.h"
#include "link/SimBridge.h"
#include "tests/support/FakePrompts.h"

namespace kx::link {
namespace {

using namespace std::chrono_literals;
using test::FakeController;
using test::FakeSpec;
using test::ManualWatchdog;

// Runs the event loop until `done` holds; false if it does not within a generous limit.
template <typename P>
bool waitFor(P done, int limitMs = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

// Keeps the event loop going for a while (the links's threads keep running meanwhile).
void spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

const std::vector<std::string> kFrames = {
    "00000001000000000000E3A7DFB510000000000F0D0A",
    "F30000007D7AE07D00100EE3A7368057D7DFD0EF0D0A",
};

struct SimLink {
  SimBridge* sim;  // owned by hid
  std::unique_ptr<SimBridge> hid;
  ManualWatchdog timer2;
  kx::test::FakePrompts prompts;
  AppState state;
  std::vector<std::string> frames;  // as handed to the decoder
  LinkController ctl{*hid, timer2, prompts,
                     [this](HidDevice&, std::uint8_t id, const std::uint8_t* d, std::uint16_t n) {
                       takeReport(state, id, d, n, [this](const std::string& f) {
                         timer2.restart();
                         frames.push_back(f);
                       });
                       return 0ms;
                     }};

  SimLink() : hid(std::make_unique<SimBridge>(std::make_unique<FrameList>(kFrames))) {
    sim = hid.get();
    sim->setFramePeriod(120ms);
    timer2.attach(&ctl);
    hid->setDeviceChangeHandler([this] { ctl.HidCtlDeviceChange(); });
  }
  ~SimLink() { ctl.shutDown(); }
  void tick() { timer2.advanceTo(timer2.now() + 1000); }
  // Every frame handed on is one the meter sent (its first 44 characters).
  bool allFramesGood() const {
    const std::set<std::string> sent(kFrames.begin(), kFrames.end());
    for (const auto& f : frames)
      if (!sent.count(f.substr(0, 44))) return false;
    return true;
  }
  bool framesArrive(std::size_t more = 3) {
    const std::size_t n = frames.size();
    return waitFor([&] { return frames.size() >= n + more; });
  }
  // The watchdog brings the link back within two ticks once frames return.
  bool recoversWithinTwoTicks() {
    for (int i = 0; i <= 2; ++i) {
      const auto& m = ctl.model();
      HidDevice* d = m.ItemIndex >= 0 ? m.DevListBox[m.ItemIndex].device : nullptr;
      if (m.USBCon && d && d->hasDataHandler()) return framesArrive();
      if (i < 2) tick();
    }
    return false;
  }
};

TEST(LinkFaults, FramesFlowAfterConnect) {
  SimLink link;
  link.ctl.Panel2Click();
  ASSERT_TRUE(link.framesArrive(5));
  EXPECT_TRUE(link.allFramesGood());
  EXPECT_TRUE(link.timer2.enabled());
  ASSERT_FALSE(link.sim->featureReports().empty());
  EXPECT_EQ(link.sim->featureReports()[0].size(), 10u);
}

TEST(LinkFaults, UnplugMidFrameThenReplugRecovers) {
  SimLink link;
  link.ctl.Panel2Click();
  ASSERT_TRUE(link.framesArrive());
  ASSERT_TRUE(waitFor([&] { return link.state.FrameInProgress; }));
  link.sim->unplug();
  EXPECT_EQ(link.ctl.model().ItemIndex, -1);
  spin(50);
  link.sim->plug();
  EXPECT_EQ(link.ctl.model().ItemIndex, 0);
  EXPECT_TRUE(link.recoversWithinTwoTicks());
  EXPECT_TRUE(link.allFramesGood());
}

TEST(LinkFaults, AThousandDeviceChangesWhileConnected) {
  SimLink link;
  link.ctl.Panel2Click();
  ASSERT_TRUE(link.framesArrive());
  for (int i = 0; i < 1000; ++i) {
    link.sim->plugOther(i % 2 == 0);
    if (i % 50 == 0) QCoreApplication::processEvents();
  }
  EXPECT_EQ(link.ctl.model().DevListBox.size(), 1u);
  EXPECT_TRUE(link.ctl.model().USBCon);
  EXPECT_TRUE(link.recoversWithinTwoTicks());
  EXPECT_TRUE(link.allFramesGood());
}

TEST(LinkFaults, ReadErrorsAreSilentAndTheLinkRecovers) {
  SimLink link;
  link.ctl.Panel2Click();
  ASSERT_TRUE(link.framesArrive());
  link.sim->setReadErrors(true);
  spin(50);
  const std::size_t during = link.frames.size();
  spin(200);
  EXPECT_EQ(link.frames.size(), during);
  link.tick();
  link.tick();
  link.sim->setReadErrors(false);
  EXPECT_TRUE(link.recoversWithinTwoTicks());
  EXPECT_TRUE(link.prompts.shown.empty());
}

TEST(LinkFaults, GarbageStormThenRegularFrames) {
  SimLink link;
  link.ctl.Panel2Click();
  ASSERT_TRUE(link.framesArrive());
  link.sim->setFault(SimLine::Fault::Garbage);
  spin(300);
  link.sim->setFault(SimLine::Fault::None);
  link.tick();
  EXPECT_TRUE(link.recoversWithinTwoTicks());
  EXPECT_LE(link.state.FrameBuffer.size(), kFrameBufferLimit);
}

TEST(LinkFaults, BrokenFramesAreDropped) {
  SimLink link;
  link.sim->setFault(SimLine::Fault::Broken);
  link.ctl.Panel2Click();
  spin(400);
  EXPECT_TRUE(link.allFramesGood()) << "a cut or damaged frame was handed on";
  link.sim->setFault(SimLine::Fault::None);
  link.ctl.Panel2Click();
  link.ctl.Panel2Click();
  EXPECT_TRUE(link.framesArrive());
}

TEST(LinkFaults, RejectedSetUpReportLeavesTheLinkAttachedButSilent) {
  SimLink link;
  link.sim->setFeatureAnswer(SimBridge::FeatureAnswer::Reject);
  link.ctl.Panel2Click();
  EXPECT_EQ(link.ctl.model().Panel2Caption, "Disconnect");
  const auto reports = link.sim->featureReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].size(), 10u);
  EXPECT_EQ(reports[1].size(), 6u);
  spin(200);
  EXPECT_TRUE(link.frames.empty());
  // A chip that takes only the short form starts sending after the retry.
  link.sim->setFeatureAnswer(SimBridge::FeatureAnswer::AcceptShortOnly);
  link.ctl.Panel2Click();
  link.ctl.Panel2Click();
  EXPECT_TRUE(link.framesArrive());
}

TEST(LinkFaults, NoReadWriteAccessKeepsTheLinkDown) {
  SimLink link;
  link.sim->setReadWriteAccess(false);
  link.sim->unplug();
  link.sim->plug();
  link.ctl.Panel2Click();
  EXPECT_EQ(link.ctl.model().Panel2Caption, "Connect");
  EXPECT_FALSE(link.ctl.model().USBCon);
  ASSERT_EQ(link.prompts.shown.size(), 1u);
  EXPECT_NE(link.prompts.shown[0].text.find("no read/write access"), std::string::npos);
  ASSERT_NE(link.ctl.SelectedDevice(), nullptr);
  EXPECT_FALSE(link.ctl.SelectedDevice()->readThreadRunning());
}

TEST(LinkFaults, DisconnectAndReconnectManyTimesWhileReportsFlow) {
  SimLink link;
  for (int i = 0; i < 50; ++i) {
    link.ctl.Panel2Click();
    spin(i % 5);
    link.ctl.Panel2Click();
    ASSERT_EQ(link.ctl.model().Panel2Caption, "Connect");
    ASSERT_FALSE(link.timer2.enabled());
  }
  const std::size_t n = link.frames.size();
  spin(200);
  EXPECT_EQ(link.frames.size(), n) << "a report arrived after Disconnect";
}

// One regular frame from the meter as the bridge passes it on: its 22 bytes one to a report,
// then the idle report that closes it.
InputReport frameReport(int i) {
  InputReport r;
  if (i < 22) {
    const std::uint8_t b = i == 20 ? 0x0D : i == 21 ? 0x0A : 0x00;
    r.data = {0xF1, b, 0, 0, 0, 0, 0, 0};
  } else {
    r.data = {0xF0, 0, 0, 0, 0, 0, 0, 0};
  }
  return r;
}
constexpr int kReportsPerFrame = 23;

// A source that hands out one regular frame as single-byte reports, then holds the closing
// report back until the test lets it go.
class GatedSource : public ReportSource {
 public:
  explicit GatedSource(std::atomic<bool>& gate) : gate_(gate) {}
  Result read(InputReport& out, std::chrono::milliseconds timeout) override {
    if (sent_ < kReportsPerFrame - 1 || (sent_ == kReportsPerFrame - 1 && gate_.load())) {
      out = frameReport(sent_++);
      return Result::Report;
    }
    std::this_thread::sleep_for(std::min(timeout, std::chrono::milliseconds(5)));
    return Result::Timeout;
  }

 private:
  std::atomic<bool>& gate_;
  int sent_ = 0;
};

// Entries of a folder of /proc/self: open file descriptors, threads.
int entries(const char* dir) {
  return static_cast<int>(QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// The link of the window over the fake controller, with real read threads: the reassembly as
// data handler and the decoder's watchdog restart for every frame. The watchdog ticks only when
// the test moves its clock.
struct ThreadedLink {
  FakeController hid;
  ManualWatchdog timer2;
  kx::test::FakePrompts prompts;
  AppState state;
  int frames = 0;
  LinkController ctl{hid, timer2, prompts,
                     [this](HidDevice&, std::uint8_t id, const std::uint8_t* d, std::uint16_t n) {
                       takeReport(state, id, d, n, [this](const std::string&) {
                         timer2.restart();
                         ++frames;
                       });
                       return 0ms;
                     }};

  explicit ThreadedLink(const FakeSpec& spec) {
    timer2.attach(&ctl);
    hid.setDevices({spec});
    hid.setDeviceChangeHandler([this] { ctl.HidCtlDeviceChange(); });
  }
  ~ThreadedLink() { ctl.shutDown(); }
  void tick() { timer2.advanceTo(timer2.now() + 1000); }
  test::FakeDevice* device() const { return static_cast<test::FakeDevice*>(ctl.SelectedDevice()); }
};

// Plays a script: regular frames and failed reads, in order; then nothing more comes.
class ScriptedSource : public ReportSource {
 public:
  enum class Step { Frame, ReadError };
  explicit ScriptedSource(std::vector<Step> script) : script_(std::move(script)) {}
  Result read(InputReport& out, std::chrono::milliseconds timeout) override {
    if (step_ < script_.size()) {
      if (script_[step_] == Step::ReadError) {
        ++step_;
        return Result::Error;
      }
      out = frameReport(report_++);
      if (report_ == kReportsPerFrame) {
        report_ = 0;
        ++step_;
      }
      return Result::Report;
    }
    std::this_thread::sleep_for(std::min(timeout, std::chrono::milliseconds(5)));
    return Result::Timeout;
  }

 private:
  std::vector<Step> script_;
  std::size_t step_ = 0;
  int report_ = 0;
};

struct ReadErrorCase {
  const char* description;
  std::vector<ScriptedSource::Step> script;
};

class ReadErrors : public ::testing::TestWithParam<ReadErrorCase> {};

// A read that fails (the bridge busy for a moment, a report lost on the bus) costs the rest
// after it and nothing more: the same read thread goes on reading, and every frame after the
// error arrives without the watchdog cycling the link (its clock does not move here).
TEST_P(ReadErrors, TheReadThreadRestsAndReadsOnWithoutAWatchdogTick) {
  const ReadErrorCase& c = GetParam();
  SCOPED_TRACE(c.description);
  FakeSpec spec;
  spec.source = [script = c.script] { return std::make_unique<ScriptedSource>(script); };
  ThreadedLink link(spec);
  const int threads = entries("/proc/self/task");
  link.ctl.Panel2Click();
  ASSERT_NE(link.device(), nullptr);
  ASSERT_TRUE(link.device()->readThreadRunning());
  const int frames =
      static_cast<int>(std::count(c.script.begin(), c.script.end(), ScriptedSource::Step::Frame));
  EXPECT_TRUE(waitFor([&] { return link.frames == frames; }))
      << link.frames << " of " << frames << " frames arrived";
  EXPECT_EQ(entries("/proc/self/task"), threads + 1) << "the read thread ended";
  EXPECT_EQ(link.device()->readOpens, 1) << "the device was opened again";
  EXPECT_TRUE(link.ctl.model().USBCon);
  EXPECT_TRUE(link.prompts.shown.empty());
}

using Step = ScriptedSource::Step;
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadErrors,
    ::testing::Values(ReadErrorCase{"one failed read between two frames",
                                    {Step::Frame, Step::ReadError, Step::Frame}},
                      ReadErrorCase{"a run of failed reads",
                                    {Step::Frame, Step::ReadError, Step::ReadError, Step::ReadError,
                                     Step::ReadError, Step::ReadError, Step::Frame, Step::Frame}},
                      ReadErrorCase{"a failed read before the first frame",
                                    {Step::ReadError, Step::Frame}}),
    [](const ::testing::TestParamInfo<ReadErrorCase>& p) {
      return "case" + std::to_string(p.index);
    });

// The soft limit of open files, lowered so that the next descriptor the process makes fails with
// EMFILE; lifted again when the test says so or goes.
class DescriptorLimit {
 public:
  DescriptorLimit() { getrlimit(RLIMIT_NOFILE, &saved_); }
  ~DescriptorLimit() { lift(); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;
  // `fd` was just made, so every lower one is taken: the next one would be above it.
  void noneAfter(int fd) {
    rlimit l = saved_;
    l.rlim_cur = static_cast<rlim_t>(fd) + 1;
    lowered_ = setrlimit(RLIMIT_NOFILE, &l) == 0;
  }
  void lift() {
    if (lowered_) setrlimit(RLIMIT_NOFILE, &saved_);
    lowered_ = false;
  }
  bool lowered() const { return lowered_; }

 private:
  rlimit saved_{};
  bool lowered_ = false;
};

// A read handle that holds a descriptor of its own, as a hidraw node does, and hands out the
// reports of another source.
class DescriptorSource : public ReportSource {
 public:
  explicit DescriptorSource(std::unique_ptr<ReportSource> inner)
      : fd_(open("/dev/null", O_RDONLY | O_CLOEXEC)), inner_(std::move(inner)) {}
  ~DescriptorSource() override {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }
  Result read(InputReport& out, std::chrono::milliseconds timeout) override {
    return inner_->read(out, timeout);
  }

 private:
  int fd_;
  std::unique_ptr<ReportSource> inner_;
};

// Where setting up the read handle fails.
enum class SetUpFailure {
  Open,    // the device cannot be opened
  WakeUp,  // opened, but the read thread's wake-up descriptor cannot be had
};

class FailedTries : public ::testing::TestWithParam<SetUpFailure> {};

// The read handle cannot be set up at Connect nor on the next fifty ticks; then it can, and
// frames flow through a real read thread. Nothing of the failed tries stays behind: the count of
// open descriptors and of threads is what it was before the first.
TEST_P(FailedTries, FiftyFailedTriesLeaveNoDescriptorOrThreadAndTheLinkComesBack) {
  const SetUpFailure failure = GetParam();
  std::atomic<bool> gate{true};
  DescriptorLimit limit;
  int opened = 0;
  FakeSpec spec;
  spec.source = [&] {
    auto source = std::make_unique<DescriptorSource>(std::make_unique<GatedSource>(gate));
    EXPECT_GE(source->fd(), 0);
    if (failure == SetUpFailure::WakeUp && ++opened <= 51) limit.noneAfter(source->fd());
    return source;
  };
  if (failure == SetUpFailure::Open) {
    spec.openError = EMFILE;
    spec.openFailures = 51;
  }
  ThreadedLink link(spec);
  const int fds = entries("/proc/self/fd"), threads = entries("/proc/self/task");

  link.ctl.Panel2Click();
  limit.lift();
  for (int i = 0; i < 50; ++i) {
    link.tick();
    EXPECT_EQ(limit.lowered(), failure == SetUpFailure::WakeUp);
    limit.lift();
    spin(1);
  }
  EXPECT_EQ(link.ctl.model().Panel2Caption, "Disconnect");
  ASSERT_NE(link.device(), nullptr);
  EXPECT_EQ(link.device()->readOpens, 51);
  EXPECT_FALSE(link.device()->readThreadRunning());
  EXPECT_EQ(link.ctl.openError(), EMFILE);
  EXPECT_EQ(entries("/proc/self/fd"), fds);
  EXPECT_EQ(entries("/proc/self/task"), threads);
  ASSERT_EQ(link.prompts.shown.size(), 1u);
  EXPECT_NE(link.prompts.shown[0].text.find("too many open files"), std::string::npos)
      << link.prompts.shown[0].text;

  link.tick();  // the 52nd try opens
  EXPECT_FALSE(limit.lowered());
  EXPECT_TRUE(link.device()->readThreadRunning());
  EXPECT_TRUE(waitFor([&] { return link.frames == 1; }));
  link.ctl.Panel2Click();
  link.ctl.shutDown();
  EXPECT_EQ(entries("/proc/self/fd"), fds);
  EXPECT_EQ(entries("/proc/self/task"), threads);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedTries,
                         ::testing::Values(SetUpFailure::Open, SetUpFailure::WakeUp),
                         [](const ::testing::TestParamInfo<SetUpFailure>& p) {
                           return p.param == SetUpFailure::Open ? "Open" : "WakeUpDescriptor";
                         });

TEST(LinkFaults, DisconnectWhileALastFrameIsHandedOverStaysDisconnected) {
  std::atomic<bool> gate{false};
  FakeController hid;
  ManualWatchdog timer2;
  kx::test::FakePrompts prompts;
  AppState state;
  int frames = 0;
  LinkController ctl(hid, timer2, prompts,
                     [&](HidDevice&, std::uint8_t id, const std::uint8_t* d, std::uint16_t n) {
                       takeReport(state, id, d, n, [&](const std::string&) {
                         timer2.restart();
                         ++frames;
                       });
                       return 0ms;
                     });
  FakeSpec spec;
  spec.source = [&gate] { return std::make_unique<GatedSource>(gate); };
  hid.setDevices({spec});
  hid.setDeviceChangeHandler([&] { ctl.HidCtlDeviceChange(); });

  ctl.Panel2Click();
  ASSERT_TRUE(waitFor([&] { return state.FrameBuffer.size() == 44; }));
  HidDevice* dev = ctl.SelectedDevice();
  ASSERT_NE(dev, nullptr);
  // Let the closing report go and wait, without running the event loop, until the thread has
  // handed it over.
  gate = true;
  QElapsedTimer t;
  t.start();
  while (!dev->handOverPending() && t.elapsed() < 10000) QThread::msleep(1);
  ASSERT_TRUE(dev->handOverPending());

  ctl.Panel2Click();  // Disconnect: the pending report completes the frame inside this call
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(ctl.model().Panel2Caption, "Connect");
  EXPECT_FALSE(ctl.model().USBCon);
  EXPECT_FALSE(timer2.enabled()) << "the last frame's restart undid the Disconnect";
  EXPECT_FALSE(dev->readThreadRunning());
  timer2.advanceTo(5000);
  EXPECT_EQ(timer2.ticks, 0);
  ctl.shutDown();
}

TEST(LinkFaults, ClearingTheHandlerFromInsideItsOwnHandOverDoesNotDeadlock) {
  // The handler runs a nested event loop (as a message box does) in which the link is taken
  // down; the thread must end once that hand-over returns, and nothing arrives afterwards.
  std::atomic<bool> gate{true};
  FakeController hid;
  FakeSpec spec;
  spec.source = [&gate] { return std::make_unique<GatedSource>(gate); };
  hid.setDevices({spec});
  HidDevice* dev = hid.claim(0);
  ASSERT_NE(dev, nullptr);
  int calls = 0;
  int afterClear = 0;
  bool cleared = false;
  dev->setDataHandler([&](HidDevice& d, std::uint8_t, const std::uint8_t*, std::uint16_t) {
    ++calls;
    if (cleared) ++afterClear;
    if (calls == 3) {
      d.clearDataHandler();
      cleared = true;
    }
    return 0ms;
  });
  ASSERT_TRUE(waitFor([&] { return calls >= 3; }));
  spin(100);
  EXPECT_EQ(afterClear, 0);
  EXPECT_FALSE(dev->readThreadRunning());
  hid.release(dev);
}

TEST(LinkFaults, ThePauseAfterAFrameEndsAtOnceOnAStop) {
  // A handler that asks for a very long pause after every report; clearing it must not wait.
  std::atomic<bool> gate{true};
  FakeController hid;
  FakeSpec spec;
  spec.source = [&gate] { return std::make_unique<GatedSource>(gate); };
  hid.setDevices({spec});
  HidDevice* dev = hid.claim(0);
  int calls = 0;
  dev->setDataHandler([&](HidDevice&, std::uint8_t, const std::uint8_t*, std::uint16_t) {
    ++calls;
    return std::chrono::milliseconds(std::chrono::hours(1));
  });
  ASSERT_TRUE(waitFor([&] { return calls == 1; }));
  spin(50);
  EXPECT_EQ(calls, 1) << "the next report was read during the pause";
  dev->clearDataHandler();  // would hang for an hour if the stop did not end the pause
  EXPECT_FALSE(dev->readThreadRunning());
  hid.release(dev);
}

}  // namespace
}  // namespace kx::link

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
