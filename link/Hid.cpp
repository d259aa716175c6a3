/*
 * Gives each device a read thread only while it is claimed and has a data handler, and keeps the
 * controller's device list in step with the backend scans. setDataHandler, setClaimed and release
 * each end in startReading or stopReading, which create or drop the device's ReadChannel. takeScan
 * swaps in fresh device objects when the scan's keys change. Claimed old objects wait in retired_
 * until release destroys them.
 */
#include "link/Hid.h"

#include <algorithm>

#include "link/ReadChannel.h"

namespace kx::link {

HidDevice::~HidDevice() {
  stopReading();
}

bool HidDevice::setDataHandler(DataHandler handler, ReportFilter skip) {
  stopReading();
  handler_ = std::move(handler);
  skip_ = std::move(skip);
  return startReading();
}

void HidDevice::clearDataHandler() {
  handler_ = nullptr;
  skip_ = nullptr;
  stopReading();
}

bool HidDevice::handOverPending() const {
  return channel_ && channel_->handOverPending();
}

void HidDevice::setClaimed(bool claimed) {
  claimed_ = claimed;
  if (claimed)
    startReading();
  else
    stopReading();
}

bool HidDevice::startReading() {
  readError_ = 0;
  // Nothing to start counts as success: the device is unclaimed, has no handler, or already has a
  // channel.
  if (!claimed_ || !handler_ || channel_) return true;
  if (!hasReadWriteAccess()) {
    readError_ = accessError();
    return false;
  }
  int error = 0;
  std::unique_ptr<ReportSource> source = openReports(error);
  if (!source) {
    readError_ = error;
    // A null source with error 0 means the device has nothing to read, so the call still succeeds.
    return error == 0;
  }
  // The source goes with a failed start: its handle is closed at once.
  channel_ = ReadChannel::start(*this, std::move(source), handler_, skip_, error);
  if (!channel_) readError_ = error;
  return channel_ != nullptr;
}

void HidDevice::stopReading() {
  if (!channel_) return;
  // channel_ is emptied before stop(). While the thread ends, readThreadRunning() is already false
  // and a nested stopReading() returns at once.
  std::shared_ptr<ReadChannel> channel = std::move(channel_);
  channel->stop();
}

HidController::~HidController() = default;

void HidController::shutDown() {
  // Threads are stopped while every object still exists; clearing the lists afterwards destroys
  // them.
  for (auto& d : devices_) d->stopReading();
  for (auto& d : retired_) d->stopReading();
  devices_.clear();
  retired_.clear();
  keys_.clear();
}

void HidController::setDeviceChangeHandler(std::function<void()> handler) {
  onDeviceChange_ = std::move(handler);
  if (onDeviceChange_) onDeviceChange_();
}

void HidController::enumerate(const std::function<bool(HidDevice&, int)>& onEnumerate) {
  for (int i = 0; i < static_cast<int>(devices_.size()); ++i) {
    // The handler may claim; the list itself does not change during the enumeration.
    if (!onEnumerate(*devices_[i], i)) break;
  }
}

HidDevice* HidController::claim(int index) {
  if (index < 0 || index >= static_cast<int>(devices_.size())) return nullptr;
  HidDevice* d = devices_[index].get();
  if (d->claimed()) return nullptr;
  d->setClaimed(true);
  return d;
}

void HidController::release(HidDevice* device) {
  if (!device) return;
  auto it = std::find_if(retired_.begin(), retired_.end(),
                         [device](const auto& p) { return p.get() == device; });
  if (it != retired_.end()) {
    // Moved out before the erase so the object lives through setClaimed(false), which stops its
    // thread. It is destroyed when this call returns.
    std::unique_ptr<HidDevice> gone = std::move(*it);
    retired_.erase(it);
    gone->setClaimed(false);
    return;
  }
  for (auto& d : devices_)
    if (d.get() == device) d->setClaimed(false);
}

void HidController::takeScan(std::vector<Scanned> scan) {
  std::vector<std::string> keys;
  keys.reserve(scan.size());
  for (const auto& s : scan) keys.push_back(s.key);
  listError_ = 0;
  // listError_ is cleared even when the set is unchanged, since the scan itself listed the
  // devices.
  if (keys == keys_) return;  // nothing changed: the objects stay as they are
  // Fresh objects for every device; the claimed old ones stay alive until they are released.
  for (auto& d : devices_) {
    // Unclaimed old objects stop reading here and are destroyed by the clear below.
    if (d->claimed())
      retired_.push_back(std::move(d));
    else
      d->stopReading();
  }
  devices_.clear();
  for (auto& s : scan) devices_.push_back(std::move(s.device));
  keys_ = std::move(keys);
  if (onDeviceChange_) onDeviceChange_();
}

}  // namespace kx::link
