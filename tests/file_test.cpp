// Replacing a file: the target is either as it was or whole with the new bytes; links stay
// links, permissions stay, and no other file of the folder is ever touched.
#include "platform/file.h"
#include "tests/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace nelvik::platform {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void spit(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

unsigned modeOf(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
}

// Sets the umask for one test and gives the old one back.
struct Umask {
  mode_t saved;
  explicit Umask(mode_t mask) : saved(::umask(mask)) {}
  ~Umask() { ::umask(saved); }
};

const std::string kNew = std::string("uus sisu\r\n\0\xF5\xFF", 14);

// Every way a replacement succeeds: `setup` prepares the folder, the bytes are written to
// `path`; then `written` holds them, `links` are still links, and the folder holds exactly
// `after` (no temporary file left, nothing else touched).
TEST(ReplaceFile, WritesTheTargetAndTouchesNothingElse) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> setup;
    std::string path;
    std::string written;             // the file that must hold the new bytes
    std::vector<std::string> links;  // must still be symbolic links
    unsigned mode;                   // of `written` afterwards (umask 027)
    std::vector<std::string> after;
  } cases[] = {
      {"new file", [](const fs::path&) {}, "a.cfg", "a.cfg", {}, 0640, {"a.cfg"}},
      {"existing file",
       [](const fs::path& d) { spit(d / "a.cfg", std::string(5000, 'x')); },
       "a.cfg",
       "a.cfg",
       {},
       0640,
       {"a.cfg"}},
      {"permissions kept",
       [](const fs::path& d) {
         spit(d / "a.cfg", "old");
         fs::permissions(d / "a.cfg", fs::perms(0604));
       },
       "a.cfg",
       "a.cfg",
       {},
       0604,
       {"a.cfg"}},
      {"read-only file replaced, still read-only",
       [](const fs::path& d) {
         spit(d / "a.cfg", "old");
         fs::permissions(d / "a.cfg", fs::perms(0444));
       },
       "a.cfg",
       "a.cfg",
       {},
       0444,
       {"a.cfg"}},
      {"relative link",
       [](const fs::path& d) {
         fs::create_directory(d / "real");
         spit(d / "real" / "a.cfg", "old");
         fs::permissions(d / "real" / "a.cfg", fs::perms(0600));
         fs::create_symlink("real/a.cfg", d / "a.cfg");
       },
       "a.cfg",
       "real/a.cfg",
       {"a.cfg"},
       0600,
       {"a.cfg", "real"}},
      {"chain of links, the last one absolute",
       [](const fs::path& d) {
         spit(d / "target", "old");
         fs::create_symlink(d / "target", d / "second");
         fs::create_symlink("second", d / "first");
       },
       "first",
       "target",
       {"first", "second"},
       0640,
       {"first", "second", "target"}},
      {"link to a file that does not exist yet",
       [](const fs::path& d) { fs::create_symlink("later.cfg", d / "a.cfg"); },
       "a.cfg",
       "later.cfg",
       {"a.cfg"},
       0640,
       {"a.cfg", "later.cfg"}},
      {"files named like temporary files",
       [](const fs::path& d) {
         for (const char* name : {"a.cfg.tmp", "a.cfg.part", "a.cfg.nelvik-save", ".a.cfg.nelvik-",
                                  ".a.cfg.nelvik-0000000000", ".a.cfg.nelvik-zzzzzzzzzz"})
           spit(d / name, name);
       },
       "a.cfg",
       "a.cfg",
       {},
       0640,
       {".a.cfg.nelvik-", ".a.cfg.nelvik-0000000000", ".a.cfg.nelvik-zzzzzzzzzz", "a.cfg",
        "a.cfg.nelvik-save", "a.cfg.part", "a.cfg.tmp"}},
  };
  const Umask umask(027);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir("nelvik-file");
    c.setup(dir.path);
    const Result result = replaceFile(dir.file(c.path), kNew);
    EXPECT_TRUE(result.ok()) << result.detail;
    EXPECT_EQ(slurp(dir.path / c.written), kNew);
    EXPECT_EQ(modeOf(dir.path / c.written), c.mode);
    for (const std::string& link : c.links) EXPECT_TRUE(fs::is_symlink(dir.path / link)) << link;
    EXPECT_EQ(names(dir.path), c.after);
    // The files that merely look like temporary files still hold what they held.
    for (const std::string& name : c.after) {
      const fs::path other = dir.path / name;
      if (name != c.written && fs::is_regular_file(other) && !fs::is_symlink(other)) {
        EXPECT_EQ(slurp(other), name) << name;
      }
    }
  }
}

// Runs `replace` where the folder's permissions hold: as root, in a child process that has
// given up root (root writes into any folder); else right here.
ResultKind asOrdinaryUser(const std::function<ResultKind()>& replace) {
  if (::geteuid() != 0) return replace();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    ::_exit(static_cast<int>(replace()));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? static_cast<ResultKind>(WEXITSTATUS(status)) : ResultKind::Ok;
}

