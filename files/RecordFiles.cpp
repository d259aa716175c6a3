#include "files/RecordFiles.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Cp936.h"
#include "files/DataPacket.h"
#include "files/InputFile.h"
#include "files/OutBuffer.h"
#include "files/SafeWriter.h"
#include "files/TextFile.h"

namespace kx {
namespace {

std::string lowerExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// A text file's lines are turned into records on a second thread, in batches of one piece of
// the file each, while the loading thread reads the pieces ahead and appends the records of the
// batches before to the table, in order. The loading thread reads as well, between its appends,
// because the parsing thread has the more work of the two. A batch belongs to one side at a
// time: the loading thread while it reads into it, the parser's queue (under the mutex) until
// the parser takes it, the parser while it parses it, the queue of parsed batches until the
// loading thread takes it, and the loading thread until it reads into it again.
class TextBatches {
 public:
  // One record, its texts cut to what the table keeps, each in the piece or in `own`.
  struct Parsed {
    int32_t no, timeMs;
    uint8_t flags;  // kNo, kTime, kText << i per text, kOwn for texts in `own`
    std::array<uint8_t, 4> size;
    std::array<uint32_t, 4> at;
  };
  static constexpr uint8_t kNo = 1, kTime = 2, kText = 4, kOwn = 64;
  // Pieces smaller than the single reader's keep the batches in the caches and the memory
  // touched small.
  static constexpr size_t kBatchPiece = size_t{256} << 10;
  static_assert(kTextFieldSize < 256);

  // One piece of the file and the records of its lines (and of a line carried over from
  // pieces before, whose texts go to `own`).
  // Aligned to cache lines: the parser fills one batch while the loading thread reads another.
  struct alignas(64) Batch {
    // Not cleared: read() fills what is used.
    std::unique_ptr<char[]> piece = std::make_unique_for_overwrite<char[]>(kBatchPiece);
    size_t pieceSize = 0;
    bool end = false;         // the input ended before this piece (an empty piece)
    bool readFailed = false;  // ... because reading failed
    std::vector<Parsed> records;
    std::string own;

    void add(std::optional<int32_t> no, std::optional<int32_t> timeMs,
             const std::array<std::optional<std::string_view>, 4>& texts) {
      Parsed& p = records.emplace_back();
      p.no = no.value_or(0);
      p.timeMs = timeMs.value_or(0);
      uint8_t flags = (no ? kNo : 0) | (timeMs ? kTime : 0);
      // A record's texts all stand in the piece, or all in a line carried over.
      const auto begin = reinterpret_cast<uintptr_t>(piece.get());
      bool inPiece = true;
      for (const auto& t : texts) {
        if (!t) continue;
        const auto from = reinterpret_cast<uintptr_t>(t->data());
        inPiece = inPiece && from >= begin && from + t->size() <= begin + pieceSize;
      }
      if (!inPiece) flags |= kOwn;
      for (int i = 0; i < 4; ++i) {
        if (!texts[i]) continue;
        const size_t size = texts[i]->size() <= kTextFieldSize
                                ? texts[i]->size()
                                : cp936Prefix(*texts[i], kTextFieldSize).size();
        flags |= kText << i;
        p.size[i] = static_cast<uint8_t>(size);
        if (inPiece) {
          p.at[i] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(texts[i]->data()) - begin);
        } else {
          p.at[i] = static_cast<uint32_t>(own.size());
          own.append(texts[i]->data(), size);
        }
      }
      p.flags = flags;
    }
    std::array<std::optional<std::string_view>, 4> texts(const Parsed& p) const {
      std::array<std::optional<std::string_view>, 4> t;
      for (int i = 0; i < 4; ++i)
        if (p.flags & (kText << i))
          t[i] = std::string_view((p.flags & kOwn ? own.data() : piece.get()) + p.at[i], p.size[i]);
      return t;
    }
    void clear() {
      records.clear();
      own.clear();
      pieceSize = 0;
      end = readFailed = false;
    }
  };

  TextBatches(InputFile& in, const TimeText& timeText) : in_(in), timeText_(timeText) {
    for (auto& b : batches_) free_.push_back(&b);
    parser_ = std::thread([this] { parse(); });
  }
  ~TextBatches() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    parser_.join();
  }
  TextBatches(const TextBatches&) = delete;
  TextBatches& operator=(const TextBatches&) = delete;

