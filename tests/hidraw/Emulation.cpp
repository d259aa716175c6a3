#include "tests/hidraw/Emulation.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace kx::hidraw {

namespace fs = std::filesystem;

namespace {

constexpr char kFuseDir[] = "/run/kx-hidraw";
constexpr int kQueueLimit = 64;  // the hidraw driver's ring per open file

// A vendor-defined report descriptor without report IDs: 8-byte input, output and feature
// reports, as these bridges declare.
const std::uint8_t kDescriptor[] = {0x06, 0xA0, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x02,
                                    0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x08,
                                    0x81, 0x02, 0x09, 0x03, 0x95, 0x08, 0x91, 0x02, 0x09,
                                    0x04, 0x95, 0x08, 0xB1, 0x02, 0xC0};

Emulation* self(fuse_req_t req) {
  return static_cast<Emulation*>(fuse_req_userdata(req));
}

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

void symlinkTo(const std::string& target, const fs::path& link) {
  fs::create_symlink(target, link);
}

std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04x", v);
  return buf;
}

// MurmurHash2, seed 0: the hash of the subsystem name that libudev's socket filter compares.
std::uint32_t murmur2(const std::string& s) {
  const std::uint32_t m = 0x5bd1e995;
  const int r = 24;
  std::uint32_t len = static_cast<std::uint32_t>(s.size());
  std::uint32_t h = 0 ^ len;
  const auto* data = reinterpret_cast<const unsigned char*>(s.data());
  while (len >= 4) {
    std::uint32_t k;
    std::memcpy(&k, data, 4);
    k *= m;
    k ^= k >> r;
    k *= m;
    h *= m;
    h ^= k;
    data += 4;
    len -= 4;
  }
  switch (len) {
    case 3:
      h ^= static_cast<std::uint32_t>(data[2]) << 16;
      [[fallthrough]];
    case 2:
      h ^= static_cast<std::uint32_t>(data[1]) << 8;
      [[fallthrough]];
    case 1:
      h ^= data[0];
      h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

// --- FUSE entry points ---

void opLookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  self(req)->fsLookup(req, parent, name);
}
void opGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  self(req)->fsGetattr(req, ino);
}
void opOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  self(req)->fsOpen(req, ino, fi);
}
void opRelease(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  self(req)->fsRelease(req, fi);
}
void opRead(fuse_req_t req, fuse_ino_t, size_t size, off_t, fuse_file_info* fi) {
  self(req)->fsRead(req, size, fi);
}
void opPoll(fuse_req_t req, fuse_ino_t, fuse_file_info* fi, fuse_pollhandle* ph) {
  self(req)->fsPoll(req, fi, ph);
}
void opIoctl(fuse_req_t req, fuse_ino_t, unsigned int cmd, void*, fuse_file_info* fi,
             unsigned flags, const void* in, size_t inSize, size_t outSize) {
  self(req)->fsIoctl(req, cmd, fi, flags, in, inSize, outSize);
}

}  // namespace

std::string Emulation::unavailable() {
  if (geteuid() != 0) return "not root";
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
  return {};
}

