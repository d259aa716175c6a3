// End-to-end scenarios of the real device path: the unmodified kx3816-cli and the window meet an
// emulated bridge at the kernel's interfaces (see Emulation.h).
//
//   hidraw_e2e SCENARIO CLI WINDOW_PROBE PRELOAD
//
//   hidraw_e2e idle-cpu CLI WINDOW_PROBE PRELOAD [SECONDS]   (a measurement, not a test)
//   hidraw_e2e enumeration LINK_SIM_TESTS WINDOW_PROBE PRELOAD
//
// Exit 0: passed; 1: failed; 77: the system cannot host the emulation (not root, no
// namespaces, no FUSE), with a SKIPPED line saying why (with CI=true that is a failure: 1).

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lcd/FrameEncoder.h"
#include "tests/hidraw/Emulation.h"

using namespace kx;
using namespace kx::hidraw;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::string cliPath, probePath, preloadPath;
int failures = 0;

#define EXPECT(cond, ...)                                           \
  do {                                                              \
    if (!(cond)) {                                                  \
      ++failures;                                                   \
      std::printf("FAILED %s:%d: %s: ", __FILE__, __LINE__, #cond); \
      std::printf(__VA_ARGS__);                                     \
      std::printf("\n");                                            \
    }                                                               \
  } while (0)

// --- the meter's script: what its display shows, frame by frame, and what a record of it reads

struct Shown {
  lcd::MeterDisplay display;
  std::string record;  // value, unit, function and remark as kx3816-cli log prints them
};

std::vector<Shown> meterScript() {
  using D = lcd::MeterDisplay;
  std::vector<Shown> s;
  D a;
  a.mode = D::Mode::DcVolts;
  a.main = "2305";
  a.point = 3;
  a.unit = D::Unit::V;
  s.push_back({a, "230.5\tV\tDCV  600V\tContinuous"});
  D b;
  b.mode = D::Mode::AcVolts;
  b.main = " 415";
  b.unit = D::Unit::V;
  s.push_back({b, "415\tV\tACV  600V\tContinuous"});
  D c;
  c.mode = D::Mode::InsulationTest;
  c.main = "1234";
  c.point = 1;
  c.unit = D::Unit::GOhm;
  c.secondRow = lcd::irSecondRow(500);
  c.secondRowV = true;
  s.push_back({c, "1.234\tG\xCE\xA9\tIR:500V 20G\xCE\xA9\tContinuous"});
  D e;
  e.mode = D::Mode::DcVolts;
  e.main = "1234";
  e.point = 2;
  e.negative = true;
  e.unit = D::Unit::V;
  s.push_back({e, "-12.34\tV\tDCV  600V\tContinuous"});
  return s;
}

std::vector<std::string> scriptFrames() {
  std::vector<std::string> f;
  for (const auto& s : meterScript()) f.push_back(lcd::encodeFrame(s.display));
  return f;
}

BridgeModel bridge() {
  BridgeModel b;
  b.frames = scriptFrames();
  return b;
}

// The set-up report as the device receives it: the report ID 0 is not sent.
const Bytes kSetUpOnTheWire = {0x60, 0x09, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00};
// Its short form, sent when the long one was refused.
const Bytes kShortSetUpOnTheWire = {0x60, 0x09, 0x00, 0x00, 0x03};

std::string hex(const Bytes& b) {
  std::string s;
  char buf[4];
  for (auto x : b) {
    std::snprintf(buf, sizeof buf, "%02X ", x);
    s += buf;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

// --- the program under test, as a child process

struct Line {
  Clock::time_point at;
  std::string text;
};

// Entries of a folder, without "." and ".."; -1 when it cannot be read.
int entries(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return -1;
  int n = 0;
  while (const dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
  closedir(d);
  return n;
}

class Program {
 public:
  // `fdLimit`: the program's soft limit of open files (none when negative).
  Program(std::vector<std::string> argv, bool asNobody = false, int fdLimit = -1) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      setenv("LD_PRELOAD", preloadPath.c_str(), 1);
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      setenv("TZ", "UTC", 1);
      if (asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
        _exit(126);
      if (fdLimit >= 0) {
        rlimit r{};
        getrlimit(RLIMIT_NOFILE, &r);
        r.rlim_cur = static_cast<rlim_t>(fdLimit);
        if (setrlimit(RLIMIT_NOFILE, &r) != 0) _exit(126);
      }
      std::vector<char*> args;
      // KX_E2E_STRACE=FILE: the program runs under strace, its system calls written to FILE.PID.
      std::string strace = "/usr/bin/strace", dashF = "-ff", dashO = "-o";
      if (const char* file = getenv("KX_E2E_STRACE")) {
        static std::string traceFile;
        traceFile = file;
        args = {strace.data(), dashF.data(), dashO.data(), traceFile.data()};
        unsetenv("LD_PRELOAD");
        argv.insert(argv.begin(), {"-E", "LD_PRELOAD=" + preloadPath});
      }
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());  // NOLINT
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    reader_ = std::thread([this, o = out[0], e = err[0]] { collect(o, e); });
  }
  ~Program() {
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      wait(1s);
    }
    if (reader_.joinable()) reader_.join();
  }
  // Waits for the end; -1 (and the process killed) when it does not end in time.
  int wait(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      int status = 0;
      const pid_t r = wait4(pid_, &status, WNOHANG, &usage_);
      if (r == pid_) {
        done_ = true;
        if (reader_.joinable()) reader_.join();
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        std::printf("program ended by signal %d\n", WTERMSIG(status));
        return 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    std::printf("program did not end in time: killed\n");
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    done_ = true;
    if (reader_.joinable()) reader_.join();
    return -1;
  }
  std::vector<Line> out() {
    std::lock_guard lock(mutex_);
    return out_;
  }
  std::string err() {
    std::lock_guard lock(mutex_);
    return err_;
  }
  double userSeconds() const {
    return static_cast<double>(usage_.ru_utime.tv_sec) +
           static_cast<double>(usage_.ru_utime.tv_usec) / 1e6;
  }
  // CPU time the ended program used, user and system.
  double cpuSeconds() const {
    return static_cast<double>(usage_.ru_utime.tv_sec + usage_.ru_stime.tv_sec) +
           static_cast<double>(usage_.ru_utime.tv_usec + usage_.ru_stime.tv_usec) / 1e6;
  }
  void terminate() { kill(pid_, SIGTERM); }
  pid_t pid() const { return pid_; }
  // Open file descriptors and threads of the running program.
  int fdCount() const { return entries("/proc/" + std::to_string(pid_) + "/fd"); }
  // The descriptors the program keeps: the fewest seen over a quarter of a second, so that one
  // open for a moment (the journal's folder while it is synced) does not count. A leak stays.
  int keptFdCount() const {
    int fewest = fdCount();
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(50ms);
      fewest = std::min(fewest, fdCount());
    }
    return fewest;
  }
  int threadCount() const { return entries("/proc/" + std::to_string(pid_) + "/task"); }
  // What each open file descriptor names, for the message when a count is off.
  std::string fdTargets() const {
    const std::string dir = "/proc/" + std::to_string(pid_) + "/fd";
    std::string out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      char target[256] = {};
      const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
      out += std::string(e->d_name) + "=" + (n > 0 ? std::string(target, n) : "?") + " ";
    }
    closedir(d);
    return out;
  }
  // Waits until the output has more than `n` lines.
  bool waitForLines(std::size_t n, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (out().size() > n) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  void collect(int o, int e) {
    std::string partial;
    pollfd fds[2] = {{o, POLLIN, 0}, {e, POLLIN, 0}};
    int open = 2;
    while (open > 0) {
      if (poll(fds, 2, -1) < 0) break;
      for (auto& f : fds) {
        if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[4096];
        const ssize_t n = read(f.fd, buf, sizeof buf);
        if (n <= 0) {
          close(f.fd);
          f.fd = -1;
          --open;
          continue;
        }
        std::lock_guard lock(mutex_);
        if (f.fd == o) {
          partial.append(buf, static_cast<std::size_t>(n));
          std::size_t nl;
          while ((nl = partial.find('\n')) != std::string::npos) {
            out_.push_back({Clock::now(), partial.substr(0, nl)});
            partial.erase(0, nl + 1);
          }
        } else {
          err_.append(buf, static_cast<std::size_t>(n));
        }
      }
    }
  }

  pid_t pid_ = -1;
  bool done_ = false;
  rusage usage_{};
  std::thread reader_;
  std::mutex mutex_;
  std::vector<Line> out_;
  std::string err_;
};

std::string joined(const std::vector<Line>& lines) {
  std::string s;
  for (const auto& l : lines) s += l.text + "\n";
  return s;
}

// The record part of a `log` line: value, unit, function, remark (number and time dropped).
std::string recordOf(const std::string& line) {
  const auto t1 = line.find('\t');
  const auto t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
  return t2 == std::string::npos ? std::string() : line.substr(t2 + 1);
}

// Every record is one the meter showed; returns how many lines there were.
void expectOnlyShownRecords(const std::vector<Line>& lines) {
  std::set<std::string> shown;
  for (const auto& s : meterScript()) shown.insert(s.record);
  for (const auto& l : lines)
    EXPECT(shown.count(recordOf(l.text)) == 1, "record not shown by the meter: '%s'",
           l.text.c_str());
}

void expectSetUpReports(const std::vector<Bytes>& got, const char* who) {
  EXPECT(!got.empty(), "%s received no set-up report", who);
  for (const auto& b : got)
    EXPECT(b == kSetUpOnTheWire, "%s received %s instead of the set-up report", who,
           hex(b).c_str());
}

Program log(int seconds, bool asNobody = false) {
  return Program({cliPath, "log", "--duration", std::to_string(seconds)}, asNobody);
}

// --- scenarios

void discovery() {
  Emulation emu(true);
  emu.plug(bridge(), 0);
  {
    Program p({cliPath, "devices"});
    EXPECT(p.wait(20s) == 0, "devices failed: %s", p.err().c_str());
    const std::string out = joined(p.out());
    std::printf("%s", out.c_str());
    EXPECT(out == "* USB to Serial\t1a86:e008\t/dev/hidraw0\tread/write\n", "one bridge: %s",
           out.c_str());
  }
  BridgeModel holtek = bridge();
  holtek.vendor = 0x04FA;
  holtek.product_id = 0x2490;
  holtek.manufacturer = "Holtek";
  emu.plug(holtek, 1);
  BridgeModel other;
  other.product = "USB Keyboard";
  other.manufacturer = "Logitech";
  other.vendor = 0x046D;
  other.product_id = 0xC31C;
  emu.plug(other, 2);
  {
    Program p({cliPath, "devices"});
    EXPECT(p.wait(20s) == 0, "devices failed: %s", p.err().c_str());
    const std::string out = joined(p.out());
    std::printf("%s", out.c_str());
    EXPECT(out ==
               "  USB to Serial\t1a86:e008\t/dev/hidraw0\tread/write\n"
               "* USB to Serial\t04fa:2490\t/dev/hidraw1\tread/write\n"
               "  USB Keyboard\t046d:c31c\t/dev/hidraw2\tread/write\n",
           "two bridges and another device: %s", out.c_str());
  }
  {
    Program p({probePath, "list"});
    EXPECT(p.wait(30s) == 0, "the window's list failed: %s", p.err().c_str());
    const std::string out = joined(p.out());
    std::printf("%s", out.c_str());
    EXPECT(out == "entry USB to Serial\nentry USB to Serial\nentry USB Keyboard\nselected 1\n",
           "the window's choice: %s", out.c_str());
  }
}

void noAccess() {
  Emulation emu(true);
  // User nobody may not reach the build tree: run copies from the emulation's own /run.
  namespace fs = std::filesystem;
  fs::create_directories("/run/kx-bin");
  fs::copy_file(cliPath, "/run/kx-bin/kx3816-cli");
  fs::copy_file(preloadPath, "/run/kx-bin/preload.so");
  fs::copy_file(probePath, "/run/kx-bin/window_probe");
  cliPath = "/run/kx-bin/kx3816-cli";
  preloadPath = "/run/kx-bin/preload.so";
  probePath = "/run/kx-bin/window_probe";
  BridgeModel b = bridge();
  b.mode = 0600;
  const int dev = emu.plug(b, 0);
  {
    Program p({cliPath, "devices"}, true);
    EXPECT(p.wait(20s) == 0, "devices failed: %s", p.err().c_str());
    const std::string out = joined(p.out());
    std::printf("%s", out.c_str());
    EXPECT(out == "* USB to Serial\t1a86:e008\t/dev/hidraw0\tno read/write access\n",
           "as nobody: %s", out.c_str());
  }
  {
    // Connect with a bridge that cannot be opened: no message box, the link stays down.
    Program p = log(2, true);
    const int rc = p.wait(20s);
    std::printf("%s", p.err().c_str());
    EXPECT(rc == 1, "log as nobody ended with %d", rc);
    EXPECT(p.err().find("no read/write access") != std::string::npos, "stderr: %s",
           p.err().c_str());
    EXPECT(p.err().find("not securely connected") == std::string::npos, "a message was shown");
    EXPECT(p.out().empty(), "records without access");
    EXPECT(emu.received(dev).empty(), "the bridge got %zu reports", emu.received(dev).size());
  }
  {
    // The window: Connect leaves the caption "Connect" and says why, once.
    Program p({probePath, "run", "2"}, true);
    EXPECT(p.wait(30s) == 0, "the window failed: %s", p.err().c_str());
    const std::string out = joined(p.out());
    std::printf("%s", out.c_str());
    EXPECT(out.find("caption=Connect\n") != std::string::npos, "window: %s", out.c_str());
    EXPECT(out.find("caption=Disconnect") == std::string::npos, "window: %s", out.c_str());
    EXPECT(out.find("messages=1\nmessage The bridge could not be opened: no read/write access. "
                    "Install the udev rule") != std::string::npos,
           "window: %s", out.c_str());
    EXPECT(emu.received(dev).empty(), "the bridge got %zu reports", emu.received(dev).size());
  }
  {
    Program p({cliPath, "devices"});
    EXPECT(p.wait(20s) == 0, "devices failed");
    EXPECT(joined(p.out()).find("\tread/write\n") != std::string::npos, "root: %s",
           joined(p.out()).c_str());
  }
}

void recording() {
  Emulation emu(true);
  const int dev = emu.plug(bridge(), 0);
  Program p = log(5);
  const int rc = p.wait(30s);
  const auto lines = p.out();
  std::printf("%s%s", joined(lines).c_str(), p.err().c_str());
  EXPECT(rc == 0, "log ended with %d", rc);
  EXPECT(lines.size() >= 4, "only %zu records in 5 s", lines.size());
  // The records follow the meter's script in order, none lost, none invented.
  const auto script = meterScript();
  std::size_t start = script.size();
  if (!lines.empty())
    for (std::size_t i = 0; i < script.size(); ++i)
      if (script[i].record == recordOf(lines[0].text)) start = i;
  EXPECT(start < script.size(), "first record not shown by the meter");
  for (std::size_t k = 0; k < lines.size() && start < script.size(); ++k) {
    EXPECT(recordOf(lines[k].text) == script[(start + k) % script.size()].record,
           "record %zu is '%s'", k + 1, lines[k].text.c_str());
    EXPECT(lines[k].text.rfind(std::to_string(k + 1) + "\t", 0) == 0, "numbering: %s",
           lines[k].text.c_str());
  }
  // Connect and Disconnect each send the set-up report; nothing else was sent.
  const auto got = emu.received(dev);
  for (const auto& b : got) std::printf("device received: %s\n", hex(b).c_str());
  EXPECT(got.size() == 2, "%zu feature reports", got.size());
  expectSetUpReports(got, "the bridge");
}

int records(const std::string& line);

// Unplugged in the middle of a frame, plugged in again as `minor`: the link comes back by itself.
// A quick replug is back before udev has told anyone: its remove and add events come together.
void replug(bool udevEvents, int minor, bool quick) {
  Emulation emu(udevEvents);
  const int first = emu.plug(bridge(), 0);
  Program p = log(9);
  EXPECT(p.waitForLines(1, 10s), "no record before the unplug");
  emu.unplug(first, true, !quick);
  const auto unpluggedAt = Clock::now();
  if (!quick) std::this_thread::sleep_for(400ms);
  const std::size_t before = p.out().size();
  const int second = emu.plug(bridge(), minor, !quick);
  if (quick) {
    emu.announce("remove", first);
    emu.announce("add", second);
  }
  const auto pluggedAt = Clock::now();
  EXPECT(p.waitForLines(before, 6s), "no record after the replug");
  const int rc = p.wait(20s);
  const auto lines = p.out();
  std::printf("%s%s", joined(lines).c_str(), p.err().c_str());
  EXPECT(rc == 0, "log ended with %d", rc);
  if (lines.size() > before) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(lines[before].at - pluggedAt);
    std::printf("first record %lld ms after the replug\n", static_cast<long long>(ms.count()));
    // Two watchdog ticks, the device's settling and one frame period.
    EXPECT(ms < 3500ms, "recovery took %lld ms", static_cast<long long>(ms.count()));
  }
  for (std::size_t k = 0; k < lines.size(); ++k)
    if (lines[k].at > unpluggedAt && lines[k].at < pluggedAt)
      EXPECT(false, "a record while unplugged: %s", lines[k].text.c_str());
  expectOnlyShownRecords(lines);
  const auto got = emu.received(second);
  for (const auto& b : got) std::printf("re-plugged device received: %s\n", hex(b).c_str());
  expectSetUpReports(got, "the re-plugged bridge");
  expectSetUpReports(emu.received(first), "the first bridge");
}

void refusesFeature() {
  Emulation emu(true);
  BridgeModel b = bridge();
  b.refuseFeature = true;
  b.sendsWithoutSetUp = true;
  const int dev = emu.plug(b, 0);
  Program p = log(4);
  const int rc = p.wait(30s);
  const auto lines = p.out();
  std::printf("%s%s", joined(lines).c_str(), p.err().c_str());
  EXPECT(rc == 0, "log ended with %d", rc);
  EXPECT(lines.size() >= 3, "%zu records from a bridge that refused the set-up", lines.size());
  expectOnlyShownRecords(lines);
  // Connect and Disconnect each try the long form, and the short form once it is refused.
  const auto got = emu.received(dev);
  for (const auto& r : got) std::printf("device received (and refused): %s\n", hex(r).c_str());
  const std::vector<Bytes> expected = {kSetUpOnTheWire, kShortSetUpOnTheWire, kSetUpOnTheWire,
                                       kShortSetUpOnTheWire};
  EXPECT(got == expected,
         "the device received %zu reports, not the long and the short form "
         "twice",
         got.size());
}

// The device fails one ioctl while the watchdog cycles a silent link, which issues every ioctl
// of a Connect. ENODEV is the kernel's answer once the device has gone: the bridge vanishes in
// that call and is plugged in again. EIO is a device that is still there: the fault passes.
// Either way the program lives on, holds no file or thread of the failed attempts, and records
// again.
struct IoctlFaultRow {
  const char* scenario;
  Ioctl which;
  int error;
};

const IoctlFaultRow kIoctlFaults[] = {
    {"ioctl-fault-rawinfo-enodev", Ioctl::RawInfo, ENODEV},
    {"ioctl-fault-descriptor-size-enodev", Ioctl::DescriptorSize, ENODEV},
    {"ioctl-fault-descriptor-enodev", Ioctl::Descriptor, ENODEV},
    {"ioctl-fault-set-up-enodev", Ioctl::SetFeature, ENODEV},
    {"ioctl-fault-rawinfo-eio", Ioctl::RawInfo, EIO},
    {"ioctl-fault-descriptor-size-eio", Ioctl::DescriptorSize, EIO},
    {"ioctl-fault-descriptor-eio", Ioctl::Descriptor, EIO},
    {"ioctl-fault-set-up-eio", Ioctl::SetFeature, EIO},
};

void ioctlFault(const IoctlFaultRow& row) {
  const bool vanish = row.error == ENODEV;
  Emulation emu(true);
  const int first = emu.plug(bridge(), 0);
  Program p = log(60);
  EXPECT(p.waitForLines(0, 10s), "no record before the fault");
  // Connected, a record just made and its journal open (the journal's thread opens the file
  // with the first record): the open files and threads of a steady link.
  const auto journalBy = Clock::now() + 5s;
  while (p.fdTargets().find("/kx3816/log-") == std::string::npos && Clock::now() < journalBy)
    std::this_thread::sleep_for(20ms);
  const int fds = p.keptFdCount(), threads = p.threadCount();
  const std::string fdsBefore = p.fdTargets();
  emu.failIoctl(first, row.which, row.error, vanish);
  emu.setMute(first, true);
  if (!emu.waitForFault(first, 8s)) {
    EXPECT(false, "the program never issued the failing ioctl");
    return;
  }
  std::this_thread::sleep_for(1500ms);  // more ticks meet the fault, or the vanished device
  int second = first;
  if (vanish) {
    second = emu.plug(bridge(), 0);
  } else {
    emu.clearFaults(first);
    emu.setMute(first, false);
  }
  const auto backAt = Clock::now();
  const std::size_t before = p.out().size();
  EXPECT(p.waitForLines(before, 8s), "no record after the %s",
         vanish ? "replug" : "fault had passed");
  if (p.out().size() > before)
    std::printf("first record %lld ms after the %s\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           p.out()[before].at - backAt)
                                           .count()),
                vanish ? "replug" : "fault had passed");
  // Connected again, a record just made: nothing of the failed attempts is left.
  if (vanish)
    EXPECT(emu.openFiles(first) == 0, "%zu files of the vanished device still open",
           emu.openFiles(first));
  EXPECT(emu.openFiles(second) <= 2, "%zu files of the bridge open", emu.openFiles(second));
  // A leak stays; a busy machine may still be closing the last attempt for a moment.
  const auto settleBy = Clock::now() + 3s;
  while ((p.fdCount() != fds || p.threadCount() != threads) && Clock::now() < settleBy)
    std::this_thread::sleep_for(50ms);
  EXPECT(p.fdCount() == fds, "%d file descriptors, %d before the fault:\n  now    %s\n  before %s",
         p.fdCount(), fds, p.fdTargets().c_str(), fdsBefore.c_str());
  EXPECT(p.threadCount() == threads, "%d threads, %d before the fault", p.threadCount(), threads);
  p.terminate();
  const int rc = p.wait(20s);
  std::printf("%s%s", joined(p.out()).c_str(), p.err().c_str());
  EXPECT(rc == 0, "log ended with %d", rc);
  expectOnlyShownRecords(p.out());
}

