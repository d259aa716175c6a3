// Frame reassembly: the payload/closing rule, the terminator check and the mended size limit.

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "link/FrameAssembler.h"
#include "link/SimBridge.h"

namespace kx::link {
namespace {

using Bytes = std::vector<std::uint8_t>;

// 22 frame bytes: 20 of segment memory, then the terminator.
Bytes frameBytes(std::uint8_t last1 = 0x0D, std::uint8_t last2 = 0x0A, std::size_t n = 22) {
  // Each byte is 0x10 plus its index, so the 22-byte default runs 10 11 … 24 25 before the last
  // two are overwritten; a shorter frame gets no terminator, e.g. n = 21 ends in 24.
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(0x10 + i);
  if (n >= 22) {
    // The terminator goes at indices 20 and 21, so bytes a caller appends afterwards, as k24 does,
    // lie past it.
    b[20] = last1;
    b[21] = last2;
  }
  return b;
}

// The bytes split into payload reports of `per` bytes each: data byte 0 = F0 | count.
std::vector<Bytes> payloadReports(const Bytes& bytes, std::size_t per = 7) {
  std::vector<Bytes> out;
  // A 22-byte frame at the default of 7 gives four reports carrying 7, 7, 7 and 1 bytes; with per
  // = 1 it gives 22 reports.
  for (std::size_t i = 0; i < bytes.size(); i += per) {
    const std::size_t n = std::min(per, bytes.size() - i);
    // The count sits in the low digit with the high digit set to F, so per must stay at 15 or
    // below to fit.
    Bytes r{static_cast<std::uint8_t>(0xF0 | n)};
    r.insert(r.end(), bytes.begin() + i, bytes.begin() + i + n);
    out.push_back(r);
  }
  return out;
}

std::string hex(const Bytes& b) {
  // Upper-case digits, two per byte, as FrameBuffer and the handed-on texts are compared: a
  // 22-byte frame becomes 44 characters.
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (auto v : b) {
    s += d[v >> 4];
    s += d[v & 15];
  }
  return s;
}

// Count 0 with seven zero data bytes, at the full 8-byte size; the cases use it as the closing
// report.
const Bytes kClose{0xF0, 0, 0, 0, 0, 0, 0, 0};

// Reports are fed in order with report ID 0; handedOn lists every text the handler must receive,
// and the last two fields are the state after the final report.
struct Case {
  const char* description;
  std::vector<Bytes> reports;
  std::vector<std::string> handedOn;
  std::string bufferAfter;
  bool inProgressAfter;
};

// Flattens the groups in order, so a case can be written as payload reports followed by {kClose}.
std::vector<Bytes> concat(std::vector<std::vector<Bytes>> parts) {
  std::vector<Bytes> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class Reassembly : public ::testing::TestWithParam<Case> {};

TEST_P(Reassembly, FollowsTheRule) {
  const Case& c = GetParam();
  SCOPED_TRACE(c.description);
  // Default-constructed for each run, so no case sees a buffer left by another.
  AppState state;
  std::vector<std::string> handed;
  for (const Bytes& r : c.reports)
    takeReport(state, 0x00, r.data(), static_cast<std::uint16_t>(r.size()),
               [&](const std::string& f) { handed.push_back(f); });
  // Compared as whole vectors, so an extra, missing or reordered frame fails too.
  EXPECT_EQ(handed, c.handedOn);
  EXPECT_EQ(state.FrameBuffer, c.bufferAfter);
  EXPECT_EQ(state.FrameInProgress, c.inProgressAfter);
}

// The read thread's filter leaves out only reports that change nothing: the same reports with
// runs of idle closing reports before, between and after them give the same frames and state,
// and of each run of closing reports only the first wakes the GUI thread.
TEST_P(Reassembly, RepeatedClosingReportsNeedNoHandOver) {
  const Case& c = GetParam();
  SCOPED_TRACE(c.description);
  // Two closing reports and an empty one come before any case report, so the filter must pass the
  // first closing report and may skip the two after it.
  std::vector<Bytes> reports{kClose, kClose, {}};
  for (const Bytes& r : c.reports) {
    reports.push_back(r);
    // Each case report is followed by kClose and a one-byte {0x00}, also count 0, so the {0x00}
    // always follows a closing report.
    reports.push_back(kClose);
    reports.push_back({0x00});
  }
  reports.push_back(kClose);
  AppState all, filtered;
  std::vector<std::string> handedAll, handedFiltered;
  RepeatedCloseFilter skip;
  std::size_t delivered = 0;
  for (const Bytes& r : reports) {
    const auto size = static_cast<std::uint16_t>(r.size());
    takeReport(all, 0, r.data(), size, [&](const std::string& f) { handedAll.push_back(f); });
    // Skipped reports never reach the filtered state; the unfiltered state above sees every report
    // and is the reference it must match.
    if (skip(InputReport{0, r})) continue;
    ++delivered;
    takeReport(filtered, 0, r.data(), size,
               [&](const std::string& f) { handedFiltered.push_back(f); });
  }
  EXPECT_EQ(handedFiltered, handedAll);
  EXPECT_EQ(filtered.FrameBuffer, all.FrameBuffer);
  EXPECT_EQ(filtered.FrameInProgress, all.FrameInProgress);
  // The first closing report, then each payload report of the case and the closing report
  // after it; the case's own closing reports follow closing reports and stay on the thread.
  const auto payloads = std::count_if(c.reports.begin(), c.reports.end(), [](const Bytes& r) {
    // An empty report has no count byte and counts as closing; counts 1 to 9 append, while 0 and A
    // to F close, with the high digit masked off.
    const unsigned n = r.empty() ? 0 : (r[0] & 0x0F);
    return n >= 1 && n <= 9;
  });
  // For "count 0A closes": one payload report, so 1 + 2 = 3 delivered, namely the first kClose, 01
  // 77 and the kClose after it; the 0A report follows {0x00} and is skipped, and so is its kClose.
  EXPECT_EQ(delivered, 1 + 2 * static_cast<std::size_t>(payloads));
}

const Bytes kFrame = frameBytes();
// 44 bytes with one terminator at 20–21 and another at 42–43; with no closing report between them
// the case expects one 88-character text.
const Bytes kTwoFrames = [] {
  Bytes b = frameBytes();
  Bytes b2 = frameBytes();
  b.insert(b.end(), b2.begin(), b2.end());
  return b;
}();
// The terminator stays at indices 20 and 21 with 55 66 after it, so the check the cases expect is
// on those positions, not on the last two bytes.
const Bytes k24 = [] {
  Bytes b = frameBytes();
  b.push_back(0x55);
  b.push_back(0x66);
  return b;
}();

// Across the cases, a text is handed on only at a closing report, when the buffer holds at least
// 22 bytes with 0D 0A at indices 20 and 21; otherwise it is dropped, and either way the buffer
// empties.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reassembly,
    ::testing::Values(Case{"03 41 42 43 appends three bytes and opens a frame",
                           {{0x03, 0x41, 0x42, 0x43}},
                           {},
                           "414243",
                           true},
                      Case{"F5 counts five like 05: the high digit is ignored",
                           {{0xF5, 1, 2, 3, 4, 5, 6, 7}},
                           {},
                           "0102030405",
                           true},
                      Case{"a count larger than the bytes present appends only those (09, size 7)",
                           {{0x09, 1, 2, 3, 4, 5, 6}},
                           {},
                           "010203040506",
                           true},
                      Case{"count 0 with nothing in progress changes nothing",
                           {kClose, kClose, kClose},
                           {},
                           "",
                           false},
                      Case{"a report of size 0 closes a frame in progress",
                           {{0x02, 0xAB, 0xCD}, {}},
                           {},
                           "",
                           false},
                      Case{"count 0A closes instead of appending",
                           {{0x01, 0x77}, {0x0A, 1, 2, 3, 4, 5, 6, 7}},
                           {},
                           "",
                           false},
                      Case{"count 0F closes instead of appending",
                           {{0x01, 0x77}, {0xFF, 1, 2, 3, 4, 5, 6, 7}},
                           {},
                           "",
                           false},
                      Case{"22 bytes ending 0D 0A then a closing report hand on 44 characters",
                           concat({payloadReports(kFrame), {kClose}}),
                           {hex(kFrame)},
                           "",
                           false},
                      Case{"single-byte reports, as the chips mostly send them",
                           concat({payloadReports(kFrame, 1), {kClose}}),
                           {hex(kFrame)},
                           "",
                           false},
                      Case{"21 bytes then a closing report: dropped",
                           concat({payloadReports(frameBytes(0x0D, 0x0A, 21)), {kClose}}),
                           {},
                           "",
                           false},
                      Case{"22 bytes ending 0D 0B: dropped",
                           concat({payloadReports(frameBytes(0x0D, 0x0B)), {kClose}}),
                           {},
                           "",
                           false},
                      Case{"24 bytes with 0D 0A at 21 and 22: handed on whole",
                           concat({payloadReports(k24), {kClose}}),
                           {hex(k24)},
                           "",
                           false},
                      Case{"two frames without a closing report between them: one text of 88",
                           concat({payloadReports(kTwoFrames), {kClose}}),
                           {hex(kTwoFrames)},
                           "",
                           false},
                      Case{"0D 0A inside the payload does not close the frame",
                           payloadReports(kFrame),
                           {},
                           hex(kFrame),
                           true},
                      Case{"the report after the closing one starts afresh",
                           concat({payloadReports(frameBytes(0x0D, 0x0A, 10)),
                                   {kClose},
                                   payloadReports(kFrame),
                                   {kClose}}),
                           {hex(kFrame)},
                           "",
                           false}),
    [](const ::testing::TestParamInfo<Case>& p) { return "case" + std::to_string(p.index); });

TEST(Reassembly, ReportIdIsIgnored) {
  for (int id : {0x00, 0x01, 0x7F, 0xFF}) {
    AppState state;
    const Bytes r{0x02, 0x12, 0x34};
    // No closing report is fed, so nothing can be handed on and nullptr is passed as the handler.
    takeReport(state, static_cast<std::uint8_t>(id), r.data(), 3, nullptr);
    EXPECT_EQ(state.FrameBuffer, "1234") << "report ID " << id;
  }
}

TEST(Reassembly, DetachedMidFrameJoinsTheNextConnectionsBytesAndRecovers) {
  // Ten bytes, then the link goes away; the next connection's frame joins them and is dropped,
  // the frame after it is collected afresh.
  AppState state;
  // Ten leftover bytes plus the next 22 make 32; indices 20 and 21 then hold kFrame[10] and
  // kFrame[11], 1A 1B, not 0D 0A, so the joined buffer is dropped.
  int handed = 0;
  auto feed = [&](const std::vector<Bytes>& reports) {
    for (const Bytes& r : reports)
      takeReport(state, 0, r.data(), static_cast<std::uint16_t>(r.size()),
                 [&](const std::string& f) {
                   // Any text handed on must be a single 44-character frame, so handing on the
                   // joined buffer would also fail here.
                   EXPECT_EQ(f.size(), 44u);
                   ++handed;
                 });
  };
  feed(payloadReports(Bytes(kFrame.begin(), kFrame.begin() + 10)));
  feed(concat({payloadReports(kFrame), {kClose}}));
  EXPECT_EQ(handed, 0);
  // The closing report after the joined frame emptied the buffer, so this frame starts from
  // nothing.
  feed(concat({payloadReports(kFrame), {kClose}}));
  EXPECT_EQ(handed, 1);
}

TEST(Reassembly, ANeverClosingStreamIsDroppedPastTheLimitAndCollectingStartsAgain) {
  AppState state;
  const Bytes seven{0xF7, 1, 2, 3, 4, 5, 6, 7};
  std::size_t maxSize = 0;
  int overflows = 0;
  // 20000 reports of 7 bytes, 140000 bytes or 280000 hex characters, with no closing report ever.
  for (int i = 0; i < 20000; ++i) {
    if (takeReport(state, 0, seven.data(), 8, nullptr) == ReportEffect::Overflowed) ++overflows;
    // Sampled after every report, so even a brief excess over kFrameBufferLimit fails below.
    maxSize = std::max(maxSize, state.FrameBuffer.size());
  }
  EXPECT_LE(maxSize, kFrameBufferLimit);
  // At least three overflows shows collecting restarts after each one rather than stopping.
  EXPECT_GE(overflows, 3);
  // After an overflow nothing is in progress; a closing report hands nothing on, and the next
  // regular frame is collected and handed on.
  while (takeReport(state, 0, seven.data(), 8, nullptr) != ReportEffect::Overflowed) {
  }
  // The loop above stops right after an overflow, so this is the state an overflow leaves.
  EXPECT_FALSE(state.FrameInProgress);
  // With nothing in progress a closing report reports Ignored, as count 0 does in the table case.
  EXPECT_EQ(takeReport(state, 0, kClose.data(), 8, nullptr), ReportEffect::Ignored);
  int handed = 0;
  for (const Bytes& r : concat({payloadReports(kFrame), {kClose}}))
    takeReport(state, 0, r.data(), static_cast<std::uint16_t>(r.size()),
               [&](const std::string&) { ++handed; });
  // Exactly one frame shows no bytes from before the overflow remain to shift the terminator off
  // indices 20 and 21.
  EXPECT_EQ(handed, 1);
}

}  // namespace
}  // namespace kx::link
