// Device discovery, the connection states and the link watchdog over time, on fake devices and
// a test clock.

#include <gtest/gtest.h>

#include <cerrno>

#include "FakeHid.h"
#include "link/FrameAssembler.h"
#include "tests/support/FakePrompts.h"

namespace kx::link {
namespace {

using namespace std::chrono_literals;
using test::FakeController;
using test::FakeDevice;
using test::FakeSpec;
using test::ManualWatchdog;
using Bytes = std::vector<std::uint8_t>;

// The window's link in miniature: the reassembly as data handler, and the decoder's watchdog
// restart for every frame handed on.
struct Link {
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

  explicit Link(const std::vector<FakeSpec>& specs) {
    hid.setDevices(specs);
    timer2.attach(&ctl);
    hid.setDeviceChangeHandler([this] { ctl.HidCtlDeviceChange(); });
  }
  FakeDevice* selected() const {
    const auto& m = ctl.model();
    if (m.ItemIndex < 0) return nullptr;
    return static_cast<FakeDevice*>(m.DevListBox[m.ItemIndex].device);
  }
  // One regular frame from the meter, as single-byte reports and a closing report.
  bool sendFrame() {
    FakeDevice* d = selected();
    if (!d) return false;
    bool ok = true;
    for (int i = 0; i < 22; ++i) {
      const std::uint8_t b = i == 20 ? 0x0D : i == 21 ? 0x0A : 0x00;
      ok = d->deliver({0xF1, b, 0, 0, 0, 0, 0, 0}) && ok;
    }
    return d->deliver({0xF0, 0, 0, 0, 0, 0, 0, 0}) && ok;
  }
  bool attached() const { return selected() && selected()->hasDataHandler(); }
  std::size_t sent() const { return selected() ? selected()->features.size() : 0; }
};

FakeSpec bridge() {
  return {};
}
FakeSpec named(std::wstring product, std::wstring serial = L"") {
  FakeSpec s;
  s.product = std::move(product);
  s.serial = std::move(serial);
  return s;
}

// --- discovery ---

struct DiscoveryCase {
  const char* description;
  std::vector<FakeSpec> devices;
  std::vector<std::string> texts;
  int selected;
};

class Discovery : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(Discovery, ListsAndChoosesTheBridge) {
  const DiscoveryCase& c = GetParam();
  SCOPED_TRACE(c.description);
  Link link(c.devices);
  std::vector<std::string> texts;
  for (const auto& e : link.ctl.model().DevListBox) texts.push_back(e.text);
  EXPECT_EQ(texts, c.texts);
  EXPECT_EQ(link.ctl.model().ItemIndex, c.selected);
}

FakeSpec noName() {
  FakeSpec s;
  s.product = L"";
  s.vid = 0x0001;
  s.pid = 0x00A2;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Discovery,
    ::testing::Values(DiscoveryCase{"no device", {}, {}, -1},
                      DiscoveryCase{"the bridge alone", {bridge()}, {"USB to Serial"}, 0},
                      DiscoveryCase{"two bridges: the later one",
                                    {bridge(), named(L"Mouse"), bridge()},
                                    {"USB to Serial", "Mouse", "USB to Serial"},
                                    2},
                      DiscoveryCase{
                          "no product string", {noName()}, {"Device VID=0001 PID=00A2"}, -1},
                      DiscoveryCase{"a serial number keeps it from being chosen",
                                    {named(L"USB to Serial", L"A1B2")},
                                    {"USB to Serial (Serial=A1B2)"},
                                    -1},
                      DiscoveryCase{"letter case and a trailing blank count",
                                    {named(L"USB to serial"), named(L"USB to Serial ")},
                                    {"USB to serial", "USB to Serial "},
                                    -1}),
    [](const ::testing::TestParamInfo<DiscoveryCase>& p) {
      return "case" + std::to_string(p.index);
    });

// The devices that are ever opened (for the access test, the set-up report or reading): only
// one listed as exactly "USB to Serial" without a serial number. A near miss may be another
// maker's gadget, and opening a device can disturb it.
struct CandidateCase {
  const char* description;
  std::wstring product;
  std::wstring serial;
  bool candidate;
};

class BridgeCandidate : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(BridgeCandidate, OnlyTheExactNameWithoutASerialNumber) {
  const CandidateCase& c = GetParam();
  SCOPED_TRACE(c.description);
  EXPECT_EQ(isBridgeCandidate(c.product, c.serial), c.candidate);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BridgeCandidate,
    ::testing::Values(CandidateCase{"the bridge", L"USB to Serial", L"", true},
                      CandidateCase{"a trailing blank", L"USB to Serial ", L"", false},
                      CandidateCase{"a leading blank", L" USB to Serial", L"", false},
                      CandidateCase{"a small s", L"USB to serial", L"", false},
                      CandidateCase{"capitals", L"USB TO SERIAL", L"", false},
                      CandidateCase{"a longer name", L"USB to Serial Converter", L"", false},
                      CandidateCase{"a number after it", L"USB to Serial2", L"", false},
                      CandidateCase{"a name cut short", L"USB to Seria", L"", false},
                      CandidateCase{"a zero character after it",
                                    std::wstring(L"USB to Serial\0x", 15), L"", false},
                      CandidateCase{"a serial number", L"USB to Serial", L"A1B2", false},
                      CandidateCase{"a blank serial number", L"USB to Serial", L" ", false},
                      CandidateCase{"no name", L"", L"", false}),
    [](const ::testing::TestParamInfo<CandidateCase>& p) {
      return "case" + std::to_string(p.index);
    });

// --- connecting ---

struct ConnectCase {
  const char* description;
  std::vector<FakeSpec> devices;
  std::string caption;
  bool linkUp;
  bool attached;
  std::vector<std::string> messages;        // kind: text
  std::vector<std::size_t> featureLengths;  // on the selected device
};

class Connect : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(Connect, ReachesItsState) {
  const ConnectCase& c = GetParam();
  SCOPED_TRACE(c.description);
  Link link(c.devices);
  link.ctl.Panel2Click();
  EXPECT_EQ(link.ctl.model().Panel2Caption, c.caption);
  EXPECT_EQ(link.ctl.model().USBCon, c.linkUp);
  EXPECT_EQ(link.attached(), c.attached);
  EXPECT_EQ(link.timer2.enabled(), c.caption == "Disconnect")
      << "the watchdog runs from Connect on, frame or not";
  std::vector<std::string> shown;
  for (const auto& m : link.prompts.shown) shown.push_back(m.kind + ": " + m.text);
  EXPECT_EQ(shown, c.messages);
  std::vector<std::size_t> lengths;
  if (link.selected())
    for (const auto& f : link.selected()->features) lengths.push_back(f.size());
  EXPECT_EQ(lengths, c.featureLengths);
  if (!lengths.empty()) {
    EXPECT_EQ(link.selected()->features[0], Bytes(kSetUpReport, kSetUpReport + 10));
  }
}

FakeSpec noAccess() {
  FakeSpec s;
  s.access = false;
  return s;
}
FakeSpec shortOnly() {
  FakeSpec s;
  s.acceptLong = false;
  return s;
}
FakeSpec rejecting() {
  FakeSpec s;
  s.acceptLong = s.acceptShort = false;
  return s;
}
FakeSpec unclaimable() {
  FakeSpec s;
  s.claimable = false;
  return s;
}

const std::string kNotConnected = std::string("information: ") + kNotConnectedMessage;

FakeSpec failingToOpen(int error) {
  FakeSpec s;
  s.openError = error;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Connect,
    ::testing::Values(
        ConnectCase{"bridge present: waiting", {bridge()}, "Disconnect", true, true, {}, {10}},
        ConnectCase{"no HID device: one message", {}, "Connect", false, false, {kNotConnected}, {}},
        ConnectCase{"only other devices: one message",
                    {named(L"Mouse")},
                    "Connect",
                    false,
                    false,
                    {kNotConnected},
                    {}},
        ConnectCase{
            "bridge without read/write access: down, the cause and the udev rule told",
            {noAccess()},
            "Connect",
            false,
            false,
            {"error: The bridge could not be opened: no read/write access. Install the udev "
             "rule that comes with the program (see its README) and plug the cable in "
             "again."},
            {10}},
        ConnectCase{"read handle gone: a lost link, retried",
                    {failingToOpen(ENODEV)},
                    "Disconnect",
                    false,
                    false,
                    {"error: The bridge could not be opened: the device went away. Trying again "
                     "once a second."},
                    {10}},
        ConnectCase{"read handle busy",
                    {failingToOpen(EBUSY)},
                    "Disconnect",
                    false,
                    false,
                    {"error: The bridge could not be opened: the device is busy. Trying again once "
                     "a second."},
                    {10}},
        ConnectCase{"no descriptor left",
                    {failingToOpen(EMFILE)},
                    "Disconnect",
                    false,
                    false,
                    {"error: The bridge could not be opened: too many open files. Trying again "
                     "once a second."},
                    {10}},
        ConnectCase{"access taken away after the listing: retried, the udev rule told",
                    {failingToOpen(EACCES)},
                    "Disconnect",
                    false,
                    false,
                    {"error: The bridge could not be opened: no read/write access. Trying again "
                     "once a second. Install the udev rule that comes with the program (see its "
                     "README) and plug the cable in again."},
                    {10}},
        ConnectCase{"any other error: the system's words",
                    {failingToOpen(EIO)},
                    "Disconnect",
                    false,
                    false,
                    {"error: The bridge could not be opened: Input/output error. Trying again once "
                     "a second."},
                    {10}},
        ConnectCase{"long set-up refused: the short form once more, link up",
                    {shortOnly()},
                    "Disconnect",
                    true,
                    true,
                    {},
                    {10, 6}},
        ConnectCase{"set-up rejected outright: still attached",
                    {rejecting()},
                    "Disconnect",
                    true,
                    true,
                    {},
                    {10, 6}},
        ConnectCase{"claim failed: counts as no device",
                    {unclaimable()},
                    "Connect",
                    false,
                    false,
                    {kNotConnected},
                    {}}),
    [](const ::testing::TestParamInfo<ConnectCase>& p) {
      return "case" + std::to_string(p.index);
    });

TEST(Connect, ClaimFailedBridgeGetsNothingSent) {
  Link link({unclaimable()});
  link.ctl.Panel2Click();
  bool sentAny = false;
  link.hid.enumerate([&](HidDevice& d, int) {
    sentAny = sentAny || !static_cast<FakeDevice&>(d).features.empty();
    return true;
  });
  EXPECT_FALSE(sentAny);
}

// --- the watchdog over time ---

TEST(Watchdog, TogglesOnceASecondFromConnectAndAfterTheLastFrameAndRecoversOnTheFirstNew) {
  Link link({bridge()});
  link.ctl.Panel2Click();  // t = 0: waiting, and the watchdog runs already
  link.timer2.advanceTo(4500);
  EXPECT_EQ(link.timer2.ticks, 4) << "down at 1 s, up at 2 s, down at 3 s, up at 4 s";
  EXPECT_EQ(link.sent(), 5u) << "the set-up report on Connect and on every tick";
  ASSERT_TRUE(link.attached());

  ASSERT_TRUE(link.sendFrame());  // t = 4500: connected
  EXPECT_TRUE(link.timer2.enabled());
  const std::size_t sentAtFrame = link.sent();

  struct Step {
    long t;
    bool up;
    bool attached;
    std::size_t sentSinceFrame;
  };
  const Step steps[] = {
      {5499, true, true, 0}, {5500, false, false, 1}, {6499, false, false, 1},
      {6500, true, true, 2}, {7500, false, false, 3}, {8500, true, true, 4},
  };
  for (const Step& s : steps) {
    link.timer2.advanceTo(s.t);
    SCOPED_TRACE(s.t);
    EXPECT_EQ(link.ctl.model().USBCon, s.up);
    EXPECT_EQ(link.attached(), s.attached);
    EXPECT_EQ(link.sent() - sentAtFrame, s.sentSinceFrame);
    EXPECT_EQ(link.ctl.model().Panel2Caption, "Disconnect");
  }
  // A frame during an up second restarts the count from that frame.
  link.timer2.advanceTo(8900);
  ASSERT_TRUE(link.sendFrame());
  link.timer2.advanceTo(9899);
  EXPECT_TRUE(link.ctl.model().USBCon);
  link.timer2.advanceTo(9900);
  EXPECT_FALSE(link.ctl.model().USBCon);
  EXPECT_TRUE(link.prompts.shown.empty());
  EXPECT_EQ(link.frames, 2);
}

// The read handle cannot be set up at Connect: the link counts as lost and every tick tries
// again (set-up report, read handle) until one succeeds; the cause is told once.
TEST(Watchdog, ALostReadHandleIsTriedAgainEverySecondUntilItOpens) {
  FakeSpec spec;
  spec.openError = ENODEV;
  spec.openFailures = 3;
  Link link({spec});
  link.ctl.Panel2Click();
  EXPECT_EQ(link.ctl.model().Panel2Caption, "Disconnect");
  EXPECT_FALSE(link.attached());
  EXPECT_EQ(link.ctl.openError(), ENODEV);
  struct Step {
    long t;
    int readOpens;
    bool attached;
  };
  const Step steps[] = {{999, 1, false}, {1000, 2, false}, {2000, 3, false}, {3000, 4, true}};
  for (const Step& s : steps) {
    link.timer2.advanceTo(s.t);
    SCOPED_TRACE(s.t);
    EXPECT_EQ(link.selected()->readOpens, s.readOpens);
    EXPECT_EQ(link.attached(), s.attached);
    EXPECT_EQ(link.ctl.model().USBCon, s.attached);
    EXPECT_EQ(link.ctl.model().Panel2Caption, "Disconnect");
    EXPECT_EQ(link.sent(), static_cast<std::size_t>(s.readOpens)) << "a set-up report each try";
  }
  EXPECT_TRUE(link.sendFrame());
  EXPECT_EQ(link.frames, 1);
  ASSERT_EQ(link.prompts.shown.size(), 1u) << "told once per Connect, not per try";
  EXPECT_EQ(link.prompts.shown[0].kind, "error");
}

// A read handle that fails later, on a tick, is tried again every second without a message (a
// cable pulled while connected shows none); Disconnect ends the tries, and Connect tells why.
TEST(Watchdog, FailuresOnTicksAreRetriedSilentlyAndDisconnectEndsTheTries) {
  Link link({bridge()});
  link.ctl.Panel2Click();
  ASSERT_TRUE(link.sendFrame());
  link.selected()->spec.openError = EIO;  // from now on, for ever
  link.timer2.advanceTo(5000);            // down at 1 s, then a failed try every second
  EXPECT_EQ(link.selected()->readOpens, 1 + 4);
  EXPECT_FALSE(link.attached());
  EXPECT_EQ(link.ctl.model().Panel2Caption, "Disconnect");
  EXPECT_EQ(link.ctl.openError(), EIO);
  EXPECT_TRUE(link.prompts.shown.empty());

  link.ctl.Panel2Click();  // Disconnect
  EXPECT_EQ(link.ctl.model().Panel2Caption, "Connect");
  EXPECT_FALSE(link.timer2.enabled());
  const int opens = link.selected()->readOpens;
  link.timer2.advanceTo(10000);
  EXPECT_EQ(link.selected()->readOpens, opens) << "no try after Disconnect";

  link.ctl.Panel2Click();  // Connect again
  EXPECT_EQ(link.ctl.model().Panel2Caption, "Disconnect");
  ASSERT_EQ(link.prompts.shown.size(), 1u);
  EXPECT_EQ(link.prompts.shown[0].text,
            "The bridge could not be opened: Input/output error. Trying again once a second.");
  link.timer2.advanceTo(13000);
  EXPECT_EQ(link.prompts.shown.size(), 1u) << "told once per Connect, not per try";
}

// The device list could not be read at Connect (the scan found no bridge because it failed):
// Connect names the cause, not the cable, once; the link counts as lost, the ticks stay
// silent, and the bridge is taken up within two ticks once a scan lists it.
struct ListFailureCase {
  int error;
  const char* told;
};

void PrintTo(const ListFailureCase& c, std::ostream* os) {
  *os << c.told;
}

class ListFailureCause : public ::testing::TestWithParam<ListFailureCase> {};

TEST_P(ListFailureCause, ConnectNamesTheCauseOnceAndTheLinkComesUpWhenAScanListsTheBridge) {
  const ListFailureCase& c = GetParam();
  Link link({});
  link.hid.failScan(c.error);
  link.ctl.Panel2Click();
  std::vector<std::string> shown;
  for (const auto& m : link.prompts.shown) shown.push_back(m.kind + ": " + m.text);
  EXPECT_EQ(shown, std::vector<std::string>{std::string("error: ") + c.told});
  EXPECT_EQ(link.ctl.listError(), c.error);
  EXPECT_EQ(link.ctl.model().Panel2Caption, "Disconnect") << "the link keeps trying";
  EXPECT_TRUE(link.timer2.enabled());
  EXPECT_TRUE(link.ctl.linkLost());

  link.timer2.advanceTo(10000);
  EXPECT_EQ(link.prompts.shown.size(), 1u) << "told once per Connect, not per tick";
  EXPECT_EQ(link.ctl.model().Panel2Caption, "Disconnect");

  link.hid.setDevices({bridge()});  // a scan lists the devices again
  EXPECT_EQ(link.hid.listError(), 0);
  for (long t = 11000; t <= 12000 && !link.attached(); t += 1000) link.timer2.advanceTo(t);
  EXPECT_TRUE(link.attached()) << "not up within two ticks";
  EXPECT_TRUE(link.sendFrame());
  EXPECT_EQ(link.frames, 1);
  EXPECT_EQ(link.prompts.shown.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ListFailureCause,
    ::testing::Values(
        ListFailureCase{EMFILE,
                        "The HID devices could not be listed: too many open files. Trying again "
                        "once a second."},
        ListFailureCase{ENFILE,
                        "The HID devices could not be listed: too many open files. Trying again "
                        "once a second."},
        ListFailureCase{ENOMEM,
                        "The HID devices could not be listed: Cannot allocate memory. Trying "
                        "again once a second."},
        ListFailureCase{EACCES,
                        "The HID devices could not be listed: no access to the system's device "
                        "list. Trying again once a second."},
        ListFailureCase{EIO,
                        "The HID devices could not be listed: Input/output error. Trying again "
                        "once a second."}),
    [](const ::testing::TestParamInfo<ListFailureCase>& p) {
      return "case" + std::to_string(p.index);
    });

// Each Connect tells a list that still cannot be read; a list read again that finds no bridge
// is the cable's message again.
TEST(ListFailure, EachConnectTellsItAndAListReadAgainIsTheCablesMessage) {
  Link link({});
  link.hid.failScan(EMFILE);
  link.ctl.Panel2Click();  // Connect
  link.timer2.advanceTo(3000);
  link.ctl.Panel2Click();  // Disconnect
  EXPECT_EQ(link.ctl.model().Panel2Caption, "Connect");
  EXPECT_FALSE(link.timer2.enabled());
  link.ctl.Panel2Click();  // Connect
  ASSERT_EQ(link.prompts.shown.size(), 2u);
  EXPECT_EQ(link.prompts.shown[1].text, link.prompts.shown[0].text);
  link.ctl.Panel2Click();  // Disconnect

  link.hid.setDevices({});  // listed: nothing plugged in
  link.ctl.Panel2Click();
  ASSERT_EQ(link.prompts.shown.size(), 3u);
  EXPECT_EQ("information: " + link.prompts.shown[2].text, kNotConnected);
  EXPECT_EQ(link.ctl.listError(), 0);
  EXPECT_EQ(link.ctl.model().Panel2Caption, "Connect");
}

// A scan that fails while the bridge is connected leaves the list and the link as they were.
TEST(ListFailure, AFailedScanWhileConnectedKeepsTheBridge) {
  Link link({bridge()});
  link.ctl.Panel2Click();
  ASSERT_TRUE(link.sendFrame());
  link.hid.failScan(EMFILE);
  EXPECT_EQ(link.hid.deviceCount(), 1);
  EXPECT_TRUE(link.attached());
  EXPECT_TRUE(link.sendFrame());
  EXPECT_EQ(link.frames, 2);
  EXPECT_TRUE(link.prompts.shown.empty());
}

TEST(Watchdog, FramesDuringADownSecondAreLostUntilTheNextUpTick) {
  Link link({bridge()});
  link.ctl.Panel2Click();
  link.sendFrame();
  link.timer2.advanceTo(1000);  // down
  EXPECT_FALSE(link.sendFrame()) << "no handler while the link is down";
  link.timer2.advanceTo(2000);  // up again
  EXPECT_TRUE(link.sendFrame());
  EXPECT_EQ(link.frames, 2);
}

TEST(Watchdog, TicksWithNoDeviceOnlyInvertTheLinkState) {
  Link link({bridge()});
  link.ctl.Panel2Click();
  link.sendFrame();
  link.hid.setDevices({});  // unplugged while connected
  EXPECT_EQ(link.ctl.model().ItemIndex, -1);
  EXPECT_TRUE(link.ctl.model().USBCon);
  link.timer2.advanceTo(1000);
  EXPECT_FALSE(link.ctl.model().USBCon);
  link.timer2.advanceTo(2000);
  EXPECT_TRUE(link.ctl.model().USBCon);
  EXPECT_TRUE(link.prompts.shown.empty()) << "no message from a tick";

  link.hid.setDevices({bridge()});  // plugged back in during an up second
  EXPECT_FALSE(link.attached()) << "a new device object has no handler yet";
  link.timer2.advanceTo(3000);  // down
  link.timer2.advanceTo(4000);  // up: attached to the new object
  EXPECT_TRUE(link.attached());
  EXPECT_TRUE(link.sendFrame());
}

TEST(Watchdog, ATickWithoutReadWriteAccessLeavesTheLinkDown) {
  Link link({bridge()});
  link.ctl.Panel2Click();
  link.sendFrame();
  link.hid.setDevices({noAccess()});
  link.timer2.advanceTo(1000);  // up -> down
  link.timer2.advanceTo(2000);  // would come up; no access
  EXPECT_FALSE(link.ctl.model().USBCon);
  EXPECT_TRUE(link.timer2.enabled());
  link.timer2.advanceTo(3000);  // and ticking goes on: inverts to up, then down again
  EXPECT_FALSE(link.ctl.model().USBCon);
  EXPECT_EQ(link.timer2.ticks, 3);
}

// --- disconnecting and device changes ---

TEST(Disconnect, WhileFramesArriveSendsTheSetUpOnceMoreAndStopsTheWatchdog) {
  Link link({bridge()});
  link.ctl.Panel2Click();
  link.sendFrame();
  const std::size_t before = link.sent();
  link.ctl.Panel2Click();
  EXPECT_EQ(link.ctl.model().Panel2Caption, "Connect");
  EXPECT_FALSE(link.ctl.model().USBCon);
  EXPECT_FALSE(link.attached());
  EXPECT_FALSE(link.timer2.enabled());
  EXPECT_EQ(link.sent(), before + 1);
  link.timer2.advanceTo(10000);
  EXPECT_EQ(link.timer2.ticks, 0);
}

TEST(Disconnect, DuringADownSecondRunsNoToggle) {
  Link link({bridge()});
  link.ctl.Panel2Click();
  link.sendFrame();
  link.timer2.advanceTo(1000);  // down
  const std::size_t before = link.sent();
  link.ctl.Panel2Click();
  EXPECT_EQ(link.ctl.model().Panel2Caption, "Connect");
  EXPECT_FALSE(link.ctl.model().USBCon);
  EXPECT_EQ(link.sent(), before);
  link.timer2.advanceTo(10000);
  EXPECT_EQ(link.timer2.ticks, 1);
}

TEST(Disconnect, ThenConnectAgainComesUp) {
  Link link({bridge()});
  link.ctl.Panel2Click();
  link.ctl.Panel2Click();
  link.ctl.Panel2Click();
  EXPECT_EQ(link.ctl.model().Panel2Caption, "Disconnect");
  EXPECT_TRUE(link.attached());
}

TEST(DeviceChange, WhileConnectedDetachesAndTheWatchdogReattachesWithinTwoTicks) {
  Link link({bridge()});
  link.ctl.Panel2Click();
  link.sendFrame();
  link.hid.setDevices({named(L"Keyboard"), bridge()});
  EXPECT_EQ(link.ctl.model().ItemIndex, 1);
  EXPECT_TRUE(link.ctl.model().USBCon) << "the link state is not touched";
  EXPECT_FALSE(link.attached());
  link.timer2.advanceTo(2000);
  EXPECT_TRUE(link.attached());
  EXPECT_TRUE(link.sendFrame());
}

TEST(DeviceChange, WhileWaitingTheWatchdogReattachesWithinTwoTicks) {
  Link link({bridge()});
  link.ctl.Panel2Click();  // waiting: no frame yet
  link.hid.setDevices({named(L"Keyboard"), bridge()});
  EXPECT_FALSE(link.attached());
  link.timer2.advanceTo(2000);
  EXPECT_TRUE(link.attached());
  EXPECT_EQ(link.ctl.model().Panel2Caption, "Disconnect");
  EXPECT_TRUE(link.sendFrame());
}

TEST(DeviceChange, AThousandInARowWhileConnectedLeaveOneWorkingLink) {
  Link link({bridge()});
  link.ctl.Panel2Click();
  link.sendFrame();
  for (int i = 0; i < 1000; ++i)
    link.hid.setDevices(i % 2 ? std::vector<FakeSpec>{bridge()}
                              : std::vector<FakeSpec>{named(L"Keyboard"), bridge()});
  EXPECT_EQ(link.ctl.model().DevListBox.size(), 1u);
  link.timer2.advanceTo(2000);
  EXPECT_TRUE(link.attached());
  EXPECT_TRUE(link.sendFrame());
  EXPECT_EQ(link.frames, 2);
}

TEST(DeviceChange, UnplugMidFrameLeavesNoStrayFrame) {
  Link link({bridge()});
  link.ctl.Panel2Click();
  link.sendFrame();
  for (int i = 0; i < 10; ++i) link.selected()->deliver({0xF1, 0x11, 0, 0, 0, 0, 0, 0});
  link.hid.setDevices({});
  link.hid.setDevices({bridge()});
  link.timer2.advanceTo(2000);  // reattached
  ASSERT_TRUE(link.attached());
  // The ten old bytes join the first frame, which is dropped; the next is whole.
  link.sendFrame();
  EXPECT_EQ(link.frames, 1);
  link.sendFrame();
  EXPECT_EQ(link.frames, 2);
}

// --- the controller itself ---

TEST(Controller, RaisesADeviceChangeOnlyWhenTheSetOfDevicesChanged) {
  FakeController hid;
  int changes = 0;
  hid.setDeviceChangeHandler([&] { ++changes; });
  EXPECT_EQ(changes, 1) << "raised once when the handler is attached";
  hid.setDevices({bridge()}, {"a"});
  hid.setDevices({bridge()}, {"a"});
  EXPECT_EQ(changes, 2);
  hid.setDevices({bridge(), named(L"Mouse")}, {"a", "b"});
  hid.setDevices({named(L"Mouse")}, {"b"});
  EXPECT_EQ(changes, 4);
}

TEST(Controller, ClaimIsExclusiveAndAGoneDevicesObjectLivesUntilReleased) {
  FakeController hid;
  hid.setDevices({bridge()});
  HidDevice* d = hid.claim(0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(hid.claim(0), nullptr) << "already claimed";
  EXPECT_EQ(hid.claim(1), nullptr) << "out of range";
  EXPECT_EQ(hid.claim(-1), nullptr);
  hid.setDevices({});  // unplugged while claimed
  EXPECT_EQ(d->productName(), L"USB to Serial");
  EXPECT_TRUE(static_cast<FakeDevice*>(d)->sendFeatureReport(kSetUpReport, 10));
  hid.release(d);
  EXPECT_EQ(hid.deviceCount(), 0);
}

}  // namespace
}  // namespace kx::link