// The bridge is pulled out while a device scan opens it (another device was plugged in during a
// recording): between that open and its first ioctl. Plugged in again, it records once more.
void unplugDuringScan() {
  Emulation emu(true);
  const int first = emu.plug(bridge(), 0);
  Program p = log(60);
  EXPECT(p.waitForLines(0, 10s), "no record before the scan");
  emu.vanishAfterOpen(first, 1);
  BridgeModel keyboard;
  keyboard.product = "USB Keyboard";
  keyboard.vendor = 0x046D;
  keyboard.product_id = 0xC31C;
  const int other = emu.plug(keyboard, 1);
  if (!emu.waitForFault(first, 8s)) {
    EXPECT(false, "the scan did not open the bridge");
    return;
  }
  std::this_thread::sleep_for(800ms);
  const int second = emu.plug(bridge(), 0);
  const std::size_t before = p.out().size();
  EXPECT(p.waitForLines(before, 8s), "no record after the replug");
  EXPECT(emu.openFiles(first) == 0, "%zu files of the vanished device still open",
         emu.openFiles(first));
  EXPECT(emu.openFiles(second) <= 2, "%zu files of the bridge open", emu.openFiles(second));
  EXPECT(emu.opens(other) == 0, "the keyboard was opened %zu times", emu.opens(other));
  p.terminate();
  const int rc = p.wait(20s);
  std::printf("%s%s", joined(p.out()).c_str(), p.err().c_str());
  EXPECT(rc == 0, "log ended with %d", rc);
  expectOnlyShownRecords(p.out());
}