Emulation::Emulation(bool udevEvents) : udevEvents_(udevEvents) {
  check(unshare(CLONE_NEWNS | CLONE_NEWNET) == 0, "unshare");
  // Inside a chroot whose root is a plain folder this fails with EINVAL: the mounts below could
  // not be kept from the host, so the emulation does not start there.
  check(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0,
        "private mounts (the root must be a mount point; in a chroot, bind-mount its folder "
        "onto itself first)");
  check(mount("kx-run", "/run", "tmpfs", 0, "mode=0755") == 0, "tmpfs on /run");
  fs::create_directories(kFuseDir);
  if (udevEvents_) {
    fs::create_directories("/run/udev");
    writeFile("/run/udev/control", "");
  }

  // The FUSE file system that serves the nodes; mounted before /dev is replaced.
  static const fuse_lowlevel_ops ops = [] {
    fuse_lowlevel_ops o{};
    o.lookup = opLookup;
    o.getattr = opGetattr;
    o.open = opOpen;
    o.release = opRelease;
    o.read = opRead;
    o.poll = opPoll;
    o.ioctl = opIoctl;
    return o;
  }();
  char arg0[] = "kx-hidraw", arg1[] = "-o", arg2[] = "allow_other,default_permissions";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, argv);
  session_ = fuse_session_new(&args, &ops, sizeof ops, this);
  fuse_opt_free_args(&args);
  if (!session_) throw std::runtime_error("fuse_session_new failed");
  if (fuse_session_mount(session_, kFuseDir) != 0)
    throw std::runtime_error("cannot mount the FUSE file system");
  loop_ = std::thread([this] { fuse_session_loop(session_); });

  // /dev: the usual character devices, and room for the hidraw nodes.
  check(mount("kx-dev", "/dev", "tmpfs", 0, "mode=0755") == 0, "tmpfs on /dev");
  const struct {
    const char* name;
    unsigned major, minor;
  } nodes[] = {{"null", 1, 3},    {"zero", 1, 5}, {"full", 1, 7},   {"random", 1, 8},
               {"urandom", 1, 9}, {"tty", 5, 0},  {"fuse", 10, 229}};
  for (const auto& n : nodes)
    check(mknod((std::string("/dev/") + n.name).c_str(), S_IFCHR | 0666,
                makedev(n.major, n.minor)) == 0,
          std::string("mknod ") + n.name);
  fs::create_directories("/dev/shm");
  chmod("/dev/shm", 01777);

  // /sys: the parts of the kernel's tree that enumeration walks.
  check(mount("kx-sys", "/sys", "tmpfs", 0, "mode=0755") == 0, "tmpfs on /sys");
  for (const char* d : {"/sys/class/hidraw", "/sys/bus/hid", "/sys/bus/usb",
                        "/sys/devices/pci0000:00/0000:00:14.0/usb1"})
    fs::create_directories(d);
  writeFile("/sys/devices/pci0000:00/uevent", "");
  writeFile("/sys/devices/pci0000:00/0000:00:14.0/uevent", "DRIVER=xhci_hcd\n");
  writeFile("/sys/devices/pci0000:00/0000:00:14.0/usb1/uevent",
            "DEVTYPE=usb_device\nBUSNUM=001\nDEVNUM=001\n");

  if (udevEvents_) {
    netlink_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    check(netlink_ >= 0, "netlink socket");
  }
  pump_ = std::thread([this] { pump(); });
}

Emulation::~Emulation() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  if (pump_.joinable()) pump_.join();
  // The namespaces, and with them the mounts, go with the process; the FUSE loop ends when the
  // connection does.
  if (loop_.joinable()) loop_.detach();
}

// --- devices ---

void Emulation::buildSysfs(Device& d, int dev) {
  const int port = dev + 1;
  d.usbDir = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(port);
  const std::string iface = d.usbDir + "/1-" + std::to_string(port) + ":1.0";
  char hid[64];
  std::snprintf(hid, sizeof hid, "0003:%04X:%04X.%04X", d.model.vendor, d.model.product_id,
                d.hidSeq);
  d.hidDir = iface + "/" + hid;
  const std::string node = d.hidDir + "/hidraw/" + d.node.substr(5);
  fs::create_directories(node);

  writeFile(d.usbDir + "/uevent",
            "MAJOR=189\nMINOR=" + std::to_string(port) + "\nDEVNAME=bus/usb/001/" +
                std::to_string(100 + port) +
                "\nDEVTYPE=usb_device\nBUSNUM=001\nDEVNUM=" + std::to_string(100 + port) + "\n");
  symlinkTo("/sys/bus/usb", d.usbDir + "/subsystem");
  writeFile(d.usbDir + "/idVendor", hex4(d.model.vendor) + "\n");
  writeFile(d.usbDir + "/idProduct", hex4(d.model.product_id) + "\n");
  writeFile(d.usbDir + "/bcdDevice", "0100\n");
  writeFile(d.usbDir + "/manufacturer", d.model.manufacturer + "\n");
  writeFile(d.usbDir + "/product", d.model.product + "\n");
  writeFile(d.usbDir + "/busnum", "1\n");
  writeFile(d.usbDir + "/devnum", std::to_string(100 + port) + "\n");

  writeFile(iface + "/uevent", "DEVTYPE=usb_interface\nDRIVER=usbhid\nINTERFACE=3/0/0\n");
  symlinkTo("/sys/bus/usb", iface + "/subsystem");
  writeFile(iface + "/bInterfaceNumber", "00\n");

  char hidId[64];
  std::snprintf(hidId, sizeof hidId, "0003:0000%04X:0000%04X", d.model.vendor, d.model.product_id);
  writeFile(d.hidDir + "/uevent", "DRIVER=hid-generic\nHID_ID=" + std::string(hidId) +
                                      "\nHID_NAME=" + d.model.manufacturer + " " + d.model.product +
                                      "\nHID_PHYS=usb-0000:00:14.0-" + std::to_string(port) +
                                      "/input0\nHID_UNIQ=" + d.model.serial + "\n");
  symlinkTo("/sys/bus/hid", d.hidDir + "/subsystem");
  writeFile(d.hidDir + "/report_descriptor",
            std::string(reinterpret_cast<const char*>(kDescriptor), sizeof kDescriptor));

  writeFile(node + "/uevent",
            "MAJOR=243\nMINOR=" + std::to_string(d.minor) + "\nDEVNAME=" + d.node.substr(5) + "\n");
  writeFile(node + "/dev", "243:" + std::to_string(d.minor) + "\n");
  symlinkTo("/sys/class/hidraw", node + "/subsystem");
  d.classLink = "/sys/class/hidraw/" + d.node.substr(5);
  symlinkTo(node, d.classLink);
  symlinkTo(d.hidDir, node + "/device");
}

