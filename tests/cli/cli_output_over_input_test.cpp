// Every command that writes, given an output that is one of its inputs: the same path, another
// path to it, a symbolic link, a hard link, and standard output (`-`, /dev/stdout) where the
// shell appended it to the input (`>>`), or the input read from standard input. Each run is
// refused with exit status 2 and a message that names the input; it writes nothing (no file,
// nothing on standard output) and the input stays byte for byte as it was.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/RecordFiles.h"

extern char** environ;

namespace kx {
namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file's content in short: its size and a hash of its bytes, so that a failure says what
// changed without printing a database.
std::string digest(const std::string& bytes) {
  return std::to_string(bytes.size()) + " bytes, hash " +
         std::to_string(std::hash<std::string>{}(bytes));
}

// What a folder holds: each entry's name (links and folders included) with its content.
std::map<std::string, std::string> contents(const std::string& dir) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).string();
    all[name] = e.is_symlink()     ? "-> " + fs::read_symlink(e.path()).string()
                : e.is_directory() ? std::string("folder")
                                   : digest(readFile(e.path().string()));
  }
  return all;
}

// The inputs every case finds in its folder: a recording with an insulation test run, the
// frame texts `log --demo` plays, a history database with that run stored, a journal that a
// killed `log` left; each with a symbolic and a hard link beside it, and a folder for "..".
constexpr char kJournal[] = "state/kx3816/log-20261213-110000-12.txt";

struct Case {
  const char* name;
  std::vector<std::string> args;  // after kx3816-cli, paths relative to the case's folder
  const char* input;              // the input that must stay as it was
  const char* stdinFrom = nullptr;
  bool stdoutOntoInput = false;  // standard output appended to the input
  const char* message = "would write over";
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
  return os << c.name;
}