// The bridge is swapped for another device under the same node name before udev has told the
// program: the watchdog's reconnects must not take the keyboard for the bridge.
void replacedUnderTheSameNode() {
  Emulation emu(true);
  const int first = emu.plug(bridge(), 0);
  Program p = log(60);
  EXPECT(p.waitForLines(0, 10s), "no record before the swap");
  emu.unplug(first, false, false);
  BridgeModel keyboard;
  keyboard.product = "USB Keyboard";
  keyboard.vendor = 0x046D;
  keyboard.product_id = 0xC31C;
  const int other = emu.plug(keyboard, 0, false);
  std::this_thread::sleep_for(3s);  // three watchdog ticks, two of them reconnects
  EXPECT(emu.readAttempts(other) == 0, "the program read the keyboard as the bridge");
  EXPECT(emu.received(other).empty(), "the keyboard received %zu feature reports",
         emu.received(other).size());
  emu.announce("remove", first);
  emu.announce("add", other);
  std::this_thread::sleep_for(800ms);
  // Listed now as what it is, and not a bridge: nothing holds it open.
  EXPECT(emu.openFiles(other) == 0, "%zu files of the keyboard open", emu.openFiles(other));
  p.terminate();
  const int rc = p.wait(20s);
  std::printf("%s%s", joined(p.out()).c_str(), p.err().c_str());
  EXPECT(rc == 0, "log ended with %d", rc);
}