int Emulation::plug(const BridgeModel& model, int minor, bool announce) {
  int dev;
  Device* d;
  {
    std::lock_guard lock(mutex_);
    dev = static_cast<int>(devices_.size());
    devices_.push_back(std::make_unique<Device>());
    d = devices_.back().get();
    d->model = model;
    d->minor = minor;
    d->hidSeq = dev + 1;
    d->node = "/dev/hidraw" + std::to_string(minor);
    d->fuseFile = std::string(kFuseDir) + "/d" + std::to_string(dev);
    d->frames = std::make_unique<link::FrameList>(model.frames);
    d->line = std::make_unique<link::SimLine>(d->frames.get());
    d->line->setFramePeriod(model.framePeriod);
    d->line->setSilent(model.silent);
    if (model.sendsWithoutSetUp && !model.frames.empty())
      d->line->start(std::chrono::steady_clock::now());
  }
  // As the kernel: the device in sysfs, then its node; then udev announces it.
  buildSysfs(*d, dev);
  {
    const int fd = open(d->node.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    check(fd >= 0, "create " + d->node);
    close(fd);
  }
  check(mount(d->fuseFile.c_str(), d->node.c_str(), nullptr, MS_BIND, nullptr) == 0,
        "bind " + d->node);
  if (udevEvents_ && announce) sendUevent("add", *d);
  return dev;
}

void Emulation::goneLocked(int dev) {
  Device& d = *devices_[dev];
  d.plugged = false;
  d.line->reset();
  for (auto& [id, r] : readers_) {
    if (r.dev != dev) continue;
    if (r.pendingRead) {
      fuse_reply_err(r.pendingRead, EIO);
      r.pendingRead = nullptr;
    }
    if (r.poll) {
      fuse_lowlevel_notify_poll(r.poll);
      fuse_pollhandle_destroy(r.poll);
      r.poll = nullptr;
    }
  }
  changed_.notify_all();
}

void Emulation::unplug(int dev, bool midFrame, bool announce) {
  {
    std::unique_lock lock(mutex_);
    Device& d = *devices_.at(dev);
    if (midFrame && d.line->running()) {
      d.unplugMidFrame = true;
      if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return !d.plugged; }))
        throw std::runtime_error("no frame went through the bridge to unplug it in");
    } else {
      goneLocked(dev);
    }
  }
  removeNode(dev);
  if (udevEvents_ && announce) sendUevent("remove", *devices_[dev]);
}

void Emulation::announce(const std::string& action, int dev) {
  if (udevEvents_) sendUevent(action, *devices_.at(dev));
}

void Emulation::removeNode(int dev) {
  Device* p;
  {
    std::lock_guard lock(mutex_);
    p = devices_[dev].get();
  }
  Device& d = *p;
  umount2(d.node.c_str(), MNT_DETACH);
  unlink(d.node.c_str());
  fs::remove(d.classLink);
  fs::remove_all(d.usbDir);
}

