// nelvik-cli check: every line with its kind and values, fonts looked up in the current folder,
// and a one-line error for a file that cannot be read.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/temp_dir.h"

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

// Runs nelvik-cli with `args` in `folder`, capturing both streams.
CliRun runCli(const fs::path& folder, const std::string& args) {
  const fs::path out = folder / ".out", err = folder / ".err";
  const std::string command = "cd " + shellQuoted(folder.string()) + " && " +
                              shellQuoted(NELVIK_CLI_PATH) + " " + args + " >" +
                              shellQuoted(out.string()) + " 2>" + shellQuoted(err.string());
  const int status = std::system(command.c_str());
  CliRun run;
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.out = slurp(out);
  run.err = slurp(err);
  fs::remove(out);
  fs::remove(err);
  return run;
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
  std::ofstream(dir.path / "font1.ldf") << "any bytes";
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

TEST(CliCheck, MissingFileIsAOneLineError) {
  TempFolder dir;
  const CliRun run = runCli(dir.path, "check nowhere.txt");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(run.out, "");
  const std::vector<std::string> lines = linesOf(run.err);
  ASSERT_EQ(lines.size(), 1u) << run.err;
  EXPECT_NE(lines[0].find("nowhere.txt"), std::string::npos) << lines[0];
}

}  // namespace