// The bridge is pulled out during the user's Connect: between the opening of the read handle and
// its first ioctl, or inside the set-up report. The link counts as lost and is tried again once a
// second: plugged in again a second later, the bridge records without a click.
void unplugDuringConnect(bool inSetUp) {
  Emulation emu(true);
  const int first = emu.plug(bridge(), 0);
  if (inSetUp)
    emu.failIoctl(first, Ioctl::SetFeature, ENODEV, true);
  else
    emu.vanishAfterOpen(first, 3);  // after the listing's access test and the set-up report's
  Program p = log(60);
  EXPECT(emu.waitForFault(first, 10s), "the bridge was not pulled out during Connect");
  std::this_thread::sleep_for(1s);
  EXPECT(emu.openFiles(first) == 0, "%zu files of the vanished device still open",
         emu.openFiles(first));
  const int second = emu.plug(bridge(), 0);
  const auto pluggedAt = Clock::now();
  EXPECT(p.waitForLines(0, 6s), "no record after the replug");
  if (!p.out().empty())
    std::printf("first record %lld ms after the replug\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(p.out()[0].at - pluggedAt)
                        .count()));
  EXPECT(emu.openFiles(second) <= 2, "%zu files of the bridge open", emu.openFiles(second));
  p.terminate();
  const int rc = p.wait(20s);
  std::printf("%s%s", joined(p.out()).c_str(), p.err().c_str());
  EXPECT(rc == 0, "log ended with %d", rc);
  expectOnlyShownRecords(p.out());
}

// The bridge is unplugged after Connect, before the meter's first reading, and plugged in again a
// second later: `log` and the window record without a click.
void unplugBeforeTheFirstReading(bool inWindow) {
  Emulation emu(true);
  const int first = emu.plug(bridge(), 0);
  emu.setMute(first, true);
  Program p = inWindow ? Program({probePath, "run", "12"}) : log(12);
  const auto connectBy = Clock::now() + 10s;
  while (emu.received(first).empty() && Clock::now() < connectBy) std::this_thread::sleep_for(10ms);
  EXPECT(!emu.received(first).empty(), "no Connect");
  std::this_thread::sleep_for(300ms);
  emu.unplug(first);
  std::this_thread::sleep_for(1s);
  emu.plug(bridge(), 0);
  const auto pluggedAt = Clock::now();
  const int rc = p.wait(40s);
  const auto lines = p.out();
  std::printf("%s%s", joined(lines).c_str(), p.err().c_str());
  EXPECT(rc == 0, "%s ended with %d", inWindow ? "the window" : "log", rc);
  bool recorded = false;
  for (const auto& l : lines) {
    if (inWindow ? records(l.text) < 1 : l.text.empty()) continue;
    recorded = true;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(l.at - pluggedAt);
    std::printf("first record %lld ms after the replug\n", static_cast<long long>(ms.count()));
    EXPECT(ms < 3500ms, "recovery took %lld ms", static_cast<long long>(ms.count()));
    break;
  }
  EXPECT(recorded, "no record after the replug");
  if (inWindow) {
    for (const auto& l : lines)
      if (l.text.find("caption=") != std::string::npos)
        EXPECT(l.text.find("caption=Disconnect") != std::string::npos, "caption changed: %s",
               l.text.c_str());
  } else {
    expectOnlyShownRecords(lines);
  }
}

// Injected faults of the preloaded library (see sysfs_preload.cpp): the file holds how many times
// the fault strikes, and goes after the last.
constexpr char kEventfdFault[] = "/run/kx-fault-eventfd";
constexpr char kThreadFault[] = "/run/kx-fault-thread";

void armPreloadFault(const char* file, int times) {
  std::ofstream(file) << times << "\n";
}

// How many more times the fault armed by `file` strikes.
int preloadFaultLeft(const char* file) {
  std::ifstream in(file);
  if (!in) return 0;
  int left = 1;
  in >> left;
  return left;
}

// One step of setting up the read handle fails once at Connect, with the bridge present: its
// open, each of its ioctls, or its wake-up eventfd. The next tick tries again: reading within
// 2 s, records, exit 0, and the cause said once.
struct OnceRow {
  const char* scenario;
  std::optional<Ioctl> which;  // none: the open itself (or the eventfd)
  int error;
  bool eventfd;
  const char* cause;
};

const OnceRow kOnceFaults[] = {
    {"read-handle-open-fails-once", std::nullopt, EBUSY, false, "the device is busy"},
    {"read-handle-rawinfo-fails-once", Ioctl::RawInfo, EIO, false, "Input/output error"},
    {"read-handle-descriptor-size-fails-once", Ioctl::DescriptorSize, EIO, false,
     "Input/output error"},
    {"read-handle-descriptor-fails-once", Ioctl::Descriptor, EIO, false, "Input/output error"},
    {"read-handle-eventfd-fails-once", std::nullopt, EMFILE, true, "too many open files"},
};