  // The next batch in order, after reading ahead into the free batches; nullptr once the parser
  // is done (then result() tells).
  Batch* next() {
    readAhead();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !parsed_.empty() || done_; });
    if (parsed_.empty()) return nullptr;
    Batch* b = parsed_.front();
    parsed_.pop_front();
    return b;
  }
  void giveBack(Batch* b) {
    b->clear();
    free_.push_back(b);
  }
  // After next() gave nullptr: whether all of the file loaded; rethrows what the parser threw.
  // `why` is set to where and why a line failed (empty when reading failed).
  bool result(std::string& why) {
    std::lock_guard lock(mutex_);
    if (error_) std::rethrow_exception(error_);
    why = failure_;
    return ok_;
  }

 private:
  // Reads the next pieces into the free batches and queues them for the parser, until the input
  // ends; nothing more once the parser is done (a line failed).
  void readAhead() {
    while (!inputEnded_ && !free_.empty()) {
      {
        std::lock_guard lock(mutex_);
        if (done_) return;
      }
      Batch* b = free_.back();
      free_.pop_back();
      const ssize_t n = in_.read(b->piece.get(), kBatchPiece);
      b->pieceSize = n > 0 ? static_cast<size_t>(n) : 0;
      b->end = inputEnded_ = n <= 0;
      b->readFailed = n < 0;
      {
        std::lock_guard lock(mutex_);
        toParse_.push_back(b);
      }
      changed_.notify_all();
    }
  }

  void parse() {
    bool ok = false;
    std::exception_ptr error;
    try {
      ok = parseAll();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      ok_ = ok;
      error_ = error;
      done_ = true;
    }
    changed_.notify_all();
  }

  bool parseAll() {
    TextLoader loader(sink_, timeText_);
    for (;;) {
      Batch* b = nullptr;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !toParse_.empty() || stop_; });
        if (stop_) return false;
        b = toParse_.front();
        toParse_.pop_front();
      }
      sink_.to = b;
      bool more = false, ok = false;
      if (!b->end) {
        ok = loader.feed(std::string_view(b->piece.get(), b->pieceSize));
        // An endless device stops at its first failing line (a zero byte fails it).
        more = ok && !loader.ended();
        if (ok && !more) ok = loader.finish();
      } else if (!b->readFailed) {
        ok = loader.finish();
      }
      {
        std::lock_guard lock(mutex_);
        parsed_.push_back(b);
        if (!more) failure_ = loader.failure();
      }
      changed_.notify_all();
      if (!more) return ok;
    }
  }

  // Hands the loader's records to the batch being filled.
  struct ToBatch final : TextRecordSink {
    Batch* to = nullptr;
    void add(std::optional<int32_t> no, std::optional<int32_t> timeMs,
             const std::array<std::optional<std::string_view>, 4>& texts) override {
      to->add(no, timeMs, texts);
    }
  };

  InputFile& in_;  // the loading thread's
  const TimeText& timeText_;
  std::vector<Batch*> free_;  // the loading thread's
  bool inputEnded_ = false;   // the loading thread's
  alignas(64) ToBatch sink_;  // the parser's
  std::array<Batch, 4> batches_;
  alignas(64) std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch*> toParse_, parsed_;
  bool stop_ = false, done_ = false, ok_ = false;
  std::string failure_;
  std::exception_ptr error_;
  std::thread parser_;
};

// Where and why a load failed, for the line under "Failed to Load File!".
std::string loadFailure(const std::string& path, const InputFile& in, const std::string& why) {
  const std::string name = path == InputFile::kStandardInput ? "standard input" : path;
  return name + ": " + (why.empty() ? in.errorText() : why);
}