void Emulation::sendUevent(const std::string& action, const Device& d) {
  const std::string devpath = d.hidDir.substr(4) + "/hidraw/" + d.node.substr(5);  // without "/sys"
  std::string props;
  auto add = [&props](const std::string& kv) {
    props += kv;
    props.push_back('\0');
  };
  add("ACTION=" + action);
  add("DEVPATH=" + devpath);
  add("SUBSYSTEM=hidraw");
  add("DEVNAME=" + d.node);
  add("MAJOR=243");
  add("MINOR=" + std::to_string(d.minor));
  add("SEQNUM=" + std::to_string(++seqnum_));
  add("USEC_INITIALIZED=1");

  struct Header {
    char prefix[8];
    std::uint32_t magic, headerSize, propertiesOff, propertiesLen, subsystemHash, devtypeHash,
        bloomHi, bloomLo;
  } h{};
  std::memcpy(h.prefix, "libudev", 8);
  h.magic = htonl(0xfeedcafe);
  h.headerSize = sizeof h;
  h.propertiesOff = sizeof h;
  h.propertiesLen = static_cast<std::uint32_t>(props.size());
  h.subsystemHash = htonl(murmur2("hidraw"));
  iovec iov[2] = {{&h, sizeof h}, {props.data(), props.size()}};
  sockaddr_nl to{};
  to.nl_family = AF_NETLINK;
  to.nl_groups = 2;  // the udev daemon's group
  msghdr msg{};
  msg.msg_name = &to;
  msg.msg_namelen = sizeof to;
  msg.msg_iov = iov;
  msg.msg_iovlen = 2;
  if (sendmsg(netlink_, &msg, 0) < 0 && errno != ECONNREFUSED)
    throw std::runtime_error(std::string("sending the udev event: ") + std::strerror(errno));
}

std::vector<Bytes> Emulation::received(int dev) {
  std::lock_guard lock(mutex_);
  return devices_.at(dev)->received;
}

void Emulation::setMute(int dev, bool mute) {
  std::lock_guard lock(mutex_);
  devices_.at(dev)->mute = mute;
}

void Emulation::setGarbage(int dev, bool on) {
  std::lock_guard lock(mutex_);
  devices_.at(dev)->line->setFault(on ? link::SimLine::Fault::Garbage : link::SimLine::Fault::None);
}

std::size_t Emulation::reportsSent(int dev) {
  std::lock_guard lock(mutex_);
  return devices_.at(dev)->sent;
}

void Emulation::failIoctl(int dev, Ioctl which, int error, bool vanish) {
  std::lock_guard lock(mutex_);
  Device& d = *devices_.at(dev);
  d.faultArmed = true;
  d.faultIoctl = which;
  d.faultError = error;
  d.faultVanish = vanish;
}

void Emulation::vanishAfterOpen(int dev, int nth) {
  std::lock_guard lock(mutex_);
  devices_.at(dev)->vanishAtOpen = nth;
}

void Emulation::failOnce(int dev, int nth, std::optional<Ioctl> which, int error) {
  std::lock_guard lock(mutex_);
  Device& d = *devices_.at(dev);
  d.failAtOpen = nth;
  d.failOnceIoctl = which;
  d.failOnceError = error;
}

void Emulation::failOpens(int dev, int error) {
  std::lock_guard lock(mutex_);
  devices_.at(dev)->failOpensError = error;
}

void Emulation::clearFaults(int dev) {
  std::lock_guard lock(mutex_);
  Device& d = *devices_.at(dev);
  d.faultArmed = false;
  d.vanishAtOpen = 0;
  d.failAtOpen = 0;
  d.failOpensError = 0;
}

std::size_t Emulation::opens(int dev) {
  std::lock_guard lock(mutex_);
  return devices_.at(dev)->opens;
}

int Emulation::faultsStruck(int dev) {
  std::lock_guard lock(mutex_);
  return devices_.at(dev)->faultsStruck;
}

bool Emulation::waitForFault(int dev, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  Device& d = *devices_.at(dev);
  return changed_.wait_for(lock, limit, [&] { return d.faultsStruck > 0 && !d.removalPending; });
}

std::size_t Emulation::openFiles(int dev) {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      readers_.begin(), readers_.end(), [dev](const auto& r) { return r.second.dev == dev; }));
}

std::size_t Emulation::readAttempts(int dev) {
  std::lock_guard lock(mutex_);
  return devices_.at(dev)->readAttempts;
}