void failsOnceAtConnect(const OnceRow& row) {
  Emulation emu(true);
  const int dev = emu.plug(bridge(), 0);
  if (row.eventfd) {
    if (FILE* f = std::fopen(kEventfdFault, "w")) std::fclose(f);
  } else {
    // The listing's access test opens the node first, the set-up report second; then the read
    // handle.
    emu.failOnce(dev, 3, row.which, row.error);
  }
  Program p = log(8);
  const auto limit = Clock::now() + 10s;
  auto struck = [&] {
    return row.eventfd ? access(kEventfdFault, F_OK) != 0 : emu.faultsStruck(dev) > 0;
  };
  while (!struck() && Clock::now() < limit) std::this_thread::sleep_for(5ms);
  if (!struck()) {
    EXPECT(false, "the fault never struck");
    return;
  }
  const auto struckAt = Clock::now();
  EXPECT(emu.readAttempts(dev) == 0, "the failed read handle was read");
  while (emu.readAttempts(dev) == 0 && Clock::now() < struckAt + 3s)
    std::this_thread::sleep_for(5ms);
  const auto readingAfter =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - struckAt);
  std::printf("reading again %lld ms after the fault\n",
              static_cast<long long>(readingAfter.count()));
  EXPECT(readingAfter < 2000ms, "reading again only after %lld ms",
         static_cast<long long>(readingAfter.count()));
  EXPECT(p.waitForLines(0, 4s), "no record after the fault");
  if (!p.out().empty())
    std::printf("first record %lld ms after the fault\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(p.out()[0].at - struckAt)
                        .count()));
  const int rc = p.wait(30s);
  const auto lines = p.out();
  std::printf("%s%s", joined(lines).c_str(), p.err().c_str());
  EXPECT(rc == 0, "log ended with %d", rc);
  EXPECT(lines.size() >= 3, "only %zu records", lines.size());
  expectOnlyShownRecords(lines);
  const std::string told = std::string("kx3816-cli log: The bridge could not be opened: ") +
                           row.cause + ". Trying again once a second.\n";
  EXPECT(p.err() == told, "stderr: %s", p.err().c_str());
}

// A meter that sends no frame: after 5 s standard error says since when, the run ends with exit
// status 1 and "no reading was recorded", and --out is still written with its header.
void noReading() {
  Emulation emu(true);
  BridgeModel b = bridge();
  b.silent = true;
  emu.plug(b, 0);
  Program p({cliPath, "log", "--duration", "7", "--out", "/run/none.xls"});
  const int rc = p.wait(30s);
  const std::string err = p.err();
  std::printf("%s%s", joined(p.out()).c_str(), err.c_str());
  EXPECT(rc == 1, "log ended with %d", rc);
  EXPECT(p.out().empty(), "records from a silent meter");
  const std::string since = "kx3816-cli log: no readings from the meter since ";
  const auto at = err.find(since);
  EXPECT(at != std::string::npos && err.compare(at + since.size() + 8, 11, "; retrying\n") == 0,
         "stderr: %s", err.c_str());
  EXPECT(err.find(since, at + 1) == std::string::npos, "said more than once: %s", err.c_str());
  const std::string last = "\nkx3816-cli log: no reading was recorded\n";
  EXPECT(err.size() > last.size() && err.compare(err.size() - last.size(), last.size(), last) == 0,
         "stderr: %s", err.c_str());
  std::ifstream in("/run/none.xls");
  std::string header;
  std::getline(in, header);
  EXPECT(header.rfind("Measurement No.", 0) == 0, "the file: '%s'", header.c_str());
}

// One step of setting up the read handle fails on every try for a while: the node's open, one
// of its ioctls (which the set-up report's own handle meets too), the read thread's wake-up
// eventfd, or the read thread itself. The watchdog tries once a second; each try must give back
// all it took. Afterwards the program holds no more descriptors or threads than before, and
// records again.
struct FailedCyclesRow {
  const char* scenario;
  enum class Step { Open, Ioctl, Eventfd, Thread } step;
  Ioctl which;  // for Step::Ioctl
  int error;    // for Step::Open and Step::Ioctl
  int tries;
};

const FailedCyclesRow kFailedCycles[] = {
    {"fifty-failed-cycles", FailedCyclesRow::Step::Ioctl, Ioctl::RawInfo, EIO, 50},
    {"failed-cycles-open", FailedCyclesRow::Step::Open, Ioctl::RawInfo, EBUSY, 8},
    {"failed-cycles-descriptor-size", FailedCyclesRow::Step::Ioctl, Ioctl::DescriptorSize, EIO, 8},
    {"failed-cycles-descriptor", FailedCyclesRow::Step::Ioctl, Ioctl::Descriptor, EIO, 8},
    {"failed-cycles-eventfd", FailedCyclesRow::Step::Eventfd, Ioctl::RawInfo, 0, 8},
    {"failed-cycles-thread", FailedCyclesRow::Step::Thread, Ioctl::RawInfo, 0, 8},
};

void failedCycles(const FailedCyclesRow& row) {
  using Step = FailedCyclesRow::Step;
  Emulation emu(true);
  const int dev = emu.plug(bridge(), 0);
  Program p = log(120);
  EXPECT(p.waitForLines(0, 10s), "no record before the fault");
  const auto journalBy = Clock::now() + 5s;
  while (p.fdTargets().find("/kx3816/log-") == std::string::npos && Clock::now() < journalBy)
    std::this_thread::sleep_for(20ms);
  const int fds = p.keptFdCount(), threads = p.threadCount();
  const std::string fdsBefore = p.fdTargets();
  const char* preloadFault = row.step == Step::Eventfd  ? kEventfdFault
                             : row.step == Step::Thread ? kThreadFault
                                                        : nullptr;
  if (row.step == Step::Open)
    emu.failOpens(dev, row.error);
  else if (row.step == Step::Ioctl)
    emu.failIoctl(dev, row.which, row.error, false);
  else
    armPreloadFault(preloadFault, row.tries);
  emu.setMute(dev, true);
  // A try at the node meets the fault three times: the set-up report's long and short form,
  // then the read handle.
  auto failedTries = [&] {
    return preloadFault ? row.tries - preloadFaultLeft(preloadFault) : emu.faultsStruck(dev) / 3;
  };
  const auto limit = Clock::now() + std::chrono::seconds(row.tries * 3 / 2 + 10);
  int most = 0, mostThreads = 0;
  while (failedTries() < row.tries && Clock::now() < limit) {
    most = std::max(most, p.fdCount());
    mostThreads = std::max(mostThreads, p.threadCount());
    std::this_thread::sleep_for(200ms);
  }
  std::printf("%d failed tries; at most %d descriptors and %d threads, %d and %d before\n",
              failedTries(), most, mostThreads, fds, threads);
  EXPECT(failedTries() >= row.tries, "only %d failed tries", failedTries());
  EXPECT(mostThreads <= threads, "%d threads during the tries, %d before", mostThreads, threads);
  emu.clearFaults(dev);
  emu.setMute(dev, false);
  const std::size_t before = p.out().size();
  EXPECT(p.waitForLines(before, 5s), "no record after the fault had passed");
  const auto settleBy = Clock::now() + 3s;
  while ((p.fdCount() != fds || p.threadCount() != threads) && Clock::now() < settleBy)
    std::this_thread::sleep_for(50ms);
  EXPECT(p.fdCount() == fds, "%d file descriptors, %d before the fault:\n  now    %s\n  before %s",
         p.fdCount(), fds, p.fdTargets().c_str(), fdsBefore.c_str());
  EXPECT(p.threadCount() == threads, "%d threads, %d before the fault", p.threadCount(), threads);
  EXPECT(emu.openFiles(dev) == 1, "%zu files of the bridge open", emu.openFiles(dev));
  p.terminate();
  const int rc = p.wait(20s);
  std::printf("%s", p.err().c_str());
  EXPECT(rc == 0, "log ended with %d", rc);
}

// Two devices named "USB to Serial", a keyboard and near misses of the bridge's name (bridges in
// all but their name): while recording only the chosen bridge is open; the other bridge was
// opened for the access test and let go, the keyboard and the near misses never opened, not
// even by the device list.
struct NearMiss {
  const char* product;
  const char* serial;
  const char* listed;  // as `kx3816-cli devices` shows it
};