bool loadTextFile(RecordTable& table, const std::string& path, const LoadOptions& options,
                  std::string& failure) {
  InputFile in(options.afterRead);
  if (!in.open(path)) {
    failure = loadFailure(path, in, {});
    return false;
  }
  const TimeText tt = options.timeText ? *options.timeText : TimeText::fromLocale();
  TextBatches batches(in, tt);
  while (TextBatches::Batch* b = batches.next()) {
    for (const auto& r : b->records) {
      table.append(r.flags & TextBatches::kNo ? std::optional<int32_t>(r.no) : std::nullopt,
                   r.flags & TextBatches::kTime ? std::optional<int32_t>(r.timeMs) : std::nullopt,
                   b->texts(r), true);
    }
    batches.giveBack(b);
    if (options.appended && !options.appended(table)) {
      failure = loadFailure(path, in, "stopped");
      return false;
    }
  }
  std::string why;
  if (batches.result(why)) return true;
  failure = loadFailure(path, in, why);
  return false;
}

bool loadXmlFile(RecordTable& out, const std::string& path, const LoadOptions& options,
                 std::string& failure) {
  InputFile in(options.afterRead);
  if (!in.open(path)) {
    failure = loadFailure(path, in, {});
    return false;
  }
  // A pipe or a device is read as it arrives, never held whole: it cannot be read twice.
  std::function<bool()> rewind;
  if (in.seekable()) rewind = [&] { return in.rewind(); };
  std::string why;
  if (readDataPacket(out, [&](char* buffer, size_t max) { return in.read(buffer, max); }, rewind,
                     {.failure = &why}))
    return true;
  failure = loadFailure(path, in, why);
  return false;
}

}  // namespace

RecordFileForm recordFileForm(const std::string& path) {
  return lowerExtension(path) == ".xml" ? RecordFileForm::XmlPacket : RecordFileForm::Text;
}

std::string textFileBytes(const RecordTable& table, const SaveOptions& options) {
  OutBuffer out;
  writeTextFile(table, options, out);
  return out.bytes();
}

std::string xmlPacketBytes(const RecordTable& table) {
  OutBuffer out;
  writeDataPacket(table, out);
  return out.bytes();
}

bool loadTextBytes(RecordTable& table, std::string_view bytes, const TimeText& timeText) {
  TextLoader loader(table, timeText);
  return loader.feed(bytes) && loader.finish();
}

bool loadXmlBytes(RecordTable& out, std::string_view bytes, bool expatOnly, std::string* failure) {
  std::string_view rest = bytes;
  return readDataPacket(
      out,
      [&](char* buffer, size_t max) {
        const size_t n = std::min(rest.size(), max);
        std::memcpy(buffer, rest.data(), n);
        rest.remove_prefix(n);
        return static_cast<ssize_t>(n);
      },
      [&] {
        rest = bytes;
        return true;
      },
      {.expatOnly = expatOnly, .failure = failure});
}

std::optional<std::string> saveRecordFile(const RecordTable& table, const std::string& path,
                                          const SaveOptions& options) {
  const RecordFileForm form = options.form ? *options.form : recordFileForm(path);
  SafeWriter writer(path);
  if (writer.open()) {
    OutBuffer out(&writer);
    if (form == RecordFileForm::XmlPacket)
      writeDataPacket(table, out);
    else
      writeTextFile(table, options, out);
    if (out.flush() && writer.commit()) return std::nullopt;
  }
  // The window's text first, the system's reason on a line of its own below it.
  if (form == RecordFileForm::Text)
    return std::string(kSaveFailedPrefix) + path + "\n" + writer.errorText();
  return "Cannot create file \"" + path + "\". " + writer.errorText();
}

std::optional<LoadFailure> loadRecordFileExplained(RecordTable& table, const std::string& path,
                                                   const LoadOptions& options) {
  bool ok = false;
  std::string detail;
  if ((options.form ? *options.form : recordFileForm(path)) == RecordFileForm::XmlPacket) {
    // Read aside: the table changes only when all of the packet was read.
    RecordTable loaded;
    ok = loadXmlFile(loaded, path, options, detail);
    if (ok) table.replaceWith(loaded);
  } else {
    ok = loadTextFile(table, path, options, detail);
  }
  if (ok) return std::nullopt;
  return LoadFailure{detail};
}

std::optional<std::string> loadRecordFile(RecordTable& table, const std::string& path,
                                          const LoadOptions& options) {
  if (loadRecordFileExplained(table, path, options)) return std::string(kLoadFailedText);
  return std::nullopt;
}

}  // namespace kx