// The device goes while a program works on it: its files fail from now on; the node and the
// sysfs tree go on the pump thread, outside the FUSE request being answered.
void Emulation::vanishLocked(int dev) {
  Device& d = *devices_[dev];
  if (!d.plugged) return;
  goneLocked(dev);
  d.removalPending = true;
}

bool Emulation::ioctlFaultLocked(Device& d, int dev, Ioctl which, fuse_req_t req) {
  if (!d.faultArmed || d.faultIoctl != which) return false;
  ++d.faultsStruck;
  if (d.faultVanish) vanishLocked(dev);
  changed_.notify_all();
  fuse_reply_err(req, d.faultError);
  return true;
}

// --- the bridge's side: reports to every open file of the node ---

void Emulation::deliverLocked(Device& d, int dev, const Report& r) {
  ++d.sent;
  for (auto& [id, reader] : readers_) {
    if (reader.dev != dev) continue;
    if (reader.pendingRead) {
      fuse_reply_buf(reader.pendingRead, reinterpret_cast<const char*>(r.data()),
                     std::min(reader.pendingSize, r.size()));
      reader.pendingRead = nullptr;
      continue;
    }
    if (static_cast<int>(reader.queue.size()) >= kQueueLimit) continue;  // lost
    reader.queue.push_back(r);
    if (reader.poll) {
      fuse_lowlevel_notify_poll(reader.poll);
      fuse_pollhandle_destroy(reader.poll);
      reader.poll = nullptr;
    }
  }
}

void Emulation::pump() {
  for (;;) {
    std::vector<int> vanished;
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
      for (int dev = 0; dev < static_cast<int>(devices_.size()); ++dev)
        if (devices_[dev]->removalPending) vanished.push_back(dev);
      const auto now = std::chrono::steady_clock::now();
      for (int dev = 0; dev < static_cast<int>(devices_.size()); ++dev) {
        Device& d = *devices_[dev];
        if (!d.plugged) continue;
        d.line->advanceTo(now);
        while (d.plugged && d.line->hasReport()) {
          const Report r = d.line->takeReport();
          if (d.mute) continue;
          deliverLocked(d, dev, r);
          const int n = r[0] & 0x0F;
          d.frameBytes = n == 0 ? 0 : d.frameBytes + static_cast<std::size_t>(n);
          if (d.unplugMidFrame && d.frameBytes >= 8 && d.frameBytes <= 16) goneLocked(dev);
        }
      }
    }
    for (int dev : vanished) {
      removeNode(dev);
      Device* d;
      {
        std::lock_guard lock(mutex_);
        d = devices_[dev].get();
      }
      if (udevEvents_) sendUevent("remove", *d);
      std::lock_guard lock(mutex_);
      d->removalPending = false;
      changed_.notify_all();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// --- FUSE: the root directory holds one file per device, d0, d1, ... ---

void Emulation::fsLookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  int dev = -1;
  if (parent == FUSE_ROOT_ID && name[0] == 'd') dev = std::atoi(name + 1);
  {
    std::lock_guard lock(mutex_);
    if (dev < 0 || dev >= static_cast<int>(devices_.size())) {
      fuse_reply_err(req, ENOENT);
      return;
    }
  }
  fuse_entry_param e{};
  e.ino = static_cast<fuse_ino_t>(dev + 2);
  e.attr.st_ino = e.ino;
  {
    std::lock_guard lock(mutex_);
    e.attr.st_mode = S_IFREG | devices_[dev]->model.mode;
  }
  e.attr.st_nlink = 1;
  fuse_reply_entry(req, &e);
}

void Emulation::fsGetattr(fuse_req_t req, fuse_ino_t ino) {
  struct stat st {};
  st.st_ino = ino;
  st.st_nlink = 1;
  if (ino == FUSE_ROOT_ID) {
    st.st_mode = S_IFDIR | 0755;
    st.st_nlink = 2;
  } else {
    std::lock_guard lock(mutex_);
    const int dev = static_cast<int>(ino) - 2;
    if (dev < 0 || dev >= static_cast<int>(devices_.size())) {
      fuse_reply_err(req, ENOENT);
      return;
    }
    st.st_mode = S_IFREG | devices_[dev]->model.mode;
  }
  fuse_reply_attr(req, &st, 0);
}

void Emulation::fsOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  std::lock_guard lock(mutex_);
  const int dev = static_cast<int>(ino) - 2;
  if (dev < 0 || dev >= static_cast<int>(devices_.size()) || !devices_[dev]->plugged) {
    fuse_reply_err(req, ENODEV);
    return;
  }
  Device& d = *devices_[dev];
  ++d.opens;
  if (d.failOpensError != 0) {
    ++d.faultsStruck;
    changed_.notify_all();
    fuse_reply_err(req, d.failOpensError);
    return;
  }
  int failIoctlError = 0;
  if (d.failAtOpen > 0 && --d.failAtOpen == 0) {
    if (!d.failOnceIoctl) {
      ++d.faultsStruck;
      changed_.notify_all();
      fuse_reply_err(req, d.failOnceError);
      return;
    }
    failIoctlError = d.failOnceError;
  }
  const std::uint64_t id = nextReader_++;
  Reader& reader = readers_[id];
  reader.dev = dev;
  if (failIoctlError != 0) {
    reader.failOnceError = failIoctlError;
    reader.failOnceIoctl = *d.failOnceIoctl;
  }
  fi->fh = id;
  fi->direct_io = 1;
  fi->nonseekable = 1;
  fuse_reply_open(req, fi);
  if (d.vanishAtOpen > 0 && --d.vanishAtOpen == 0) {
    ++d.faultsStruck;
    vanishLocked(dev);
  }
}