const NearMiss kNearMisses[] = {
    {"USB to Serial ", "", "  USB to Serial \t1a86:e008\t/dev/hidraw3\tread/write\n"},
    {"USB to serial", "", "  USB to serial\t1a86:e008\t/dev/hidraw4\tread/write\n"},
    {"USB to Serial", "0001",
     "  USB to Serial (Serial=0001)\t1a86:e008\t/dev/hidraw5\tread/write\n"},
};

void onlyTheBridgeIsOpen(bool inWindow) {
  Emulation emu(true);
  const int unchosen = emu.plug(bridge(), 0);
  BridgeModel holtek = bridge();
  holtek.vendor = 0x04FA;
  holtek.product_id = 0x2490;
  const int chosen = emu.plug(holtek, 1);
  BridgeModel keyboard;
  keyboard.product = "USB Keyboard";
  keyboard.vendor = 0x046D;
  keyboard.product_id = 0xC31C;
  const int other = emu.plug(keyboard, 2);
  std::vector<int> nearMisses;
  for (const NearMiss& n : kNearMisses) {
    BridgeModel m = bridge();
    m.product = n.product;
    m.serial = n.serial;
    nearMisses.push_back(emu.plug(m, 3 + static_cast<int>(nearMisses.size())));
  }
  Program p = inWindow ? Program({probePath, "run", "6"}) : log(6);
  const auto deadline = Clock::now() + 10s;
  while (emu.readAttempts(chosen) == 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(1500ms);
  EXPECT(emu.openFiles(chosen) == 1, "%zu files of the chosen bridge open", emu.openFiles(chosen));
  EXPECT(emu.openFiles(unchosen) == 0, "%zu files of the other bridge open",
         emu.openFiles(unchosen));
  EXPECT(emu.opens(unchosen) == 1, "the other bridge was opened %zu times", emu.opens(unchosen));
  EXPECT(emu.opens(other) == 0, "the keyboard was opened %zu times", emu.opens(other));
  EXPECT(emu.received(unchosen).empty(), "the other bridge received feature reports");
  const int rc = p.wait(30s);
  std::printf("%s%s", joined(p.out()).c_str(), p.err().c_str());
  EXPECT(rc == 0, "ended with %d", rc);
  EXPECT(!p.out().empty(), "nothing recorded");
  // The names reach the program as they were given.
  Program list({cliPath, "devices"});
  EXPECT(list.wait(20s) == 0, "devices failed: %s", list.err().c_str());
  const std::string listed = joined(list.out());
  std::printf("%s", listed.c_str());
  for (std::size_t k = 0; k < nearMisses.size(); ++k) {
    EXPECT(listed.find(kNearMisses[k].listed) != std::string::npos, "'%s' not listed as '%s'",
           kNearMisses[k].product, kNearMisses[k].listed);
    EXPECT(emu.opens(nearMisses[k]) == 0, "'%s' (serial number '%s') was opened %zu times",
           kNearMisses[k].product, kNearMisses[k].serial, emu.opens(nearMisses[k]));
    EXPECT(emu.received(nearMisses[k]).empty(), "'%s' received feature reports",
           kNearMisses[k].product);
  }
}

// The bridge goes quiet (`garbage` false) or sends random reports for a while, then recovers.
void disturbed(bool garbage) {
  Emulation emu(true);
  const int dev = emu.plug(bridge(), 0);
  Program p = log(9);
  EXPECT(p.waitForLines(1, 10s), "no record at first");
  if (garbage)
    emu.setGarbage(dev, true);
  else
    emu.setMute(dev, true);
  std::this_thread::sleep_for(2500ms);
  const std::size_t before = p.out().size();
  const auto backAt = Clock::now();
  if (garbage)
    emu.setGarbage(dev, false);
  else
    emu.setMute(dev, false);
  EXPECT(p.waitForLines(before, 5s), "no record after the bridge recovered");
  const int rc = p.wait(20s);
  const auto lines = p.out();
  std::printf("%s%s", joined(lines).c_str(), p.err().c_str());
  EXPECT(rc == 0, "log ended with %d", rc);
  if (lines.size() > before)
    std::printf("first record %lld ms after the bridge recovered\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(lines[before].at - backAt)
                        .count()));
  expectOnlyShownRecords(lines);
  // The silent link was cycled: the set-up report went out on the watchdog's ticks.
  for (const auto& r : emu.received(dev)) std::printf("device received: %s\n", hex(r).c_str());
  if (!garbage) EXPECT(emu.received(dev).size() >= 3, "%zu", emu.received(dev).size());
  expectSetUpReports(emu.received(dev), "the bridge");
}

int records(const std::string& line) {
  const auto at = line.find("records=");
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 8);
}

void window() {
  Emulation emu(true);
  const int first = emu.plug(bridge(), 0);
  Program p({probePath, "run", "9"});
  // Records appear after Connect.
  const auto deadline = Clock::now() + 10s;
  while (Clock::now() < deadline) {
    const auto l = p.out();
    if (!l.empty() && records(l.back().text) >= 1) break;
    std::this_thread::sleep_for(20ms);
  }
  emu.unplug(first, true);
  std::this_thread::sleep_for(400ms);
  const auto l0 = p.out();
  const int before = l0.empty() ? 0 : records(l0.back().text);
  const int second = emu.plug(bridge(), 0);
  const auto pluggedAt = Clock::now();
  const int rc = p.wait(30s);
  const auto lines = p.out();
  std::printf("%s%s", joined(lines).c_str(), p.err().c_str());
  EXPECT(rc == 0, "the window ended with %d", rc);
  EXPECT(before >= 1, "no record before the unplug");
  bool recovered = false;
  for (const auto& l : lines) {
    if (l.at <= pluggedAt || records(l.text) <= before) continue;
    recovered = true;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(l.at - pluggedAt);
    std::printf("first record %lld ms after the replug\n", static_cast<long long>(ms.count()));
    EXPECT(ms < 3500ms, "recovery took %lld ms", static_cast<long long>(ms.count()));
    break;
  }
  EXPECT(recovered, "no record after the replug");
  for (const auto& l : lines)
    if (l.text.find("caption=") != std::string::npos)
      EXPECT(l.text.find("caption=Disconnect") != std::string::npos || records(l.text) == 0,
             "caption changed: %s", l.text.c_str());
  EXPECT(!lines.empty() && lines.back().text == "messages=0", "messages were shown");
  expectSetUpReports(emu.received(second), "the re-plugged bridge");
}

// `devices` at every limit of open files, on a machine with the bridge and a keyboard: the whole
// list (the bridge's access test may meet the limit too), or the cause and exit status 1, or
// (the limit too low to start at all) a message; never a part of the list or "no HID devices".
// On the machine without devices, "no HID devices" and exit status 0 as ever.
void devicesWithFewDescriptors() {
  Emulation emu(true);
  {
    Program p({cliPath, "devices"});
    EXPECT(p.wait(20s) == 0, "devices failed: %s", p.err().c_str());
    EXPECT(joined(p.out()) == "no HID devices\n", "no device plugged in: %s",
           joined(p.out()).c_str());
  }
  emu.plug(bridge(), 0);
  BridgeModel keyboard;
  keyboard.product = "USB Keyboard";
  keyboard.vendor = 0x046D;
  keyboard.product_id = 0xC31C;
  emu.plug(keyboard, 1);
  const std::string whole =
      "* USB to Serial\t1a86:e008\t/dev/hidraw0\tread/write\n"
      "  USB Keyboard\t046d:c31c\t/dev/hidraw1\tread/write\n";
  std::string bridgeBusy = whole;
  bridgeBusy.replace(bridgeBusy.find("read/write"), 10, "too many open files");
  const std::string told =
      "kx3816-cli devices: The HID devices could not be listed: too many open files.\n";
  int notListed = 0, listed = 0;
  for (int limit = 3; limit <= 64; ++limit) {
    Program p({cliPath, "devices"}, false, limit);
    const int rc = p.wait(20s);
    const std::string out = joined(p.out()), err = p.err();
    if (rc == 0) {
      ++listed;
      EXPECT(out == whole || out == bridgeBusy, "limit %d: a list that is not whole: %s", limit,
             out.c_str());
      EXPECT(err.empty(), "limit %d: %s", limit, err.c_str());
    } else if (err == told) {
      ++notListed;
      EXPECT(rc == 1, "limit %d: exit status %d", limit, rc);
      EXPECT(out.empty(), "limit %d: %s", limit, out.c_str());
    } else {
      EXPECT(out.empty() && !err.empty(), "limit %d: exit status %d: %s%s", limit, rc, out.c_str(),
             err.c_str());
    }
    std::printf("limit %d: exit status %d, %s\n", limit, rc,
                rc == 0       ? (out == whole ? "the list" : "the list, the bridge not opened")
                : err == told ? "not listed"
                              : "not started");
    if (rc == 0 && out == whole && listed >= 3) break;
  }
  EXPECT(notListed >= 1, "no limit made the list fail");
  EXPECT(listed >= 1, "no limit let the list be read");
}

