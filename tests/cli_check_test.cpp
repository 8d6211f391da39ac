// nelvik-cli check: every line with its kind and values, fonts looked up in the current folder,
// and a one-line error for a file that cannot be read.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "resources/templates.h"
#include "resources/texts.h"
#include "script/command_line.h"
#include "tests/picture_maker.h"
#include "tests/temp_dir.h"
#include "tests/watched_fifo.h"

namespace {

namespace fs = std::filesystem;

struct TempFolder : nelvik::testing::TempDir {
  TempFolder() : nelvik::testing::TempDir("nelvik-cli-check") {}
};

struct CliRun {
  int exitCode = -1;
  std::string out, err;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string shellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs nelvik-cli with `args` in `folder`, capturing both streams; with `stdoutTo`, standard
// output goes there instead (e.g. /dev/full).
CliRun runCli(const fs::path& folder, const std::string& args, const std::string& stdoutTo = "") {
  const fs::path out = folder / ".out", err = folder / ".err";
  const std::string command = "cd " + shellQuoted(folder.string()) + " && " +
                              shellQuoted(NELVIK_CLI_PATH) + " " + args + " >" +
                              shellQuoted(stdoutTo.empty() ? out.string() : stdoutTo) + " 2>" +
                              shellQuoted(err.string());
  const int status = std::system(command.c_str());
  CliRun run;
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.out = slurp(out);
  run.err = slurp(err);
  fs::remove(out);
  fs::remove(err);
  return run;
}

constexpr std::size_t kFontBytes = 139876;

void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(CliCheck, NamesTheFiveKindsAndTheirValues) {
  TempFolder dir;
  fs::copy_file(fs::path(NELVIK_TEST_DATA) / "five_kinds.txt", dir.path / "five_kinds.txt");
  writeBytes(dir.path / "font1.ldf", std::string(kFontBytes, '\0'));
  const CliRun run = runCli(dir.path, "check five_kinds.txt");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = linesOf(run.out);
  ASSERT_EQ(lines.size(), 7u) << run.out;  // the lines, the tally, the board's memory
  const char* want[][2] = {
      {"   1  static text", "text \"Tere!\"  seconds 4  effect 2  keepPrevious no"},
      {"   2  exit effect", "effect 3"},
      {"   3  presence effect", "effect 1  seconds 4"},
      {"   4  running text", "text \"Tere!\"  faultyLeds yes"},
      {"   5  hold", "seconds 4  darkBoard yes"},
  };
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(lines[i].starts_with(want[i][0])) << lines[i];
    EXPECT_NE(lines[i].find(want[i][1]), std::string::npos) << lines[i];
    EXPECT_TRUE(lines[i].ends_with("font \"font1.ldf\" (found)")) << lines[i];
  }
  EXPECT_NE(lines[5].find("5 lines: 5 commands, 0 of no kind, 0 with a missing font file"),
            std::string::npos)
      << lines[5];
  EXPECT_TRUE(lines[6].starts_with("board memory: ")) << lines[6];
}

// Lines of no kind are listed too; text is shown in UTF-8; missing fonts are told, and only
// --strict turns them into a failure.
TEST(CliCheck, NoKindMissingFontsAndEstonianText) {
  TempFolder dir;
  std::ofstream(dir.path / "s.txt", std::ios::binary)
      << "# my script\r\n"
      << "\r\n"
      << "Staatiline tekst:    4    0    3       0 | \xC4ra! |  | missing.ldf\r\n"
      << "Staatiline tekst: 9999    0    3       0 | x |  | f.ldf\r\n";
  const CliRun run = runCli(dir.path, "check s.txt");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = linesOf(run.out);
  ASSERT_EQ(lines.size(), 6u) << run.out;  // the lines, the tally, the board's memory
  EXPECT_TRUE(lines[0].starts_with("   1  no kind")) << lines[0];
  EXPECT_NE(lines[0].find("\"# my script\""), std::string::npos) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("   2  no kind")) << lines[1];
  EXPECT_NE(lines[2].find("text \"\xC3\x84ra!\""), std::string::npos) << lines[2];  // "Ära!"
  EXPECT_NE(lines[2].find("(not found)"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("read clipped"), std::string::npos) << lines[3];

  const CliRun strict = runCli(dir.path, "check --strict s.txt");
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_EQ(linesOf(strict.err).size(), 1u) << strict.err;
  EXPECT_NE(strict.err.find("s.txt"), std::string::npos) << strict.err;
}

// A static text wider than the board is measured in its font (here every glyph one column): the
// columns past the board are told, and --strict fails on it. A running text runs through the
// board, and a text whose font cannot be read is not measured.
TEST(CliCheck, StaticTextWiderThanTheBoardIsTold) {
  TempFolder dir;
  writeBytes(dir.path / "one.ldf", std::string(kFontBytes, 'x'));
  using nelvik::script::CommandKind;
  const struct {
    CommandKind kind;
    std::size_t letters;
    const char* font;
    const char* note;  // nullptr: no note
  } cases[] = {
      {CommandKind::StaticText, 96, "one.ldf", nullptr},
      {CommandKind::StaticText, 97, "one.ldf",
       "[text wider than the board by 1 column; 96 are shown]"},
      {CommandKind::StaticText, 130, "one.ldf",
       "[text wider than the board by 34 columns; 96 are shown]"},
      {CommandKind::RunningText, 130, "one.ldf", nullptr},
      {CommandKind::StaticText, 130, "missing.ldf", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letters);
    nelvik::script::DisplayCommand command;
    command.kind = c.kind;
    command.text = std::string(c.letters, 'a');
    command.seconds = 3;
    command.fontFile = c.font;
    writeBytes(dir.path / "s.txt", nelvik::script::formatCommandLine(command) + "\r\n");
    const CliRun run = runCli(dir.path, "check s.txt");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_GE(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0].find(c.note ? c.note : "wider") != std::string::npos, c.note != nullptr)
        << lines[0];
    EXPECT_NE(lines[1].find(c.note ? "1 with notes" : "0 with notes"), std::string::npos)
        << lines[1];
    if (c.note) {
      EXPECT_EQ(runCli(dir.path, "check --strict s.txt").exitCode, 1);
    }
  }
}

