// The Windows build seen from Linux: its nelvik-cli.exe runs under Wine beside this build's
// nelvik-cli, and what they print, write and send must be the same bytes. Serial sends go to a
// pseudo-terminal that the test maps as COMn in the Wine prefix before the program starts.
// nelvik-cli.exe serve answers this program's HTTP client over 127.0.0.1.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/pty.h"
#include "tests/ser2net_server.h"
#include "tests/temp_dir.h"

namespace fs = std::filesystem;
using nelvik::testing::Child;
using nelvik::testing::freeLoopbackPort;
using nelvik::testing::Ser2net;
using json = nlohmann::json;

namespace {

const std::string kSource = NELVIK_SOURCE_DIR;
const std::string kWindowsCli = std::string(NELVIK_WINDOWS_BUILD_DIR) + "/cli/nelvik-cli.exe";

// The Wine prefix of this run: $WINEPREFIX when the caller made one (the test command does),
// else one made here for this test program and removed at its end.
class WinePrefix : public ::testing::Environment {
 public:
  static std::string path;
  void SetUp() override {
    if (const char* given = std::getenv("WINEPREFIX"); given && *given) {
      path = given;
      return;
    }
    FILE* p = ::popen((kSource + "/scripts/wine-prefix.sh create").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[4096] = {};
    if (std::fgets(line, sizeof line, p)) path = line;
    ::pclose(p);
    while (!path.empty() && path.back() == '\n') path.pop_back();
    ASSERT_FALSE(path.empty()) << "no Wine prefix";
    ::setenv("WINEPREFIX", path.c_str(), 1);
    made_ = true;
  }
  void TearDown() override {
    if (made_) std::system((kSource + "/scripts/wine-prefix.sh remove '" + path + "'").c_str());
  }

 private:
  bool made_ = false;
};
std::string WinePrefix::path;

struct ProgramRun {
  int status = -1;
  std::string out;
};

// Runs `command` in `folder` through the shell, standard output captured, standard error left
// to the test's log.
ProgramRun runIn(const fs::path& folder, const std::string& command) {
  ProgramRun run;
  const std::string line = "cd '" + folder.string() + "' && " + command;
  FILE* p = ::popen(line.c_str(), "r");
  if (!p) return run;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) run.out.append(buffer, n);
  const int raw = ::pclose(p);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

std::string linuxCli(const std::string& args) {
  return std::string("'") + NELVIK_CLI_PATH + "' " + args;
}

std::string windowsCli(const std::string& args) {
  return "'" + kSource + "/scripts/wine-run.sh' '" + kWindowsCli + "' " + args;
}

// Maps COMn of the run's prefix to `device`.
bool mapCom(int port, const std::string& device) {
  return std::system(("'" + kSource + "/scripts/wine-prefix.sh' map-com '" + WinePrefix::path +
                      "' " + std::to_string(port) + " " + device)
                         .c_str()) == 0;
}

// Waits until `ready` holds, looking every 100 ms; false when `limit` passed first.
template <typename Ready>
bool waitFor(Ready ready, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder as the programs expect it: the shipped fonts, the demo script and its logo (so the
// frames compared include a picture).
void fillDemoFolder(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(NELVIK_FONT_DIR))
    if (entry.path().extension() == ".ldf")
      fs::copy_file(entry.path(), folder / entry.path().filename());
  fs::copy_file(kSource + "/demo/demo.txt", folder / "demo.txt");
  fs::copy_file(kSource + "/demo/logo.png", folder / "logo.png");
}

// Everything that arrives at the board's end of `pty` until it stays quiet for a while.
std::vector<std::uint8_t> drain(const nelvik::platform::PseudoTerminal& pty) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[4096];
  long n;
  while ((n = nelvik::platform::readPseudoTerminal(pty, buffer, sizeof buffer, 500)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  return bytes;
}

// The simulated board (this build's nelvik-cli board, with `options`) on a pseudo-terminal
// linked as COM1 in `folder`, printing into board.log there and ending after one upload; killed
// when the test ends with it still running. Returns once the link is there (or 10 s passed).
std::unique_ptr<Child> startBoard(const fs::path& folder, const std::vector<std::string>& options) {
  std::vector<std::string> args = {NELVIK_CLI_PATH, "board"};
  args.insert(args.end(), options.begin(), options.end());
  for (const char* more : {"--link", "COM1", "--exit-after-upload"}) args.push_back(more);
  auto board = std::make_unique<Child>(args, folder, folder / "board.log");
  for (int i = 0; i < 100 && !fs::is_symlink(folder / "COM1"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return board;
}

struct PtyGuard {
  nelvik::platform::PseudoTerminal pty;
  PtyGuard() {
    std::string error;
    if (!nelvik::platform::openPseudoTerminal(pty, error)) ADD_FAILURE() << error;
  }
  ~PtyGuard() { nelvik::platform::closePseudoTerminal(pty); }
};

// Standard output carries no CR LF translation and the engine is the same: the frames printed,
// the stream file and the pictures written under Windows are byte for byte those of the Linux
// build (the Windows build has giflib and libpng of the same versions, built from source).
TEST(WindowsCli, PrintsAndWritesTheSameBytesAsLinux) {
  struct Case {
    const char* what;
    const char* args;
    const char* outputFile;  // compared instead of standard output when set
  } cases[] = {
      {"frame dump", "frames demo.txt --dump", nullptr},
      {"frame count", "frames demo.txt", nullptr},
      {"encoded stream", "encode demo.txt -o demo.bin", "demo.bin"},
      {"animated GIF", "export demo.txt demo.gif", "demo.gif"},
      {"one frame as PNG, enlarged", "export demo.txt frame.png --frame 40 --scale 3", "frame.png"},
      {"contact sheet PNG", "export demo.txt sheet.png", "sheet.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nelvik::testing::TempDir linuxDir("nelvik-wine-linux"), windowsDir("nelvik-wine-windows");
    fillDemoFolder(linuxDir.path);
    fillDemoFolder(windowsDir.path);
    const ProgramRun onLinux = runIn(linuxDir.path, linuxCli(c.args));
    const ProgramRun onWindows = runIn(windowsDir.path, windowsCli(c.args));
    ASSERT_EQ(onLinux.status, 0);
    ASSERT_EQ(onWindows.status, 0) << onWindows.out;
    if (c.outputFile) {
      const std::string linuxBytes = readFile(linuxDir.path / c.outputFile);
      ASSERT_FALSE(linuxBytes.empty());
      EXPECT_TRUE(readFile(windowsDir.path / c.outputFile) == linuxBytes);
    } else {
      ASSERT_FALSE(onLinux.out.empty());
      EXPECT_EQ(onWindows.out.find('\r'), std::string::npos);
      EXPECT_TRUE(onWindows.out == onLinux.out)
          << "Linux " << onLinux.out.size() << " bytes, Windows " << onWindows.out.size();
    }
  }
}

// The font import under Windows gives the Linux build's LED font byte for byte, from each kind
// of font file (the Windows build has FreeType of the same version, built from source), and
// prints the same report.
TEST(WindowsCli, ImportsFontsToTheSameBytesAsLinux) {
  const char* const fonts[] = {
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
      "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
      "/usr/share/fonts/opentype/terminus/terminus-normal.otb",
      "/usr/share/fonts/X11/misc/6x12.pcf.gz",
  };
  for (const char* font : fonts) {
    SCOPED_TRACE(font);
    nelvik::testing::TempDir linuxDir("nelvik-wine-linux"), windowsDir("nelvik-wine-windows");
    const fs::path name = fs::path(font).filename();
    fs::copy_file(font, linuxDir.path / name);
    fs::copy_file(font, windowsDir.path / name);
    const std::string args = "font import " + name.string() + " -o out.ldf";
    const ProgramRun onLinux = runIn(linuxDir.path, linuxCli(args));
    const ProgramRun onWindows = runIn(windowsDir.path, windowsCli(args));
    ASSERT_EQ(onLinux.status, 0);
    ASSERT_EQ(onWindows.status, 0) << onWindows.out;
    EXPECT_TRUE(onWindows.out == onLinux.out) << onWindows.out << "\n---\n" << onLinux.out;
    const std::string linuxBytes = readFile(linuxDir.path / "out.ldf");
    ASSERT_EQ(linuxBytes.size(), 139876u);
    EXPECT_TRUE(readFile(windowsDir.path / "out.ldf") == linuxBytes);
  }
}

// A picture that cannot be written fails on Windows as on Linux: a message naming the file, exit
// status 1, and nothing left behind.
TEST(WindowsCli, FailedExportSaysSoAndLeavesNoFile) {
  nelvik::testing::TempDir dir("nelvik-wine-export");
  fillDemoFolder(dir.path);
  const ProgramRun intoMissingFolder =
      runIn(dir.path, windowsCli("export demo.txt missing/demo.gif 2>&1"));
  EXPECT_EQ(intoMissingFolder.status, 1);
  EXPECT_NE(intoMissingFolder.out.find("demo.gif"), std::string::npos) << intoMissingFolder.out;
  EXPECT_FALSE(fs::exists(dir.path / "missing"));

  // The name is taken by a folder: refused, the folder stays as it was, nothing is written.
  fs::create_directory(dir.path / "taken.png");
  const ProgramRun ontoFolder = runIn(dir.path, windowsCli("export demo.txt taken.png 2>&1"));
  EXPECT_EQ(ontoFolder.status, 1) << ontoFolder.out;
  EXPECT_NE(ontoFolder.out.find("taken.png"), std::string::npos) << ontoFolder.out;
  EXPECT_TRUE(fs::is_directory(dir.path / "taken.png"));
  EXPECT_TRUE(fs::is_empty(dir.path / "taken.png"));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"demo.txt", "logo.png", "nelvik12.ldf", "nelvik7.ldf",
                                            "taken.png"}));
}

// A board command sent by port number reaches the device that COMn is mapped to, byte for byte
// what the Linux build sends; ports 10..15 open too (as \\.\COMn; the plain name would not).
TEST(WindowsCli, SendsExactlyTheLinuxBytesThroughTheMappedComPort) {
  const char* commands[] = {"calibrate 250", "options --video --clock"};
  for (int port : {1, 12, 15}) {
    for (const char* command : commands) {
      SCOPED_TRACE("port " + std::to_string(port) + ": " + command);
      nelvik::testing::TempDir dir("nelvik-wine-send");
      PtyGuard linuxBoard, windowsBoard;
      const std::string args = std::string(command) + " ";
      const ProgramRun onLinux =
          runIn(dir.path, linuxCli(args + "--device " + linuxBoard.pty.slavePath));
      ASSERT_EQ(onLinux.status, 0) << onLinux.out;
      const std::vector<std::uint8_t> want = drain(linuxBoard.pty);
      ASSERT_EQ(want.size(), 30u);

      ASSERT_EQ(
          std::system(("'" + kSource + "/scripts/wine-prefix.sh' map-com '" + WinePrefix::path +
                       "' " + std::to_string(port) + " " + windowsBoard.pty.slavePath)
                          .c_str()),
          0);
      const ProgramRun onWindows =
          runIn(dir.path, windowsCli(args + "--port " + std::to_string(port)));
      EXPECT_EQ(onWindows.status, 0) << onWindows.out;
      EXPECT_EQ(drain(windowsBoard.pty), want);
    }
  }
}

// nelvik-cli.exe loads a board that takes its line at the real pace (the simulated board with
// --pace, on the pseudo-terminal that the prefix maps as COM1). Wine's port reports an empty
// transmitter as soon as the bytes are in the pseudo-terminal, whose buffer holds some 20 KiB
// (4 s of line): sends paced by that report ran ahead of the line at one block a tick, until a
// block waited behind the full buffer longer than its own time limit and the upload failed
// after about a hundred blocks. Paced by the line's own clock, the upload takes at least the
// line's time and the board rebuilds every frame.
TEST(WindowsCli, UploadKeepsThePaceOfThePacedBoard) {
  nelvik::testing::TempDir dir("nelvik-wine-upload");
  fillDemoFolder(dir.path);
  fs::create_directory(dir.path / "line");
  const ProgramRun frames = runIn(dir.path, linuxCli("frames demo.txt 2>/dev/null"));
  ASSERT_EQ(frames.status, 0);
  std::smatch count;
  ASSERT_TRUE(std::regex_search(frames.out, count, std::regex("frameCount (\\d+)")));
  const int frameCount = std::stoi(count[1]);

  const auto boardRun = startBoard(dir.path / "line", {"--pace"});
  const fs::path link = dir.path / "line" / "COM1";
  ASSERT_TRUE(fs::is_symlink(link)) << readFile(dir.path / "line" / "board.log");
  ASSERT_EQ(std::system(("'" + kSource + "/scripts/wine-prefix.sh' map-com '" + WinePrefix::path +
                         "' 1 " + fs::read_symlink(link).string())
                            .c_str()),
            0);

  const ProgramRun upload = runIn(dir.path, windowsCli("upload demo.txt --port 1 2>&1"));
  ASSERT_EQ(upload.status, 0) << upload.out;
  std::smatch took;
  ASSERT_TRUE(std::regex_search(
      upload.out, took,
      std::regex("blocks in ([0-9.]+) s \\(at the line's speed at least ([0-9.]+) s\\)")))
      << upload.out;
  std::printf("upload under Wine: %s s, line floor %s s\n", took[1].str().c_str(),
              took[2].str().c_str());
  // Never ahead of the line: both figures are rounded to a tenth, and the last send may return
  // a lead of 2 ms before its bytes' line time ends; before, it took seconds less.
  EXPECT_GE(std::stod(took[1]) + 0.1, std::stod(took[2])) << upload.out;

  std::string board;
  for (int i = 0; i < 200; ++i) {
    board = readFile(dir.path / "line" / "board.log");
    if (board.find(" decoded") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(std::regex_search(board, std::regex("frames " + std::to_string(frameCount + 1) +
                                                  " decoded \\(\\d+ records\\)")))
      << board;
}

// nelvik-cli.exe reaches boards on the network through Winsock: ser2net, started here on
// 127.0.0.1 with its serial side at 9600 8N1, bridges a port to the simulated board's line;
// the upload goes through tcp:// (ser2net's line set to 57600 8N2 by its configuration) and
// rfc2217:// (set by the negotiation), and the board rebuilds every frame each time.
TEST(WindowsCli, UploadsThroughSer2netOverTheNetwork) {
  nelvik::testing::TempDir dir("nelvik-wine-net");
  fillDemoFolder(dir.path);
  // The demo's first three lines: a short upload.
  {
    std::ifstream demo(dir.path / "demo.txt", std::ios::binary);
    std::ofstream small(dir.path / "small.txt", std::ios::binary);
    std::string line;
    for (int i = 0; i < 3 && std::getline(demo, line); ++i) small << line << "\n";
  }
  const ProgramRun frames = runIn(dir.path, linuxCli("frames small.txt 2>/dev/null"));
  ASSERT_EQ(frames.status, 0);
  std::smatch count;
  ASSERT_TRUE(std::regex_search(frames.out, count, std::regex("frameCount (\\d+)")));
  const int frameCount = std::stoi(count[1]);

  struct Case {
    const char* scheme;
    const char* accepter;
    const char* line;
  } cases[] = {{"rfc2217", "telnet(rfc2217),tcp", "9600n81"}, {"tcp", "tcp", "57600n82"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    const fs::path line = dir.path / (std::string("line-") + c.scheme);
    fs::create_directory(line);
    const auto boardRun = startBoard(line, {});
    ASSERT_TRUE(fs::is_symlink(line / "COM1")) << readFile(line / "board.log");

    const int port = freeLoopbackPort();
    const Ser2net server(line, {{c.accepter, port, line / "COM1", c.line}});
    ASSERT_TRUE(server.listening()) << server.log();

    const ProgramRun upload =
        runIn(dir.path, windowsCli(std::string("upload small.txt --device ") + c.scheme +
                                   "://127.0.0.1:" + std::to_string(port) + " 2>&1"));
    // The board leaves its line after the upload (--exit-after-upload), so the server closes
    // the connection at the line's end, before anything confirms the last bytes: sent, not
    // confirmed (3) at worst, never a failure; the board's log says what it decoded.
    EXPECT_EQ(upload.status, 3) << upload.out << server.log();
    EXPECT_NE(upload.out.find("Saadetud, kinnitamata"), std::string::npos) << upload.out;
    std::string board;
    for (int i = 0; i < 100; ++i) {
      board = readFile(line / "board.log");
      if (board.find(" decoded") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(std::regex_search(board, std::regex("frames " + std::to_string(frameCount + 1) +
                                                    " decoded \\(\\d+ records\\)")))
        << board;
    EXPECT_EQ(board.find("garbage"), std::string::npos) << board;
  }
}

// On a console (Wine makes one for a program whose output is a terminal) the Estonian letters
// come out whole on every path that prints: the lines of `check` and the upload's status line.
// The console shows a letter right only when its UTF-8 bytes arrive in one write; before, the
// C runtime wrote byte by byte and "Õnnelikku" came out with two replacement characters.
TEST(WindowsCli, ConsoleShowsWholeLetters) {
  nelvik::testing::TempDir dir("nelvik-wine-console");
  fillDemoFolder(dir.path);
  struct Case {
    const char* args;
    const char* want;  // UTF-8
  } cases[] = {
      {"check demo.txt", "\xC3\x95nnelikku"},  // "Õnnelikku"
      // No port there: the erase packet fails after the status line.
      {"upload demo.txt --device NUL", "Kustutan m\xC3\xA4lu"},  // "Kustutan mälu"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // `script` gives the program a terminal as its standard streams, so Wine gives it a console.
    const ProgramRun run =
        runIn(dir.path, "script -qec \"" + windowsCli(c.args) + "\" /dev/null 2>&1");
    // What the console drew, without its cursor and colour sequences.
    const std::string shown =
        std::regex_replace(run.out, std::regex("\x1b\\[[0-9;?]*[A-Za-z]|\r"), "");
    EXPECT_NE(shown.find(c.want), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\xEF\xBF\xBD"), std::string::npos)
        << "a replacement character: " << shown;
  }
}

// The upload's progress line on a console. Wine's console reads no escape sequences (it keeps
// the escape byte as a character: a box, then "[K" as text, and a shorter line leaves the end of
// the longer one before it, "leftt"): nelvik-cli.exe finds that out and redraws the line with
// plain text, padded over what was there. On a terminal that reads them (the Linux program in
// the same `script`) the line is erased with "\x1b[K" before each redraw. A three-line script
// to a port that nobody reads: the erase pause alone redraws the line some fifty times.
TEST(WindowsCli, ProgressLineUsesEscapesOnlyWhereTheConsoleReadsThem) {
  nelvik::testing::TempDir dir("nelvik-wine-progress");
  fillDemoFolder(dir.path);
  {
    std::ofstream script(dir.path / "three.txt", std::ios::binary);
    for (int i = 0; i < 3; ++i)
      script << "Staatiline tekst:    4    0    1       0 | Tere |  | nelvik7.ldf\r\n";
  }
  PtyGuard board;
  ASSERT_EQ(std::system(("'" + kSource + "/scripts/wine-prefix.sh' map-com '" + WinePrefix::path +
                         "' 7 " + board.pty.slavePath)
                            .c_str()),
            0);
  PtyGuard linuxBoard;
  struct Case {
    const char* name;
    std::string command;
    bool escapes;
  } cases[] = {
      {"Wine console", windowsCli("upload three.txt --port 7"), false},
      {"Linux terminal", linuxCli("upload three.txt --device " + linuxBoard.pty.slavePath), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // `script` gives the program a terminal as its standard streams, so Wine gives it a console.
    const ProgramRun run = runIn(dir.path, "script -qec \"" + c.command + "\" /dev/null 2>&1");
    EXPECT_EQ(run.status, 0) << run.out;
    // The program's own "erase the line" stands right before a status text; the console's own
    // sequences (cursor shown and hidden, moved, the rest of a line cleared) never do. A console
    // that reads no escapes shows that one as a box and "[K" before the status.
    EXPECT_EQ(std::regex_search(run.out, std::regex("\x1b\\[K(Kustutan|Salvestan|Valmis)")),
              c.escapes)
        << run.out;
    const std::string text = std::regex_replace(run.out, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), "");
    if (!c.escapes) {
      EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    }
    // The last redraw of the line as the screen shows it: nothing of a longer line before it
    // after its own end.
    const std::size_t last = text.rfind("Valmis");
    ASSERT_NE(last, std::string::npos) << text;
    const std::string line = text.substr(last, text.find_first_of("\r\n", last) - last);
    EXPECT_TRUE(std::regex_match(line, std::regex("Valmis +\\[#+\\] 100%  block (\\d+) of "
                                                  "\\1  0\\.0 s left *")))
        << line;
  }
}

// The help says how this system names the ports, and offers the simulated board only where it
// works (it needs a pseudo-terminal).
TEST(WindowsCli, HelpDescribesWindowsPortsAndLeavesOutTheBoard) {
  nelvik::testing::TempDir dir("nelvik-wine-help");
  const ProgramRun help = runIn(dir.path, windowsCli("--help-all"));
  ASSERT_EQ(help.status, 0) << help.out;
  EXPECT_NE(help.out.find("\\\\.\\COMn"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("/dev/ttyS"), std::string::npos) << help.out;
  // Commands stand at the start of a line.
  EXPECT_FALSE(std::regex_search(help.out, std::regex("(^|\\n)board"))) << help.out;
  EXPECT_EQ(help.out.find("pseudo-terminal"), std::string::npos) << help.out;
  EXPECT_TRUE(std::regex_search(help.out, std::regex("(^|\\n)upload"))) << help.out;
}

// A service's folder: the demo's fonts, small.txt (the demo's first three lines) and a list of
// boards with only COM3 ticked; `frameCount` is what the Linux program counts in small.txt.
void serviceFolder(const fs::path& dir, int& frameCount) {
  fillDemoFolder(dir);
  {
    std::ifstream demo(dir / "demo.txt", std::ios::binary);
    std::ofstream small(dir / "small.txt", std::ios::binary);
    std::string line;
    for (int i = 0; i < 3 && std::getline(demo, line); ++i) small << line << "\n";
    std::ofstream(dir / "nelvik-targets.list", std::ios::binary) << "- COMPORT\n+ COM3\n";
  }
  const ProgramRun frames = runIn(dir, linuxCli("frames small.txt 2>/dev/null"));
  ASSERT_EQ(frames.status, 0);
  std::smatch count;
  ASSERT_TRUE(std::regex_search(frames.out, count, std::regex("frameCount (\\d+)")));
  frameCount = std::stoi(count[1]);
}

// nelvik-cli.exe serve under Wine, in a folder whose list of boards names COM3, which the
// prefix maps to a paced simulated board's pseudo-terminal; this program is its client over
// 127.0.0.1, on a port picked here, with the token the service wrote into the folder. Winsock
// answers, a script put with Estonian letters in its name and text reads back byte for byte,
// a show loads the board and the board decodes every frame; a second show is under way when the
// service is stopped by its pid with Ctrl+C (SIGINT, which Wine gives the program as the
// console's Ctrl+C): the upload ends after its block, the board's state says it was cut, and
// the program ends with 0.
TEST(WindowsService, AnswersALinuxClientAndLoadsAPacedBoard) {
  using namespace std::chrono_literals;
  nelvik::testing::TempDir dir("nelvik-wine-serve");
  int frameCount = 0;
  ASSERT_NO_FATAL_FAILURE(serviceFolder(dir.path, frameCount));

  fs::create_directory(dir.path / "line");
  const auto boardRun = startBoard(dir.path / "line", {"--pace"});
  ASSERT_TRUE(fs::is_symlink(dir.path / "line" / "COM1"))
      << readFile(dir.path / "line" / "board.log");
  ASSERT_TRUE(mapCom(3, fs::read_symlink(dir.path / "line" / "COM1").string()));

  const int port = freeLoopbackPort();
  Child service({kSource + "/scripts/wine-run.sh", kWindowsCli, "serve", "--listen",
                 "127.0.0.1:" + std::to_string(port)},
                dir.path, dir.path / "serve.log");
  const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/?token=";
  ASSERT_TRUE(waitFor(
      [&] { return readFile(dir.path / "serve.log").find(address) != std::string::npos; }, 60s))
      << readFile(dir.path / "serve.log");
  std::string token = readFile(dir.path / "nelvik-service.token");
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
  ASSERT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}"))) << token;
  EXPECT_NE(readFile(dir.path / "serve.log").find(address + token + "\n"), std::string::npos)
      << readFile(dir.path / "serve.log");

  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(5);
  client.set_read_timeout(20);
  const auto health = client.Get("/api/health");
  ASSERT_TRUE(health) << httplib::to_string(health.error());
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(json::parse(health->body)["ok"], true) << health->body;
  const auto refused = client.Get("/api/boards");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);

  client.set_bearer_token_auth(token);
  const auto boardOf = [&](const std::string& target) {
    const auto r = client.Get("/api/boards");
    if (!r || r->status != 200) return json();
    const json boards = json::parse(r->body)["boards"];
    for (const json& b : boards)
      if (b["target"] == target) return b;
    return json();
  };
  const json listed = boardOf("COM3");
  ASSERT_TRUE(listed.is_object()) << client.Get("/api/boards")->body;
  EXPECT_EQ(listed["ticked"], true);
  EXPECT_EQ(listed["state"], "idle");
  const std::string id = listed["id"];

  // "Õhtu šokolaad": code page 1257 on the disk, under the UTF-8 name Wine makes of the
  // program's UTF-16 one.
  const std::string text =
      "Staatiline tekst:    4    0    1       0 | \xC3\x95htu |  | "
      "nelvik7.ldf\r\n\xC3\x95htu \xC5\xA1okolaad\n";
  const auto put = client.Put("/api/scripts/%C3%95htu", text, "text/plain; charset=utf-8");
  ASSERT_TRUE(put);
  ASSERT_EQ(put->status, 201) << put->body;
  EXPECT_EQ(json::parse(put->body)["kinds"], json({"static text", "no kind"})) << put->body;
  EXPECT_EQ(readFile(dir.path / "\xC3\x95htu.txt"),
            "Staatiline tekst:    4    0    1       0 | \xD5htu |  | nelvik7.ldf\r\n"
            "\xD5htu \xF0okolaad\n");
  const auto get = client.Get("/api/scripts/%C3%95htu.txt");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 200);
  EXPECT_TRUE(get->body == text) << get->body;
  EXPECT_EQ(get->get_header_value("ETag"), put->get_header_value("ETag"));
  // The folder's names in UTF-8 (not the ANSI code page of the system's narrow names).
  const auto list = client.Get("/api/scripts");
  ASSERT_TRUE(list);
  EXPECT_EQ(json::parse(list->body)["scripts"], json({"demo.txt", "small.txt", "\xC3\x95htu.txt"}))
      << list->body;

  const auto show =
      client.Post("/api/boards/" + id + "/show", R"({"script": "small.txt"})", "application/json");
  ASSERT_TRUE(show);
  ASSERT_EQ(show->status, 202) << show->body;
  json done;
  ASSERT_TRUE(waitFor(
      [&] {
        done = boardOf("COM3");
        return done.is_object() && (done["state"] == "done" || done["state"] == "failed");
      },
      120s))
      << done;
  EXPECT_EQ(done["state"], "done") << done;
  EXPECT_EQ(done["script"], "small.txt") << done;
  EXPECT_EQ(done["blocksSent"], done["blocksToSend"]) << done;
  std::string board;
  waitFor(
      [&] {
        board = readFile(dir.path / "line" / "board.log");
        return board.find(" decoded") != std::string::npos;
      },
      20s);
  EXPECT_TRUE(std::regex_search(board, std::regex("frames " + std::to_string(frameCount + 1) +
                                                  " decoded \\(\\d+ records\\)")))
      << board;

  // A second board on the line, and the demo to it: stopped while its blocks go out.
  fs::create_directory(dir.path / "line2");
  const auto secondRun = startBoard(dir.path / "line2", {"--pace"});
  ASSERT_TRUE(fs::is_symlink(dir.path / "line2" / "COM1"));
  ASSERT_TRUE(mapCom(3, fs::read_symlink(dir.path / "line2" / "COM1").string()));
  const auto demo =
      client.Post("/api/boards/" + id + "/show", R"({"script": "demo.txt"})", "application/json");
  ASSERT_TRUE(demo);
  ASSERT_EQ(demo->status, 202) << demo->body;
  json sending;
  ASSERT_TRUE(waitFor(
      [&] {
        sending = boardOf("COM3");
        return sending.is_object() && sending["state"] == "sending" && sending["blocksSent"] > 0;
      },
      60s))
      << sending;
  service.signal(SIGINT);
  EXPECT_EQ(service.wait(30s), 0) << readFile(dir.path / "serve.log");
  const std::string log = readFile(dir.path / "serve.log");
  EXPECT_NE(log.find("nelvik-cli serve: stopped"), std::string::npos) << log;
  const json state = json::parse(readFile(dir.path / "nelvik-service.state"), nullptr, false);
  ASSERT_TRUE(state.is_object()) << readFile(dir.path / "nelvik-service.state");
  const json& kept = state["boards"][id];
  EXPECT_EQ(kept["script"], "demo.txt") << state;
  EXPECT_EQ(kept["result"], "cut") << state;
  EXPECT_LT(kept["blocksSent"], kept["blocksToSend"]) << state;
}

// What the Windows build cannot do safely it refuses at the start, saying why, instead of
// serving without it: HTTPS and MQTT over TLS (no OpenSSL in the Windows build).
TEST(WindowsService, RefusesTlsItIsBuiltWithout) {
  nelvik::testing::TempDir dir("nelvik-wine-serve-tls");
  struct Case {
    const char* options;
    const char* says;
  } cases[] = {
      {"--tls-cert cert.pem --tls-key key.pem", "plain HTTP only"},
      {"--mqtt mqtts://127.0.0.1:8883", "mqtts:// needs TLS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const ProgramRun run = runIn(
        dir.path, "timeout 60 " +
                      windowsCli("serve --listen 127.0.0.1:" + std::to_string(freeLoopbackPort()) +
                                 " " + c.options + " 2>&1"));
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("stopped"), std::string::npos) << run.out;
  }
}

// nelvik-cli.exe serve over MQTT: Debian's broker on 127.0.0.1 and its clients on the Linux
// side. The default topic is nelvik/ and the computer's name; "online" is retained; a show
// published for COM3 loads the paced board, which decodes every frame, and its retained state
// says done; stopped with Ctrl+C by its pid, the service leaves "offline" retained.
TEST(WindowsService, TakesRequestsOverMqtt) {
  using namespace std::chrono_literals;
  nelvik::testing::TempDir dir("nelvik-wine-mqtt");
  int frameCount = 0;
  ASSERT_NO_FATAL_FAILURE(serviceFolder(dir.path, frameCount));

  const int brokerPort = freeLoopbackPort();
  std::ofstream(dir.path / "broker.conf") << "listener " << brokerPort << " 127.0.0.1\n"
                                          << "allow_anonymous true\npersistence false\n";
  Child broker({"/usr/sbin/mosquitto", "-c", (dir.path / "broker.conf").string()}, dir.path,
               dir.path / "broker.log");
  ASSERT_TRUE(waitFor(
      [&] { return readFile(dir.path / "broker.log").find("running") != std::string::npos; }, 10s))
      << readFile(dir.path / "broker.log");
  const std::string brokerArgs = "-h 127.0.0.1 -p " + std::to_string(brokerPort);
  // The retained message of `topic`, or "" when there is none.
  const auto retained = [&](const std::string& topic) {
    std::string text =
        runIn(dir.path, "mosquitto_sub " + brokerArgs + " -t '" + topic + "' -C 1 -W 2").out;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  };

  fs::create_directory(dir.path / "line");
  const auto boardRun = startBoard(dir.path / "line", {"--pace"});
  ASSERT_TRUE(fs::is_symlink(dir.path / "line" / "COM1"));
  ASSERT_TRUE(mapCom(3, fs::read_symlink(dir.path / "line" / "COM1").string()));

  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  std::string base = "nelvik/";
  for (const char* c = host; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' || *c == '_') base += *c;

  Child service({kSource + "/scripts/wine-run.sh", kWindowsCli, "serve", "--listen",
                 "127.0.0.1:" + std::to_string(freeLoopbackPort()), "--mqtt",
                 "mqtt://127.0.0.1:" + std::to_string(brokerPort), "--no-ha"},
                dir.path, dir.path / "serve.log");
  ASSERT_TRUE(waitFor(
      [&] { return readFile(dir.path / "serve.log").find("mqtt: connected") != std::string::npos; },
      60s))
      << readFile(dir.path / "serve.log");
  EXPECT_EQ(retained(base + "/status"), "online") << readFile(dir.path / "serve.log");

  ASSERT_EQ(runIn(dir.path, "mosquitto_pub " + brokerArgs + " -t '" + base +
                                "/boards/com3/show' -m '{\"script\": \"small\"}'")
                .status,
            0);
  std::string board;
  EXPECT_TRUE(waitFor(
      [&] {
        board = readFile(dir.path / "line" / "board.log");
        return board.find(" decoded") != std::string::npos;
      },
      120s))
      << readFile(dir.path / "serve.log");
  EXPECT_TRUE(std::regex_search(board, std::regex("frames " + std::to_string(frameCount + 1) +
                                                  " decoded \\(\\d+ records\\)")))
      << board;
  json state;
  EXPECT_TRUE(waitFor(
      [&] {
        state = json::parse(retained(base + "/boards/com3/state"), nullptr, false);
        return state.is_object() && state["state"] == "done";
      },
      20s))
      << state;
  EXPECT_EQ(state["script"], "small.txt") << state;

  service.signal(SIGINT);
  EXPECT_EQ(service.wait(30s), 0) << readFile(dir.path / "serve.log");
  EXPECT_EQ(retained(base + "/status"), "offline");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new WinePrefix);
  return RUN_ALL_TESTS();
}
