// Fuzzes what a USB device sends: a stream of HID input reports through frame reassembly and
// the decoder. The input is a series of reports, each a length byte and that many data bytes.
// Whatever arrives, the collected text stays hexadecimal and within its limit, only frames that
// pass the terminator check reach the decoder, and the decoder's texts stay short.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/AppState.h"
#include "lcd/FrameDecoder.h"
#include "lcd/LcdModel.h"
#include "link/FrameAssembler.h"

namespace {

bool isUpperHex(const std::string& s) {
  for (const char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return s.size() % 2 == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kx;
  AppState state;
  lcd::LcdModel model;
  lcd::FrameDecoder decoder(model, state);
  decoder.setPauseMs(0);
  size_t records = 0;
  decoder.setRecordStep([&] { ++records; });
  size_t handedOn = 0;
  const auto handOn = [&](const std::string& frame) {
    if (!link::passesTerminatorCheck(frame) || !isUpperHex(frame)) std::abort();
    ++handedOn;
    const lcd::DecodeResult r = decoder.ShowDataTarn(frame);
    if (r.rejected || !r.accepted) std::abort();  // a hex frame with its terminator
    if (state.ReadingText.size() > 16 || state.FunctionText.size() > 32 ||
        state.RemarkText.size() > 32 || state.UnitText.size() > 8)
      std::abort();
  };
  for (size_t at = 0; at < size;) {
    const size_t length = std::min<size_t>(data[at] % 65, size - at - 1);
    const uint8_t* report = data + at + 1;
    at += 1 + length;
    const link::ReportEffect e =
        link::takeReport(state, 0, report, static_cast<uint16_t>(length), handOn);
    if (state.FrameBuffer.size() > link::kFrameBufferLimit || !isUpperHex(state.FrameBuffer))
      std::abort();
    if (e != link::ReportEffect::Appended && !state.FrameBuffer.empty()) std::abort();
  }
  if (records > handedOn) std::abort();
  return 0;
}