void Emulation::fsRelease(fuse_req_t req, fuse_file_info* fi) {
  {
    std::lock_guard lock(mutex_);
    auto it = readers_.find(fi->fh);
    if (it != readers_.end()) {
      if (it->second.pendingRead) fuse_reply_err(it->second.pendingRead, EIO);
      if (it->second.poll) fuse_pollhandle_destroy(it->second.poll);
      readers_.erase(it);
    }
  }
  fuse_reply_err(req, 0);
}

void Emulation::fsRead(fuse_req_t req, std::size_t size, fuse_file_info* fi) {
  std::lock_guard lock(mutex_);
  auto it = readers_.find(fi->fh);
  if (it == readers_.end() || !devices_[it->second.dev]->plugged) {
    fuse_reply_err(req, EIO);
    return;
  }
  Reader& r = it->second;
  ++devices_[r.dev]->readAttempts;
  if (!r.queue.empty()) {
    const Report rep = r.queue.front();
    r.queue.pop_front();
    fuse_reply_buf(req, reinterpret_cast<const char*>(rep.data()), std::min(size, rep.size()));
    return;
  }
  if (fi->flags & O_NONBLOCK) {
    fuse_reply_err(req, EAGAIN);
    return;
  }
  if (r.pendingRead) fuse_reply_err(r.pendingRead, EIO);
  r.pendingRead = req;
  r.pendingSize = size;
}

void Emulation::fsPoll(fuse_req_t req, fuse_file_info* fi, fuse_pollhandle* ph) {
  std::lock_guard lock(mutex_);
  auto it = readers_.find(fi->fh);
  if (it == readers_.end()) {
    if (ph) fuse_pollhandle_destroy(ph);
    fuse_reply_poll(req, POLLERR | POLLHUP);
    return;
  }
  Reader& r = it->second;
  ++devices_[r.dev]->readAttempts;
  if (ph) {
    if (r.poll) fuse_pollhandle_destroy(r.poll);
    r.poll = ph;
  }
  unsigned events = POLLOUT | POLLWRNORM;
  if (!r.queue.empty()) events |= POLLIN | POLLRDNORM;
  if (!devices_[r.dev]->plugged) events |= POLLERR | POLLHUP;
  fuse_reply_poll(req, events);
}