class OutputOverInput : public ::testing::TestWithParam<Case> {
 protected:
  // The inputs, made once: the database's store is the slow part.
  static void SetUpTestSuite() {
    std::string tmpl = (fs::temp_directory_path() / "kx-over-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    inputs_ = tmpl + "/inputs";
    fs::create_directories(inputs_ + "/sub");
    fs::create_directories(inputs_ + "/state/kx3816");
    // 71 s of an insulation test at 1000 V, one reading a second.
    RecordTable t;
    for (int s = 0; s <= 70; ++s)
      t.append(s + 1, (9 * 3600 + s) * 1000, std::to_string(100 + s), "M\xA6\xB8",
               "IR:1000V 40G\xA6\xB8", "Timed");
    ASSERT_EQ(saveRecordFile(t, inputs_ + "/run.xls"), std::nullopt);
    std::ofstream(inputs_ + "/frames.txt", std::ios::binary) << frames();
    std::ofstream(inputs_ + "/" + kJournal, std::ios::binary)
        << "Measurement No.\tTime\tValue\tUnit\tFunction\tRemark\r\n"
           "1\t01:00:00\t1.5\tV\tDCV  600V\tNULL\r\n2\t01:00:01\t2.5\tV\tDCV  600V\tNULL\r\n";
    const auto store =
        run(inputs_, {"store", "run.xls", "--asset", "M-1", "--database", "sqlite:db.sqlite"},
            nullptr, false, "");
    ASSERT_EQ(store.status, 0) << store.err;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    if (!inputs_.empty()) fs::remove_all(fs::path(inputs_).parent_path(), ec);
  }

  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kx-over-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    dir_ = root_ + "/case";
    fs::copy(inputs_, dir_, fs::copy_options::recursive);
    for (const char* name : {"run.xls", "frames.txt", "db.sqlite"}) {
      const std::string stem = fs::path(name).stem().string();
      const std::string ext = fs::path(name).extension().string();
      ASSERT_EQ(::symlink(name, (dir_ + "/" + stem + "-link" + ext).c_str()), 0);
      ASSERT_EQ(::link((dir_ + "/" + name).c_str(), (dir_ + "/" + stem + "-hard" + ext).c_str()),
                0);
    }
    ASSERT_EQ(::symlink(kJournal, (dir_ + "/journal-link.txt").c_str()), 0);
    ASSERT_EQ(::link((dir_ + "/" + kJournal).c_str(), (dir_ + "/journal-hard.txt").c_str()), 0);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // A frame text of 230.5 V DC, eight times: readings for the two seconds a run may take.
  static std::string frames() {
    std::string all;
    for (int i = 0; i < 8; ++i) all += "00000001000000000000E3A7DFB510000000000F0D0A\n";
    return all;
  }

  struct Outcome {
    int status = -1;  // -1: killed after a minute
    std::string err, out;
  };

  // Runs kx3816-cli in `dir`, its journals under state/ there; standard input from
  // `stdinFrom` (else /dev/null), standard output appended to `stdoutOnto` or kept apart.
  static Outcome run(const std::string& dir, std::vector<std::string> args, const char* stdinFrom,
                     bool appendOut, const std::string& stdoutOnto) {
    args.insert(args.begin(), KX_CLI_PATH);
    const std::string errPath = dir + "/../stderr", outPath = dir + "/../stdout";
    std::vector<std::string> env = {"XDG_STATE_HOME=" + dir + "/state"};
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("XDG_STATE_HOME=", 0) != 0) env.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string in = stdinFrom ? dir + "/" + stdinFrom : std::string("/dev/null");
    const std::string out = appendOut ? dir + "/" + stdoutOnto : outPath;
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      const int i = ::open(in.c_str(), O_RDONLY);
      const int o =
          ::open(out.c_str(), appendOut ? O_WRONLY | O_APPEND : O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (i < 0 || o < 0 || e < 0) ::_exit(126);
      ::dup2(i, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    Outcome r;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return {-1, readFile(errPath), {}};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = readFile(errPath);
    r.out = appendOut ? std::string() : readFile(outPath);
    return r;
  }

  Outcome run(const std::vector<std::string>& args, const char* stdinFrom = nullptr,
              bool appendOut = false, const std::string& stdoutOnto = "") {
    return run(dir_, args, stdinFrom, appendOut, stdoutOnto);
  }

  static inline std::string inputs_;
  std::string root_, dir_;
};

TEST_P(OutputOverInput, IsRefusedAndChangesNothing) {
  const Case& c = GetParam();
  const auto before = contents(dir_);
  const std::string input = readFile(dir_ + "/" + c.input);
  ASSERT_FALSE(input.empty());
  const Outcome r = run(c.args, c.stdinFrom, c.stdoutOntoInput, c.input);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  if (std::string(c.message) == "would write over") {
    // The input by the name the user gave it, or as standard input.
    const std::string named = c.stdinFrom ? "the input on standard input" : c.input;
    EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
  }
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(digest(readFile(dir_ + "/" + c.input)), digest(input)) << "the input was changed";
  EXPECT_EQ(contents(dir_), before) << "a file was made or changed";
}

// The same commands with an output of their own are written: the inputs above are sound.
TEST_F(OutputOverInput, EachCommandWritesAnotherFile) {
  const struct {
    std::vector<std::string> args;
    const char* made;
  } runs[] = {
      {{"convert", "run.xls", "copy.xml"}, "copy.xml"},
      {{"report", "run.xls", "--csv", "r.csv", "--pdf", "r.pdf"}, "r.pdf"},
      {{"chart", "run.xls", "--png", "c.png"}, "c.png"},
      {{"history", "M-1", "--database", "sqlite:db.sqlite", "--svg", "h.svg"}, "h.svg"},
      {{"log", "--demo", "frames.txt", "--duration", "1", "--out", "log.xls"}, "log.xls"},
      {{"recover", "recovered.xls"}, "recovered.xls"},
  };
  for (const auto& r : runs) {
    const Outcome o = run(r.args);
    EXPECT_EQ(o.status, 0) << r.args[0] << ": " << o.err;
    EXPECT_TRUE(fs::file_size(dir_ + "/" + r.made) > 0) << r.args[0];
  }
  // The store of the set-up and tests found the run.
  EXPECT_NE(run({"tests", "run.xls"}).out.find("IR:1000V"), std::string::npos);
}

const Case kCases[] = {
    // convert IN OUT
    {"convert_path", {"convert", "run.xls", "run.xls"}, "run.xls"},
    {"convert_another_path", {"convert", "run.xls", "sub/../run.xls"}, "run.xls"},
    {"convert_symlink", {"convert", "run.xls", "run-link.xls"}, "run.xls"},
    {"convert_hard_link", {"convert", "run.xls", "run-hard.xls"}, "run.xls"},
    {"convert_stdout", {"convert", "run.xls", "-"}, "run.xls", nullptr, true},
    {"convert_dev_stdout", {"convert", "run.xls", "/dev/stdout"}, "run.xls", nullptr, true},
    {"convert_stdin_to_path", {"convert", "-", "run-link.xls"}, "run.xls", "run.xls"},
    {"convert_stdin_to_stdout", {"convert", "-", "-"}, "run.xls", "run.xls", true},
    // report IN --pdf/--html/--txt/--csv OUT: painted, and text written while IN is read
    {"report_csv_path", {"report", "run.xls", "--csv", "run.xls"}, "run.xls"},
    {"report_pdf_symlink", {"report", "run.xls", "--pdf", "run-link.xls"}, "run.xls"},
    {"report_txt_hard_link", {"report", "run.xls", "--txt", "run-hard.xls"}, "run.xls"},
    {"report_html_another_path", {"report", "run.xls", "--html", "sub/../run.xls"}, "run.xls"},
    {"report_second_output",
     {"report", "run.xls", "--txt", "r.txt", "--csv", "run.xls"},
     "run.xls"},
    {"report_txt_stdout", {"report", "run.xls", "--txt", "-"}, "run.xls", nullptr, true},
    {"report_pdf_stdout", {"report", "run.xls", "--pdf", "-"}, "run.xls", nullptr, true},
    {"report_csv_dev_stdout",
     {"report", "run.xls", "--csv", "/dev/stdout"},
     "run.xls",
     nullptr,
     true},
    {"report_stdin_to_path", {"report", "-", "--pdf", "run.xls"}, "run.xls", "run.xls"},
    {"report_stdin_to_stdout", {"report", "-", "--csv", "-"}, "run.xls", "run.xls", true},
    // chart IN --png/--svg/--pdf OUT
    {"chart_png_path", {"chart", "run.xls", "--png", "run.xls"}, "run.xls"},
    {"chart_svg_symlink", {"chart", "run.xls", "--svg", "run-link.xls"}, "run.xls"},
    {"chart_pdf_hard_link", {"chart", "run.xls", "--pdf", "run-hard.xls"}, "run.xls"},
    {"chart_png_stdout", {"chart", "run.xls", "--png", "-"}, "run.xls", nullptr, true},
    {"chart_svg_dev_stdout",
     {"chart", "run.xls", "--svg", "/dev/stdout"},
     "run.xls",
     nullptr,
     true},
    {"chart_stdin_to_path", {"chart", "-", "--png", "run-hard.xls"}, "run.xls", "run.xls"},
    // history TAG --png/--svg/--pdf OUT: the database is the input
    {"history_png_path",
     {"history", "M-1", "--database", "sqlite:db.sqlite", "--png", "db.sqlite"},
     "db.sqlite"},
    {"history_svg_symlink",
     {"history", "M-1", "--database", "sqlite:db.sqlite", "--svg", "db-link.sqlite"},
     "db.sqlite"},
    {"history_pdf_hard_link",
     {"history", "M-1", "--database", "sqlite:db.sqlite", "--pdf", "db-hard.sqlite"},
     "db.sqlite"},
    {"history_png_stdout",
     {"history", "M-1", "--database", "sqlite:db.sqlite", "--png", "-"},
     "db.sqlite",
     nullptr,
     true},
    {"history_pdf_dev_stdout",
     {"history", "M-1", "--database", "sqlite:db.sqlite", "--pdf", "/dev/stdout"},
     "db.sqlite",
     nullptr,
     true},
    {"history_list_stdout",
     {"history", "M-1", "--database", "sqlite:db.sqlite"},
     "db.sqlite",
     nullptr,
     true},
    {"history_json_stdout",
     {"history", "M-1", "--json", "--database", "sqlite:db.sqlite"},
     "db.sqlite",
     nullptr,
     true},
    // log --demo FILE --out OUT: the frame file is the input; the records go to standard output
    {"log_out_path",
     {"log", "--demo", "frames.txt", "--duration", "1", "--out", "frames.txt"},
     "frames.txt"},
    {"log_out_symlink",
     {"log", "--demo", "frames.txt", "--duration", "1", "--out", "frames-link.txt"},
     "frames.txt"},
    {"log_out_hard_link",
     {"log", "--demo", "frames-hard.txt", "--duration", "1", "--out", "frames.txt"},
     "frames.txt"},
    {"log_out_dev_stdout",
     {"log", "--demo", "frames.txt", "--duration", "1", "--out", "/dev/stdout"},
     "frames.txt",
     nullptr,
     true},
    {"log_stdout", {"log", "--demo", "frames.txt", "--duration", "1"}, "frames.txt", nullptr, true},
    // recover OUT: the journals are the input ("-" is the recovery's own case)
    {"recover_path", {"recover", kJournal}, kJournal, nullptr, false, "is in the journal folder"},
    {"recover_symlink",
     {"recover", "journal-link.txt"},
     kJournal,
     nullptr,
     false,
     "is in the journal folder"},
    {"recover_hard_link",
     {"recover", "journal-hard.txt"},
     kJournal,
     nullptr,
     false,
     "is in the journal folder"},
    {"recover_dev_stdout",
     {"recover", "/dev/stdout"},
     kJournal,
     nullptr,
     true,
     "is in the journal folder"},
    // Any command's output onto a journal that a killed program left: its records may be
    // nowhere else
    {"convert_journal",
     {"convert", "run.xls", kJournal},
     kJournal,
     nullptr,
     false,
     "is in the journal folder"},
    {"report_csv_journal_symlink",
     {"report", "run.xls", "--csv", "journal-link.txt"},
     kJournal,
     nullptr,
     false,
     "is in the journal folder"},
    {"report_pdf_journal_hard_link",
     {"report", "run.xls", "--txt", "r.txt", "--pdf", "journal-hard.txt"},
     kJournal,
     nullptr,
     false,
     "is in the journal folder"},
    {"chart_png_journal_folder",
     {"chart", "run.xls", "--png", "state/kx3816/chart.png"},
     kJournal,
     nullptr,
     false,
     "is in the journal folder"},
    {"log_out_journal",
     {"log", "--demo", "frames.txt", "--duration", "1", "--out", kJournal},
     kJournal,
     nullptr,
     false,
     "is in the journal folder"},
    {"tests_stdout_journal",
     {"tests", "run.xls"},
     kJournal,
     nullptr,
     true,
     "is in the journal folder"},
    // tests and store print to standard output; store writes the database
    {"tests_stdout", {"tests", "run.xls"}, "run.xls", nullptr, true},
    {"tests_stdin_to_stdout", {"tests", "-"}, "run.xls", "run.xls", true},
    {"store_stdout",
     {"store", "run.xls", "--asset", "M-2", "--database", "sqlite:db.sqlite"},
     "run.xls",
     nullptr,
     true},
    {"store_database",
     {"store", "run.xls", "--asset", "M-2", "--database", "sqlite:run-hard.xls"},
     "run.xls"},
};

INSTANTIATE_TEST_SUITE_P(Forms, OutputOverInput, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace kx