// A file of the bridge's device that cannot be read while the devices are listed (descriptors
// ran out after the scan, no memory, no access), through the preloaded library: its node's
// uevent (the node's name), its HID device's uevent (the IDs) or its USB device's product (the
// name "USB to Serial").
constexpr char kSysfsReadFault[] = "/run/kx-fault-sysfs-read";

std::string bridgeFile(const std::string& which) {
  namespace fs = std::filesystem;
  const fs::path node = fs::canonical("/sys/class/hidraw/hidraw0");
  const fs::path hid = node.parent_path().parent_path();
  const fs::path usb = hid.parent_path().parent_path();
  if (which == "node") return (node / "uevent").string();
  if (which == "hid") return (hid / "uevent").string();
  return (usb / "product").string();
}

// The next `times` opens of that file fail with `error`.
void armSysfsReadFault(const std::string& which, int error, int times = 1) {
  std::ofstream(kSysfsReadFault) << error << " " << times << " " << bridgeFile(which) << "\n";
}

// `devices` names the cause and exits with status 1: never the bridge left out ("no HID
// devices") or listed under another name.
void devicesWithAnUnreadDeviceFile() {
  Emulation emu(true);
  emu.plug(bridge(), 0);
  struct Row {
    const char* file;
    int error;
    const char* cause;
  };
  const Row rows[] = {
      {"node", EMFILE, "too many open files"},
      {"hid", ENFILE, "too many open files"},
      {"usb", EMFILE, "too many open files"},
      {"usb", ENOMEM, "Cannot allocate memory"},
      {"usb", EACCES, "no access to the system's device list"},
  };
  for (const Row& row : rows) {
    armSysfsReadFault(row.file, row.error);
    Program p({cliPath, "devices"});
    const int rc = p.wait(20s);
    const std::string out = joined(p.out()), err = p.err();
    std::printf("%s file, %s: exit status %d\n%s%s", row.file, std::strerror(row.error), rc,
                out.c_str(), err.c_str());
    EXPECT(access(kSysfsReadFault, F_OK) != 0, "%s file: the fault never struck", row.file);
    std::remove(kSysfsReadFault);
    EXPECT(rc == 1, "%s file, %s: exit status %d", row.file, std::strerror(row.error), rc);
    EXPECT(out.empty(), "%s file, %s: %s", row.file, std::strerror(row.error), out.c_str());
    EXPECT(err == std::string("kx3816-cli devices: The HID devices could not be listed: ") +
                      row.cause + ".\n",
           "%s file, %s: %s", row.file, std::strerror(row.error), err.c_str());
  }
  Program p({cliPath, "devices"});
  EXPECT(p.wait(20s) == 0, "devices failed: %s", p.err().c_str());
  EXPECT(joined(p.out()) == "* USB to Serial\t1a86:e008\t/dev/hidraw0\tread/write\n",
         "the list read again: %s", joined(p.out()).c_str());
}

// The first three lists fail the same way, and Connect comes right after the first: `log` and
// the window say why, once (not that the cable is out, not on each try), and record as soon as
// the list is read again, three seconds later.
void listFailsAtConnect(bool inWindow) {
  Emulation emu(true);
  emu.plug(bridge(), 0);
  armSysfsReadFault("node", EMFILE, 3);
  Program p = inWindow ? Program({probePath, "run", "10"}) : log(10);
  const int rc = p.wait(30s);
  const auto lines = p.out();
  const std::string out = joined(lines), err = p.err();
  std::printf("%s%s", out.c_str(), err.c_str());
  EXPECT(access(kSysfsReadFault, F_OK) != 0, "the fault never struck");
  EXPECT(rc == 0, "%s ended with %d", inWindow ? "the window" : "log", rc);
  const std::string told =
      "The HID devices could not be listed: too many open files. Trying again once a second.";
  if (inWindow) {
    EXPECT(out.find("messages=1\nmessage " + told + "\n") != std::string::npos, "window: %s",
           out.c_str());
    int recorded = 0;
    for (const auto& l : lines) recorded = std::max(recorded, records(l.text));
    EXPECT(recorded >= 1, "no record");
    for (const auto& l : lines)
      if (l.text.find("caption=") != std::string::npos)
        EXPECT(l.text.find("caption=Disconnect") != std::string::npos, "caption: %s",
               l.text.c_str());
  } else {
    // The first reading may come more than 5 s after Connect: standard error may say so too.
    const std::string line = "kx3816-cli log: " + told + "\n";
    const auto at = err.find(line);
    EXPECT(at != std::string::npos && err.find(line, at + 1) == std::string::npos,
           "not told once: %s", err.c_str());
    EXPECT(err.find("not securely connected") == std::string::npos, "the cable was blamed");
    EXPECT(!lines.empty(), "no record");
    expectOnlyShownRecords(lines);
  }
}