void Emulation::fsIoctl(fuse_req_t req, unsigned cmd, fuse_file_info* fi, unsigned flags,
                        const void* in, std::size_t inSize, std::size_t outSize) {
  if (flags & FUSE_IOCTL_COMPAT) {
    fuse_reply_err(req, ENOSYS);
    return;
  }
  std::lock_guard lock(mutex_);
  auto it = readers_.find(fi->fh);
  if (it == readers_.end() || !devices_[it->second.dev]->plugged) {
    fuse_reply_err(req, ENODEV);
    return;
  }
  Device& d = *devices_[it->second.dev];
  auto string = [&](const std::string& s) {
    std::string out = s.substr(0, outSize > 0 ? outSize - 1 : 0);
    out.push_back('\0');
    fuse_reply_ioctl(req, static_cast<int>(out.size()), out.data(), out.size());
  };
  const int dev = it->second.dev;
  Reader& reader = it->second;
  if (reader.failOnceError != 0) {
    const bool hit = (cmd == HIDIOCGRAWINFO && reader.failOnceIoctl == Ioctl::RawInfo) ||
                     (cmd == HIDIOCGRDESCSIZE && reader.failOnceIoctl == Ioctl::DescriptorSize) ||
                     (cmd == HIDIOCGRDESC && reader.failOnceIoctl == Ioctl::Descriptor);
    if (hit) {
      ++d.faultsStruck;
      changed_.notify_all();
      fuse_reply_err(req, reader.failOnceError);
      reader.failOnceError = 0;
      return;
    }
  }
  if (cmd == HIDIOCGRAWINFO && ioctlFaultLocked(d, dev, Ioctl::RawInfo, req)) return;
  if (cmd == HIDIOCGRDESCSIZE && ioctlFaultLocked(d, dev, Ioctl::DescriptorSize, req)) return;
  if (cmd == HIDIOCGRDESC && ioctlFaultLocked(d, dev, Ioctl::Descriptor, req)) return;
  if (_IOC_TYPE(cmd) == 'H' && _IOC_NR(cmd) == _IOC_NR(HIDIOCSFEATURE(0)) &&
      ioctlFaultLocked(d, dev, Ioctl::SetFeature, req))
    return;
  if (cmd == HIDIOCGRDESCSIZE) {
    const int size = sizeof kDescriptor;
    fuse_reply_ioctl(req, 0, &size, sizeof size);
  } else if (cmd == HIDIOCGRDESC) {
    hidraw_report_descriptor desc{};
    desc.size = sizeof kDescriptor;
    std::memcpy(desc.value, kDescriptor, sizeof kDescriptor);
    fuse_reply_ioctl(req, 0, &desc, sizeof desc);
  } else if (cmd == HIDIOCGRAWINFO) {
    hidraw_devinfo info{};
    info.bustype = 3;  // BUS_USB
    info.vendor = static_cast<__s16>(d.model.vendor);
    info.product = static_cast<__s16>(d.model.product_id);
    fuse_reply_ioctl(req, 0, &info, sizeof info);
  } else if (_IOC_TYPE(cmd) == 'H' && _IOC_NR(cmd) == _IOC_NR(HIDIOCGRAWNAME(0))) {
    string(d.model.manufacturer + " " + d.model.product);
  } else if (_IOC_TYPE(cmd) == 'H' && _IOC_NR(cmd) == _IOC_NR(HIDIOCGRAWPHYS(0))) {
    string("usb-0000:00:14.0-1/input0");
  } else if (_IOC_TYPE(cmd) == 'H' && _IOC_NR(cmd) == _IOC_NR(HIDIOCSFEATURE(0))) {
    if (inSize < 1) {
      fuse_reply_err(req, EINVAL);
      return;
    }
    // usbhid sends report ID 0 as no report ID: the device sees the bytes after it.
    const auto* b = static_cast<const std::uint8_t*>(in);
    const Bytes wire = b[0] == 0 ? Bytes(b + 1, b + inSize) : Bytes(b, b + inSize);
    d.received.push_back(wire);
    if (d.model.refuseFeature) {
      fuse_reply_err(req, EPIPE);
      return;
    }
    const std::uint8_t setUp[] = {0x60, 0x09, 0x00, 0x00, 0x03};
    if (!d.model.frames.empty() && wire.size() >= sizeof setUp &&
        std::equal(setUp, setUp + sizeof setUp, wire.begin()))
      d.line->start(std::chrono::steady_clock::now());
    // hidraw only reads the caller's buffer (which may be read-only): nothing is copied back.
    fuse_reply_ioctl(req, static_cast<int>(inSize), nullptr, 0);
  } else if (_IOC_TYPE(cmd) == 'H' && _IOC_NR(cmd) == _IOC_NR(HIDIOCGFEATURE(0))) {
    Bytes out(outSize, 0);
    if (inSize > 0 && !out.empty()) out[0] = static_cast<const std::uint8_t*>(in)[0];
    fuse_reply_ioctl(req, static_cast<int>(out.size()), out.data(), out.size());
  } else {
    fuse_reply_err(req, ENOTTY);
  }
}

}  // namespace kx::hidraw