// Every way a replacement fails: the old file stays exactly as it was, no temporary file is
// left behind, and the result says which file and why.
TEST(ReplaceFile, AFailureKeepsTheOldFileWhole) {
  const std::string old(3000, 'o');
  struct Case {
    const char* what;
    std::function<ResultKind(const std::string& path)> replace;
    std::function<void(const fs::path& folder)> prepare;
  } cases[] = {
      {"the write fails half way (file size limit)",
       [](const std::string& path) {
         rlimit saved{};
         getrlimit(RLIMIT_FSIZE, &saved);
         rlimit small = saved;
         small.rlim_cur = 4096;
         void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);  // fail the write, not the test
         setrlimit(RLIMIT_FSIZE, &small);
         const Result r = replaceFile(path, std::string(100000, 'n'));
         setrlimit(RLIMIT_FSIZE, &saved);
         std::signal(SIGXFSZ, previous);
         EXPECT_EQ(r.detail, path + ": cannot write: " + std::strerror(EFBIG));
         return r.kind;
       },
       [](const fs::path&) {}},
      {"read-only folder",
       [](const std::string& path) {
         return asOrdinaryUser([&] { return replaceFile(path, kNew).kind; });
       },
       [](const fs::path& d) {
         fs::permissions(d / "a.cfg", fs::perms(0666));
         fs::permissions(d, fs::perms(0555));
       }},
      {"pieces written but never committed",
       [](const std::string& path) {
         FileReplacement file(path);
         EXPECT_TRUE(file.write(kNew.data(), kNew.size()));
         return ResultKind::WriteFailed;  // dropped here
       },
       [](const fs::path&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir("nelvik-file");
    spit(dir.path / "a.cfg", old);
    c.prepare(dir.path);
    EXPECT_EQ(c.replace(dir.file("a.cfg")), ResultKind::WriteFailed);
    fs::permissions(dir.path, fs::perms(0700));
    EXPECT_EQ(slurp(dir.path / "a.cfg"), old);
    EXPECT_EQ(names(dir.path), std::vector<std::string>{"a.cfg"});
  }
}

TEST(ReplaceFile, RefusesWhatIsNoFile) {
  testing::TempDir dir("nelvik-file");
  fs::create_directory(dir.path / "folder");
  spit(dir.path / "folder" / "inside", "x");
  fs::create_symlink("loop", dir.path / "loop");
  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {
      {dir.file("folder"), "is a folder"},
      {dir.file("loop"), std::strerror(ELOOP)},
      {dir.file("missing/a.cfg"),
       "no file can be made beside it (" + std::string(std::strerror(ENOENT)) + ")"},
      {"", "no file name given"},
  };
  for (const Case& c : cases) {
    const Result r = replaceFile(c.path, kNew);
    EXPECT_EQ(r.kind, ResultKind::WriteFailed) << c.path;
    EXPECT_EQ(r.detail, c.path + ": cannot write: " + c.reason);
  }
  EXPECT_EQ(names(dir.path), (std::vector<std::string>{"folder", "loop"}));
  EXPECT_EQ(names(dir.path / "folder"), std::vector<std::string>{"inside"});
}

// What the name leads to is never replaced unless it is a regular file: a character device
// (/dev/null, /dev/full) and a FIFO are written directly, and stay what they are; a socket and
// a block device are refused. Devices are made with mknod in the test's folder, which needs
// root; without it those rows are skipped, and the test says so.
TEST(ReplaceFile, DevicesAndFifosAreWrittenNeverReplaced) {
  struct Case {
    const char* what;
    std::function<bool(const fs::path& dir)> make;  // false: cannot be made here
    std::string name;                               // written through this name
    std::string node;                               // the thing that must stay what it is
    fs::file_type type;
    std::string failure;  // the end of the detail when the write must fail; empty: it succeeds
  } cases[] = {
      {"character device that takes every byte",
       [](const fs::path& d) {
         return ::mknod((d / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
       },
       "null", "null", fs::file_type::character, ""},
      {"the same through a link",
       [](const fs::path& d) {
         fs::create_symlink("null", d / "out.bin");
         return ::mknod((d / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
       },
       "out.bin", "null", fs::file_type::character, ""},
      {"character device that is full",
       [](const fs::path& d) {
         return ::mknod((d / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
       },
       "full", "full", fs::file_type::character, std::strerror(ENOSPC)},
      {"block device",
       // A loop device number that no loop device uses: nothing could be written even if the
       // routine tried.
       [](const fs::path& d) {
         return ::mknod((d / "disk").c_str(), S_IFBLK | 0600, makedev(7, 250)) == 0;
       },
       "disk", "disk", fs::file_type::block,
       "is a block device (a disk), not a file; it is never written"},
      {"FIFO with a reader",
       [](const fs::path& d) { return ::mkfifo((d / "pipe").c_str(), 0600) == 0; }, "pipe", "pipe",
       fs::file_type::fifo, ""},
      {"socket",
       [](const fs::path& d) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (d / "sock").c_str());
         const bool made = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         ::close(fd);
         return made;
       },
       "sock", "sock", fs::file_type::socket, "is a socket, not a file"},
  };
  std::vector<std::string> skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir("nelvik-file");
    if (!c.make(dir.path)) {
      skipped.push_back(std::string(c.what) + " (" + std::strerror(errno) + ")");
      continue;
    }
    const std::vector<std::string> before = names(dir.path);
    // A FIFO's reader, as a shell pipeline would have one; it is open before the write starts,
    // and the pipe holds far more than is written.
    const int reader = c.type == fs::file_type::fifo
                           ? ::open((dir.path / c.node).c_str(), O_RDONLY | O_NONBLOCK)
                           : -1;
    const std::string path = dir.file(c.name);
    const Result r = replaceFile(path, kNew);
    std::string received(100, '\0');
    if (reader >= 0) {
      received.resize(static_cast<std::size_t>(
          std::max<ssize_t>(0, ::read(reader, received.data(), received.size()))));
      ::close(reader);
    }
    if (c.failure.empty()) {
      EXPECT_TRUE(r.ok()) << r.detail;
    } else {
      EXPECT_EQ(r.kind, ResultKind::WriteFailed);
      EXPECT_EQ(r.detail, path + ": cannot write: " + c.failure);
    }
    if (c.type == fs::file_type::fifo) {
      EXPECT_EQ(received, kNew);
    }
    EXPECT_EQ(fs::symlink_status(dir.path / c.node).type(), c.type);
    EXPECT_EQ(names(dir.path), before);  // no temporary file, nothing made
  }
  if (!skipped.empty()) {
    std::string list;
    for (const std::string& s : skipped) list += "; " + s;
    GTEST_SKIP() << "these cases need root to make their device: " << list.substr(2);
  }
}

// A symbolic link in a folder that everyone may write to and that has the sticky bit (like
// /tmp) is followed only when it belongs to this user or to the folder's owner: else another
// user could make root's save write over a file that only root may write. Outside such a
// folder links are followed as always. Links of other users need root to be made.
TEST(ReplaceFile, ForeignLinksInASharedFolderAreNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "making links owned by another user needs root";
  constexpr uid_t kOther = 65534, kRoot = 0;
  struct Case {
    const char* what;
    mode_t folderMode;
    uid_t folderOwner, linkOwner;
    bool followed;
  } cases[] = {
      {"another user's link in a shared sticky folder", 01777, kRoot, kOther, false},
      {"the folder owner's link", 01777, kOther, kOther, true},
      {"this user's own link", 01777, kOther, kRoot, true},
      {"another user's link in a shared folder without the sticky bit", 0777, kRoot, kOther, true},
      {"another user's link in a sticky folder only its owner writes", 01755, kRoot, kOther, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir("nelvik-file");
    fs::create_directory(dir.path / "protected");
    spit(dir.path / "protected" / "passwd", "root only");
    fs::create_directory(dir.path / "shared");
    ASSERT_EQ(::chmod((dir.path / "shared").c_str(), c.folderMode), 0);
    ASSERT_EQ(::chown((dir.path / "shared").c_str(), c.folderOwner, c.folderOwner), 0);
    fs::create_symlink(dir.path / "protected" / "passwd", dir.path / "shared" / "out.bin");
    ASSERT_EQ(::lchown((dir.path / "shared" / "out.bin").c_str(), c.linkOwner, c.linkOwner), 0);
    const std::string path = dir.file("shared/out.bin");
    const Result r = replaceFile(path, kNew);
    EXPECT_EQ(r.ok(), c.followed) << r.detail;
    EXPECT_EQ(slurp(dir.path / "protected" / "passwd"), c.followed ? kNew : "root only");
    EXPECT_TRUE(fs::is_symlink(dir.path / "shared" / "out.bin"));
    EXPECT_EQ(names(dir.path / "shared"), std::vector<std::string>{"out.bin"});
    if (!c.followed) {
      EXPECT_EQ(r.detail, path + ": cannot write: the symbolic link " + path +
                              " belongs to another user in a folder that everyone may write to; "
                              "it is not followed");
    }
  }
}

// A picture is written in pieces; commit puts them in place together.
TEST(ReplaceFile, PiecesAreCommittedTogether) {
  testing::TempDir dir("nelvik-file");
  spit(dir.path / "p.gif", "old");
  FileReplacement file(dir.file("p.gif"));
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(file.write("0123456789", 10));
  EXPECT_EQ(slurp(dir.path / "p.gif"), "old");
  const Result r = file.commit();
  EXPECT_TRUE(r.ok()) << r.detail;
  EXPECT_EQ(slurp(dir.path / "p.gif").size(), 10000u);
  EXPECT_EQ(names(dir.path), std::vector<std::string>{"p.gif"});
}

}  // namespace
}  // namespace nelvik::platform