// The bridge is replugged during a recording while the program has no descriptor left: the list
// of devices cannot be read. `log` says so once, not on each try, and tries again once a
// second: the recording goes on as soon as descriptors are free again.
void logListFailsWhileConnected() {
  Emulation emu(true);
  const int first = emu.plug(bridge(), 0);
  Program p = log(60);
  EXPECT(p.waitForLines(0, 10s), "no record before the unplug");
  emu.unplug(first);
  std::this_thread::sleep_for(1500ms);  // the read thread ended, the list read without it
  // No descriptor left: the limit at the lowest descriptor number free.
  std::set<int> open;
  const std::string fdDir = "/proc/" + std::to_string(p.pid()) + "/fd";
  if (DIR* d = opendir(fdDir.c_str())) {
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.') open.insert(std::atoi(e->d_name));
    closedir(d);
  }
  int lowestFree = 0;
  while (open.count(lowestFree)) ++lowestFree;
  rlimit saved{};
  EXPECT(prlimit(p.pid(), RLIMIT_NOFILE, nullptr, &saved) == 0, "prlimit: %s",
         std::strerror(errno));
  rlimit none = saved;
  none.rlim_cur = static_cast<rlim_t>(lowestFree);
  EXPECT(prlimit(p.pid(), RLIMIT_NOFILE, &none, nullptr) == 0, "prlimit: %s", std::strerror(errno));
  const std::size_t before = p.out().size();
  emu.plug(bridge(), 0);
  const std::string told =
      "kx3816-cli log: The HID devices could not be listed: too many open files. Trying again "
      "once a second.\n";
  auto timesTold = [&] {
    int n = 0;
    const std::string err = p.err();
    for (auto at = err.find(told); at != std::string::npos; at = err.find(told, at + 1)) ++n;
    return n;
  };
  const auto deadline = Clock::now() + 5s;
  while (timesTold() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT(timesTold() == 1, "not told: %s", p.err().c_str());
  std::this_thread::sleep_for(3s);  // three more tries
  EXPECT(p.out().size() == before, "records without the bridge listed");
  EXPECT(prlimit(p.pid(), RLIMIT_NOFILE, &saved, nullptr) == 0, "prlimit: %s",
         std::strerror(errno));
  EXPECT(p.waitForLines(before, 6s), "no record once descriptors are free");
  p.terminate();
  const int rc = p.wait(20s);
  std::printf("%s%s", joined(p.out()).c_str(), p.err().c_str());
  EXPECT(rc == 0, "log ended with %d", rc);
  EXPECT(timesTold() == 1, "told %d times", timesTold());
  EXPECT(p.err().find("not securely connected") == std::string::npos, "the cable was blamed");
  expectOnlyShownRecords(p.out());
}

// The unit tests of the device listing (given in place of the CLI), on a machine with a bridge
// and a keyboard plugged in: the backend's list against sysfs, and the list with few
// descriptors left, which now meets the limit inside the devices' files too.
void enumeration() {
  Emulation emu(true);
  emu.plug(bridge(), 0);
  BridgeModel other;
  other.product = "USB Keyboard";
  other.manufacturer = "Logitech";
  other.vendor = 0x046D;
  other.product_id = 0xC31C;
  emu.plug(other, 3);
  Program p({cliPath, "--gtest_filter=HidrawController.*:HidrawListing.*"});
  const int rc = p.wait(30s);
  const std::string out = joined(p.out());
  std::printf("%s%s", out.c_str(), p.err().c_str());
  EXPECT(rc == 0, "the listing test ended with %d", rc);
  EXPECT(out.find("2 hidraw devices listed") != std::string::npos, "not both devices listed");
}

// Not a test: the CPU the program uses while connected to an idle meter (idle reports about
// every 12 ms, no frames) through the real backend.
void idleCpu(int seconds) {
  Emulation emu(true);
  BridgeModel b = bridge();
  b.silent = true;
  const int dev = emu.plug(b, 0);
  Program p = log(seconds);
  const auto start = Clock::now();
  const int rc = p.wait(std::chrono::seconds(seconds + 30));
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT(rc == 0, "log ended with %d: %s", rc, p.err().c_str());
  const std::size_t reports = emu.reportsSent(dev);
  // Side by side: a bare reader of the same node (poll, then read, as the backend reads), for what
  // the emulated node itself costs a reader.
  Program bare({"/proc/self/exe", "bare-reader", "/dev/hidraw0", "", "", std::to_string(seconds)});
  EXPECT(bare.wait(std::chrono::seconds(seconds + 30)) == 0, "bare reader: %s", bare.err().c_str());
  std::printf(
      "bare poll-and-read loop on the same node: %.3f s CPU (%.3f s user) in %d s = "
      "%.2f%% of one core\n",
      bare.cpuSeconds(), bare.userSeconds(), seconds, 100 * bare.cpuSeconds() / seconds);
  std::printf(
      "idle meter, %d s: %zu reports sent (one per %.1f ms); kx3816-cli used %.3f s CPU "
      "(%.3f s user) in %.1f s = %.2f%% of one core\n",
      seconds, reports, reports ? wall * 1000 / static_cast<double>(reports) : 0.0, p.cpuSeconds(),
      p.userSeconds(), wall, 100 * p.cpuSeconds() / wall);
}

// Where the emulation cannot run the test says so loudly; CI has everything it needs, so there
// a skip is a failure.
int skipped(const std::string& scenario, const std::string& why) {
  const char* ci = std::getenv("CI");
  const bool inCi = ci && std::strcmp(ci, "true") == 0;
  std::printf("*** SKIPPED: %s: %s%s ***\n", scenario.c_str(), why.c_str(),
              inCi ? " (CI=true: counted as a failure)" : "");
  return inCi ? 1 : 77;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: hidraw_e2e SCENARIO CLI WINDOW_PROBE PRELOAD\n");
    return 2;
  }
  const std::string scenario = argv[1];
  if (scenario == "bare-reader" && argc == 6) {
    const int fd = open(argv[2], O_RDWR | O_CLOEXEC);
    if (fd < 0) return 1;
    const auto end = Clock::now() + std::chrono::seconds(std::atoi(argv[5]));
    while (Clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      std::uint8_t buf[64];
      if (poll(&p, 1, 1000) > 0 && read(fd, buf, sizeof buf) < 0) return 1;
    }
    return 0;
  }
  cliPath = argv[2];
  probePath = argv[3];
  preloadPath = argv[4];
  const std::map<std::string, std::function<void()>> scenarios = {
      {"discovery", discovery},
      {"no-access", noAccess},
      {"recording", recording},
      {"replug-same-node", [] { replug(true, 0, true); }},
      {"replug-new-node", [] { replug(true, 1, false); }},
      {"replug-without-udev", [] { replug(false, 0, true); }},
      {"refused-set-up", refusesFeature},
      {"bridge-stops-sending", [] { disturbed(false); }},
      {"random-reports", [] { disturbed(true); }},
      {"window", window},
      {"enumeration", enumeration},
      {"unplug-during-scan", unplugDuringScan},
      {"replaced-under-the-same-node", replacedUnderTheSameNode},
      {"unplug-during-connect-open", [] { unplugDuringConnect(false); }},
      {"unplug-during-connect-set-up", [] { unplugDuringConnect(true); }},
      {"unplug-before-the-first-reading", [] { unplugBeforeTheFirstReading(false); }},
      {"window-unplug-before-the-first-reading", [] { unplugBeforeTheFirstReading(true); }},
      {"no-reading", noReading},
      {"only-the-bridge-is-open", [] { onlyTheBridgeIsOpen(false); }},
      {"window-only-the-bridge-is-open", [] { onlyTheBridgeIsOpen(true); }},
      {"devices-with-few-descriptors", devicesWithFewDescriptors},
      {"log-list-fails-while-connected", logListFailsWhileConnected},
      {"devices-with-an-unread-device-file", devicesWithAnUnreadDeviceFile},
      {"log-list-fails-at-connect", [] { listFailsAtConnect(false); }},
      {"window-list-fails-at-connect", [] { listFailsAtConnect(true); }},
      {"idle-cpu", [argc, argv] { idleCpu(argc > 5 ? std::atoi(argv[5]) : 60); }},
      {"frames",
       [] {
         for (const auto& f : scriptFrames()) std::printf("%s\n", f.c_str());
       }},
  };
  std::map<std::string, std::function<void()>> all = scenarios;
  for (const auto& row : kIoctlFaults) all[row.scenario] = [&row] { ioctlFault(row); };
  for (const auto& row : kOnceFaults) all[row.scenario] = [&row] { failsOnceAtConnect(row); };
  for (const auto& row : kFailedCycles) all[row.scenario] = [&row] { failedCycles(row); };
  const auto it = all.find(scenario);
  if (it == all.end()) {
    std::fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
    return 2;
  }
  if (scenario != "frames") {
    const std::string why = Emulation::unavailable();
    if (!why.empty()) return skipped(scenario, why);
  }
  try {
    it->second();
  } catch (const std::exception& e) {
    if (std::strncmp(e.what(), "unshare", 7) == 0 || std::strstr(e.what(), "FUSE")) {
      const int rc = skipped(scenario, e.what());
      std::fflush(stdout);
      _exit(rc);
    }
    std::printf("FAILED: %s\n", e.what());
    ++failures;
  }
  std::printf("%s: %s\n", scenario.c_str(), failures == 0 ? "passed" : "FAILED");
  std::fflush(stdout);
  // The FUSE loop still runs on its thread; the process ends without waiting for it.
  _exit(failures == 0 ? 0 : 1);
}