// Picture lines: the kind, whether the picture is found and what it becomes, or why not; a
// missing or broken picture fails --strict, and picture show draws the LEDs.
TEST(CliCheck, PicturesFoundSizedOrRefused) {
  TempFolder dir;
  const std::vector<std::uint8_t> wide =
      nelvik::testing::pngOf(nelvik::testing::barsDrawing(400, 24, {0, 1}));
  writeBytes(dir.path / "wide.png", std::string(wide.begin(), wide.end()));
  const std::vector<std::uint8_t> logo =
      nelvik::testing::gifOf({{nelvik::testing::barsDrawing(3, 12, {0}), 10},
                              {nelvik::testing::barsDrawing(3, 12, {2}), 70}});
  writeBytes(dir.path / "logo.gif", std::string(logo.begin(), logo.end()));
  writeBytes(dir.path / "cut.gif", std::string(logo.begin(), logo.begin() + 30));
  struct Case {
    const char* name;
    const char* says;
  } cases[] = {
      {"logo.gif",
       "(found: 3 x 12 pixels, 3 columns, shown in place, animated: 2 frames, 16 board frames a "
       "pass)"},
      {"wide.png", "(found: 400 x 24 pixels, 200 columns, runs through the board)"},
      {"gone.png", "(not found: gone.png: no such picture)"},
      {"../wide.png", "(not found: ../wide.png: not a picture of the current folder"},
      {"cut.gif", "(does not decode: cut.gif: truncated or broken GIF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string length = std::to_string(std::string(c.name).size());
    writeBytes(dir.path / "s.txt", "Pilt: " + std::string(4 - length.size(), ' ') + length +
                                       "    0    4 N     2 | " + c.name + " |  | \r\n");
    const CliRun run = runCli(dir.path, "check s.txt");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_TRUE(lines[0].starts_with("   1  picture          picture \"")) << lines[0];
    EXPECT_NE(lines[0].find("seconds 4  effect 2  invert yes"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
    const bool found = std::string(c.says).starts_with("(found");
    EXPECT_EQ(runCli(dir.path, "check --strict s.txt").exitCode, found ? 0 : 1);
  }
  const CliRun show = runCli(dir.path, "picture show logo.gif");
  EXPECT_EQ(show.exitCode, 0) << show.err;
  EXPECT_NE(show.out.find("frame 2 of 2, 14 board frames\n\u00b7\u00b7\u2588\n"), std::string::npos)
      << show.out;
  const CliRun broken = runCli(dir.path, "picture show cut.gif");
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_NE(broken.err.find("cut.gif: truncated or broken GIF"), std::string::npos) << broken.err;
}

// An empty or cut font file loads only what it holds, so its lines draw with glyphs of the font
// before: check calls it short and says by how much, and --strict fails on it.
TEST(CliCheck, ShortFontFilesAreToldWithWhatIsMissing) {
  TempFolder dir;
  struct Case {
    const char* font;
    std::size_t bytes;
    const char* says;
  } cases[] = {{"empty.ldf", 0, "(short: 0 of 139 876 bytes, 139 876 missing)"},
               {"cut.ldf", 100000, "(short: 100 000 of 139 876 bytes, 39 876 missing)"},
               {"last.ldf", kFontBytes - 1, "(short: 139 875 of 139 876 bytes, 1 missing)"},
               {"whole.ldf", kFontBytes, "(found)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.font);
    writeBytes(dir.path / c.font, std::string(c.bytes, 'x'));
    writeBytes(dir.path / "s.txt",
               std::string("Viide:    1    0    4   P |   |  | ") + c.font + "\r\n");
    const CliRun run = runCli(dir.path, "check s.txt");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_GE(lines.size(), 2u) << run.out;
    EXPECT_TRUE(lines[0].ends_with(c.says)) << lines[0];
    const bool whole = c.bytes == kFontBytes;
    EXPECT_NE(lines[1].find(whole ? "0 with a short font file" : "1 with a short font file"),
              std::string::npos)
        << lines[1];
    EXPECT_EQ(runCli(dir.path, "check --strict s.txt").exitCode, whole ? 0 : 1);
  }
}

// A font that cannot be read is told with its reason, and --strict fails on each: a name that
// is no bare file name of the folder (a script from someone else must not read or reveal files
// elsewhere, here a full-size font one folder up), something that is no file, and a font file
// too long (the board program reads its first 139 876 bytes, but it is no font as written).
TEST(CliCheck, FontsThatAreNotReadSayWhy) {
  TempFolder dir;
  const fs::path work = dir.path / "work";
  fs::create_directory(work);
  writeBytes(dir.path / "outside.ldf", std::string(kFontBytes, 'x'));
  fs::create_directory(work / "folder.ldf");
  ASSERT_EQ(::mkfifo((work / "fifo.ldf").c_str(), 0600), 0);
  writeBytes(work / "long.ldf", std::string(kFontBytes + 1, 'x'));
  writeBytes(work / "longer.ldf", std::string(200000, 'x'));
  struct Case {
    std::string font;
    std::string says;
  } cases[] = {
      {"../outside.ldf",
       "(not read: the name holds a path separator; a font is a file of the current folder)"},
      {(dir.path / "outside.ldf").string(),
       "(not read: the name holds a path separator; a font is a file of the current folder)"},
      {"nul.ldf",
       "(not read: the name is a Windows device name; a font is a file of the current folder)"},
      {"folder.ldf", "(not read: it is a folder)"},
      {"fifo.ldf", "(not read: it is a FIFO (named pipe))"},
      {"long.ldf", "(too long: 139 877 of 139 876 bytes, the last 1 are not read)"},
      {"longer.ldf", "(too long: 200 000 of 139 876 bytes, the last 60 124 are not read)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.font);
    writeBytes(work / "s.txt", "Viide:    1    0    4   P |   |  | " + c.font + "\r\n");
    const CliRun run = runCli(work, "check s.txt");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_GE(lines.size(), 2u) << run.out;
    EXPECT_TRUE(lines[0].ends_with(c.says)) << lines[0];
    EXPECT_EQ(runCli(work, "check --strict s.txt").exitCode, 1);
  }
}

// A font's name is code page 1257 text: "šrift.ldf" on the disk is the byte F0 in a command
// line and loads; a font file whose name code page 1257 cannot write is left out of the font
// list with a note, rather than listed garbled.
TEST(CliCheck, FontNamesAreCodePage1257Text) {
  TempFolder dir;
  writeBytes(dir.path / "\xC5\xA1rift.ldf", std::string(kFontBytes, 'x'));  // šrift.ldf
  writeBytes(dir.path / "\xE6\x97\xA5\xE6\x9C\xAC.ldf", std::string(kFontBytes, 'x'));  // 日本.ldf
  writeBytes(dir.path / "s.txt", "Viide:    1    0    4   P |   |  | \xF0rift.ldf\r\n");
  const CliRun run = runCli(dir.path, "check --strict s.txt");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = linesOf(run.out);
  ASSERT_GE(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("font \"\xC5\xA1rift.ldf\" (found)")) << lines[0];
  EXPECT_EQ(run.err,
            "nelvik-cli: note: the font file \"\xE6\x97\xA5\xE6\x9C\xAC.ldf\" is left out of the "
            "font list: its name holds a character that code page 1257 cannot write\n");
}

// A command's output that cannot be written (a full disk, /dev/full) is a failure with a
// message, whatever the command; before, each of these ended with 0 and the output lost.
TEST(CliOutput, UnwrittenOutputFailsEveryCommand) {
  TempFolder dir;
  fs::copy_file(fs::path(NELVIK_TEST_DATA) / "five_kinds.txt", dir.path / "five_kinds.txt");
  fs::copy_file(fs::path(NELVIK_FONT_DIR) / "nelvik7.ldf", dir.path / "font1.ldf");
  fs::copy_file(fs::path(NELVIK_TEST_DATA) / "tiny.bdf", dir.path / "tiny.bdf");
  fs::copy_file(fs::path(NELVIK_SOURCE_DIR) / "fonts" / "nelvik7.font", dir.path / "n7.font");
  for (const char* args :
       {"check five_kinds.txt", "frames five_kinds.txt", "frames five_kinds.txt --dump",
        "font show font1.ldf", "font show font1.ldf --text Tere",
        "font import-bdf tiny.bdf -o tiny.ldf", "font build n7.font -o n7.ldf",
        "encode five_kinds.txt -o s.bin", "export five_kinds.txt s.png --frame 1"}) {
    SCOPED_TRACE(args);
    ASSERT_EQ(runCli(dir.path, args).exitCode, 0);  // the command works into a file
    const CliRun full = runCli(dir.path, args, "/dev/full");
    EXPECT_NE(full.exitCode, 0);
    EXPECT_TRUE(full.err.starts_with("nelvik-cli: the output could not be written")) << full.err;
    EXPECT_EQ(linesOf(full.err).size(), 1u) << full.err;
  }
}

// An output named /dev/stdout that is a pipe is written into the pipe, as users expect of it:
// the same stream as into a file. (A pipe cannot be replaced; a device such as /dev/null, as
// root, must never be.)
TEST(CliOutput, EncodeIntoAPipeThroughDevStdout) {
  TempFolder dir;
  fs::copy_file(fs::path(NELVIK_TEST_DATA) / "five_kinds.txt", dir.path / "five_kinds.txt");
  fs::copy_file(fs::path(NELVIK_FONT_DIR) / "nelvik7.ldf", dir.path / "font1.ldf");
  ASSERT_EQ(runCli(dir.path, "encode five_kinds.txt -o file.bin").exitCode, 0);
  const std::string command = "cd " + shellQuoted(dir.path.string()) + " && " +
                              shellQuoted(NELVIK_CLI_PATH) +
                              " encode five_kinds.txt -o /dev/stdout 2>/dev/null | cat >piped.bin";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string file = slurp(dir.path / "file.bin"), piped = slurp(dir.path / "piped.bin");
  EXPECT_GT(file.size(), 0u);
  // The stream, then the line that reports it (which goes to standard output too).
  EXPECT_TRUE(piped.starts_with(file))
      << piped.size() << " bytes through the pipe, " << file.size() << " into the file";
  EXPECT_TRUE(piped.substr(file.size())
                  .starts_with("/dev/stdout: " + std::to_string(file.size()) + " bytes"))
      << piped.substr(file.size());
}

// Only regular files are read: a FIFO as the script would wait for a writer for ever, and
// /dev/zero would never end. Both are refused at once with what they are.
TEST(CliCheck, ScriptThatIsNoRegularFileIsRefused) {
  TempFolder dir;
  nelvik::testing::WatchedFifo fifo((dir.path / "fifo.txt").string());
  for (const std::string& name : {std::string("fifo.txt"), std::string("/dev/zero")}) {
    for (const char* command : {"check ", "frames "}) {
      const CliRun run = runCli(dir.path, command + name);
      EXPECT_EQ(run.exitCode, 1) << name;
      EXPECT_NE(run.err.find(name + ": is a "), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("not a command file (only regular files are read)"), std::string::npos)
          << run.err;
    }
  }
  EXPECT_FALSE(fifo.openedForReading());
}

// Out-of-range numbers name the real range: the frames this script plays, or the whole
// numbers an option takes (not a range of 300 digits).
TEST(CliOptions, OutOfRangeSaysTheRealRange) {
  TempFolder dir;
  fs::copy_file(fs::path(NELVIK_TEST_DATA) / "five_kinds.txt", dir.path / "five_kinds.txt");
  fs::copy_file(fs::path(NELVIK_FONT_DIR) / "nelvik7.ldf", dir.path / "font1.ldf");
  const std::string frames = linesOf(runCli(dir.path, "frames five_kinds.txt").out).at(0);
  const int count = std::stoi(frames.substr(frames.find(' ') + 1));
  const std::string range = "the sequence plays frames 0.." + std::to_string(count - 1);
  struct Case {
    std::string args, says;
  } cases[] = {
      {"export five_kinds.txt f.png --frame -1", "frame -1 is out of range: " + range},
      {"export five_kinds.txt f.png --frame 99999", "frame 99999 is out of range: " + range},
      {"board --link COM1 --count -1", "--count: Value -1 not in range 1 to 2147483647"},
      {"board --link COM1 --count 0", "--count: Value 0 not in range 1 to 2147483647"},
  };
  for (const auto& c : cases) {
    const CliRun run = runCli(dir.path, c.args);
    EXPECT_NE(run.exitCode, 0) << c.args;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args << " -> " << run.err;
    EXPECT_LT(linesOf(run.err).at(0).size(), 120u) << run.err;
  }
  EXPECT_FALSE(fs::exists(dir.path / "f.png"));
  EXPECT_FALSE(fs::exists(dir.path / "COM1"));
}

TEST(CliCheck, MissingFileIsAOneLineError) {
  TempFolder dir;
  const CliRun run = runCli(dir.path, "check nowhere.txt");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(run.out, "");
  const std::vector<std::string> lines = linesOf(run.err);
  ASSERT_EQ(lines.size(), 1u) << run.err;
  EXPECT_NE(lines[0].find("nowhere.txt"), std::string::npos) << lines[0];
}

// The listing and the memory report come from one read of the script: read twice, a script
// saved in between would be listed as one thing and measured as another. The report is that of
// frames, which compiles the same file.
TEST(CliCheck, ListsAndMeasuresOneReadOfTheScript) {
  TempFolder dir;
  fs::copy_file(fs::path(NELVIK_TEST_DATA) / "five_kinds.txt", dir.path / "five_kinds.txt");
  fs::copy_file(fs::path(NELVIK_FONT_DIR) / "nelvik7.ldf", dir.path / "font1.ldf");
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // Closes are watched too: two opens in a row would be merged into one event.
  ASSERT_GE(
      inotify_add_watch(watch, (dir.path / "five_kinds.txt").c_str(), IN_OPEN | IN_CLOSE_NOWRITE),
      0);
  const auto opens = [watch] {
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        count += (event->mask & IN_OPEN) != 0;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count;
  };

  const CliRun check = runCli(dir.path, "check five_kinds.txt");
  EXPECT_EQ(opens(), 1) << "times check opened the script";
  const CliRun frames = runCli(dir.path, "frames five_kinds.txt");
  close(watch);
  ASSERT_EQ(check.exitCode, 0) << check.err;
  ASSERT_EQ(frames.exitCode, 0) << frames.err;
  const std::vector<std::string> listed = linesOf(check.out);
  ASSERT_EQ(listed.size(), 7u) << check.out;
  EXPECT_TRUE(listed[6].starts_with("board memory: all ")) << listed[6];
  EXPECT_EQ(listed[6] + "\n", frames.err);
}

// Both programs answer --version with the version the "Info" dialog shows, on standard output,
// before anything else: the desktop program opens no window for it (no display here).
TEST(Version, BothProgramsSayTheVersionOfTheInfoDialog) {
  using namespace nelvik::resources;
  std::string shown;
  for (const Control& c : dialogTemplate(TemplateId::About).controls) {
    if (c.text.rfind(kVersionLabel, 0) == 0) shown = c.text.substr(std::strlen(kVersionLabel));
  }
  // Three numbers: the Windows version information and the installer compare them.
  ASSERT_TRUE(std::regex_match(shown, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+"))) << shown;
  struct Case {
    std::string path, name;
  };
  std::vector<Case> cases = {{NELVIK_CLI_PATH, "nelvik-cli"}};
#ifdef NELVIK_GUI_PATH
  cases.push_back({NELVIK_GUI_PATH, "nelvik"});
#endif
  TempFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string command = "cd " + shellQuoted(dir.path.string()) + " && env -u DISPLAY " +
                                shellQuoted(c.path) + " --version >out 2>err";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(slurp(dir.path / "out"), c.name + " " + shown + "\n");
    EXPECT_EQ(slurp(dir.path / "err"), "");
  }
}

// nelvik-cli never writes over the program's own files beside the scripts: a stream or a font
// named like the settings, the list of boards (letter case aside) or the service's token is
// refused and the file kept; a font command still writes a font.
TEST(CliWrites, NeverOverTheProgramsOwnFiles) {
  TempFolder dir;
  fs::copy_file(NELVIK_TEST_DATA "/five_kinds.txt", dir.path / "s.txt");
  fs::copy_file(NELVIK_TEST_DATA "/tiny.bdf", dir.path / "tiny.bdf");
  struct Case {
    const char* args;
    const char* file;
  } cases[] = {
      {"encode s.txt -o nelvik.cfg", "nelvik.cfg"},
      {"encode s.txt -o NELVIK-TARGETS.LIST", "NELVIK-TARGETS.LIST"},
      {"font import tiny.bdf -o nelvik-service.token", "nelvik-service.token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    writeBytes(dir.path / c.file, "keep");
    const CliRun run = runCli(dir.path, c.args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("not written over"), std::string::npos) << run.err;
    EXPECT_EQ(slurp(dir.path / c.file), "keep");
  }
  const CliRun font = runCli(dir.path, "font import tiny.bdf -o tiny.ldf");
  EXPECT_EQ(font.exitCode, 0) << font.err;
  EXPECT_TRUE(fs::exists(dir.path / "tiny.ldf"));
}

}  // namespace
