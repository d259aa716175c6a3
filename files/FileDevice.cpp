#include "files/FileDevice.h"

namespace kx {
namespace {
constexpr qsizetype kPiece = qsizetype{1} << 20;
}

FileDevice::FileDevice(SafeWriter& file) : file_(file) {
  buffer_.reserve(kPiece);
  QIODevice::open(QIODevice::WriteOnly);
}

FileDevice::~FileDevice() {
  QIODevice::close();
}

bool FileDevice::flush() {
  const bool ok = file_.write(buffer_.constData(), static_cast<size_t>(buffer_.size()));
  buffer_.clear();
  return ok;
}

qint64 FileDevice::writeData(const char* data, qint64 size) {
  if (file_.error()) return -1;
  buffer_.append(data, static_cast<qsizetype>(size));
  if (buffer_.size() >= kPiece && !flush()) return -1;
  return size;
}

}  // namespace kx
