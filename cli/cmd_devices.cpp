// kx3816-cli devices: the HID devices as the window lists them (display name, vendor:product ID,
// path, read/write access), the one the window would select marked with "*". `--demo` adds the
// simulated bridge after the real devices.

#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "link/HidrawBackend.h"
#include "link/LinkController.h"
#include "link/OpenError.h"
#include "link/SimBridge.h"

namespace kx::cli {

extern const CommandHelp devicesHelp = {
    "devices [--demo]",
    "List the HID devices; * marks the bridge the window would use",
    "Each line: the name, vendor:product ID, path and whether this user may read and write\n"
    "it (\"no read/write access\" where the udev rule is missing), or why the bridge could not\n"
    "be opened (\"the device went away\", \"the device is busy\", \"too many open files\", ...).\n"
    "Only devices named exactly \"USB to Serial\" are opened; of the others the node's\n"
    "permissions tell. When the devices cannot be listed (\"too many open files\", ...), it\n"
    "says why and exits with status 1; \"no HID devices\" means that none is plugged in.\n"
    "Options:\n"
    "  --demo   add the simulated bridge after the real devices\n",
};

int cmdDevices(const Args& args) {
  bool demo = false;
  for (const auto& a : args) {
    if (a == "--demo") {
      demo = true;
    } else {
      std::fputs(usageText(devicesHelp, "devices").c_str(), stderr);
      return kExitUsage;
    }
  }
  int argc = 1;
  char name[] = "kx3816-cli";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);

  struct Row {
    std::string text, ids, path;
    int error;  // of the access test; 0 when the device opened
  };
  std::vector<Row> rows;
  auto list = [&rows](link::HidController& hid) {
    hid.enumerate([&rows](link::HidDevice& d, int) {
      char ids[16];
      std::snprintf(ids, sizeof ids, "%04x:%04x", d.vendorId(), d.productId());
      rows.push_back({link::LinkController::DeviceDisplayName(d), ids, d.path(), d.accessError()});
      return true;
    });
  };
  link::HidrawController real;
  // A list that could not be read is no list: "no HID devices" would send the user looking for
  // the cable.
  if (const int error = real.listError()) {
    std::fprintf(stderr, "kx3816-cli devices: %s\n", link::listErrorMessage(error, false).c_str());
    return kExitFailure;
  }
  list(real);
  std::unique_ptr<link::SimBridge> sim;
  if (demo) {
    sim = std::make_unique<link::SimBridge>(link::makeDemoScenario());
    list(*sim);
  }
  // The window's choice: the last entry named exactly "USB to Serial".
  int selected = -1;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i)
    if (rows[i].text == link::kBridgeName) selected = i;
  if (rows.empty()) std::printf("no HID devices\n");
  for (int i = 0; i < static_cast<int>(rows.size()); ++i)
    std::printf("%s %s\t%s\t%s\t%s\n", i == selected ? "*" : " ", rows[i].text.c_str(),
                rows[i].ids.c_str(), rows[i].path.c_str(),
                rows[i].error == 0 ? "read/write" : link::openErrorCause(rows[i].error).c_str());
  return 0;
}

}  // namespace kx::cli
