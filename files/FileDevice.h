#pragma once
// A write-only QIODevice over the program's file writer, for Qt classes that write to a device
// (QPdfWriter). Bytes are gathered and handed to the writer in large pieces; a failure of the
// writer is kept by the writer and makes every later write fail.

#include <QByteArray>
#include <QIODevice>

#include "files/SafeWriter.h"

namespace kx {

class FileDevice : public QIODevice {
 public:
  explicit FileDevice(SafeWriter& file);
  ~FileDevice() override;
  bool isSequential() const override { return true; }
  // Hands what is gathered to the writer; false when the writer failed.
  bool flush();

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override;

 private:
  SafeWriter& file_;
  QByteArray buffer_;
};

}  // namespace kx
