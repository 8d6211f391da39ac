// Command packets byte for byte, and the port rules of the serial link.
#include "device/command_packet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <vector>

#include "device/link.h"

namespace nelvik::device {
namespace {

std::vector<int> bytesOf(const CommandPacket& packet, std::size_t from, std::size_t to) {
  return std::vector<int>(packet.begin() + from, packet.begin() + to);
}

TEST(CommandPacket, PreambleIsPrintableWithBlanksAtBothEndsAndTheSameForEveryCommand) {
  render::Random rng;
  const CommandPacket packets[] = {clockPacket(platform::LocalTime{}), calibrationPacket(-7),
                                   boardSettingsPacket(31), streamHeaderPacket(512, rng),
                                   erasePacket(rng)};
  const CommandPacket first = packets[0];
  EXPECT_EQ(first[0], ' ');
  EXPECT_EQ(first[16], ' ');
  EXPECT_EQ(first[17], ' ');
  for (std::size_t i = 0; i < 18; ++i) {
    EXPECT_GE(first[i], 0x20) << i;
    EXPECT_LE(first[i], 0x7E) << i;
  }
  for (const CommandPacket& packet : packets)
    EXPECT_EQ(bytesOf(packet, 0, 18), bytesOf(first, 0, 18));
  EXPECT_EQ(bytesOf(packetTemplate(), 18, 30), std::vector<int>(12, ' '));
}

TEST(CommandPacket, FixedPayloads) {
  using V = std::vector<int>;
  struct Case {
    const char* name;
    CommandPacket packet;
    V want;  // bytes 18..29
  } cases[] = {
      {"board settings 5", boardSettingsPacket(5),
       V{0x03, 0x03, 0x05, 0x00, 0x00, 0x00, ' ', ' ', ' ', ' ', ' ', ' '}},
      {"board settings 31", boardSettingsPacket(31),
       V{0x03, 0x03, 0x1F, 0x00, 0x00, 0x00, ' ', ' ', ' ', ' ', ' ', ' '}},
      {"calibration 511", calibrationPacket(511),
       V{0x02, 0x02, 0xFF, 0x01, 0x00, 0x00, ' ', ' ', ' ', ' ', ' ', ' '}},
      {"calibration -511", calibrationPacket(-511),
       V{0x02, 0x02, 0x01, 0xFE, 0xFF, 0xFF, ' ', ' ', ' ', ' ', ' ', ' '}},
      {"clock Saturday 5.12.2026 21:36:47",
       clockPacket(platform::LocalTime{2026, 12, 5, 6, 21, 36, 47}),
       V{0x01, 0x01, 0x00, 0x47, 0x36, 0x21, 0x06, 0x05, 0x12, 0x26, ' ', ' '}},
      {"clock Sunday 1.1.2000 00:00:00", clockPacket(platform::LocalTime{2000, 1, 1, 0, 0, 0, 0}),
       V{0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, ' ', ' '}},
      {"clock year 2105", clockPacket(platform::LocalTime{2105, 9, 30, 3, 9, 59, 10}),
       V{0x01, 0x01, 0x00, 0x10, 0x59, 0x09, 0x03, 0x30, 0x09, 0xA5, ' ', ' '}},
  };
  for (const Case& c : cases) EXPECT_EQ(bytesOf(c.packet, 18, 30), c.want) << c.name;
}

TEST(CommandPacket, BcdKeepsTwoDigitsAndWrapsLargerValues) {
  struct Case {
    int value;
    int want;
  } cases[] = {{0, 0x00}, {9, 0x09}, {10, 0x10}, {59, 0x59}, {99, 0x99}, {105, 0xA5}, {255, 0x95}};
  for (auto [value, want] : cases) EXPECT_EQ(bcd(value), want) << value;
}

// Fillers are draws mod 255 in byte order; the header's size is little-endian.
TEST(CommandPacket, FillerBytesAreDrawsModulo255InByteOrder) {
  render::Random rng;
  render::Random expected;
  const CommandPacket erase = erasePacket(rng);
  EXPECT_EQ(erase[18], 5);
  EXPECT_EQ(erase[19], 5);
  for (std::size_t i = 20; i < 30; ++i) EXPECT_EQ(erase[i], expected.next() % 255) << i;

  const CommandPacket header = streamHeaderPacket(0x0003F000u, rng);
  EXPECT_EQ(bytesOf(header, 18, 24), (std::vector<int>{4, 4, 0x00, 0xF0, 0x03, 0x00}));
  for (std::size_t i = 24; i < 30; ++i) EXPECT_EQ(header[i], expected.next() % 255) << i;
  EXPECT_EQ(rng.state, expected.state);
}

// A draw whose low byte is 0xFF must still give a filler below 0xFF.
TEST(CommandPacket, NoFillerByteIsEver0xFF) {
  render::Random rng;
  render::Random probe;
  int drawsEndingInFF = 0;
  for (int n = 0; n < 2000; ++n) {
    for (int i = 0; i < 10; ++i) drawsEndingInFF += (probe.next() & 0xFF) == 0xFF;
    for (int i = 0; i < 6; ++i) drawsEndingInFF += (probe.next() & 0xFF) == 0xFF;
    const CommandPacket erase = erasePacket(rng);
    const CommandPacket header = streamHeaderPacket(256, rng);
    for (std::size_t i = 20; i < 30; ++i) ASSERT_NE(erase[i], 0xFF);
    for (std::size_t i = 24; i < 30; ++i) ASSERT_NE(header[i], 0xFF);
  }
  EXPECT_GT(drawsEndingInFF, 0);  // the case above was really met
}

// Runs a test body inside a fresh empty folder, the port files being looked up in the current
// folder.
class PortRules : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    folder_ = std::filesystem::temp_directory_path() /
              ("nelvik-ports-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder_);
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path previous_, folder_;
};

TEST_F(PortRules, NumbersOutside1To15OpenNothingAndFailWithTheSettingsMessage) {
  for (int port : {0, 16, -1, 100}) {
    EXPECT_FALSE(devicePathForPort(port).has_value()) << port;
    const platform::SendResult sent = linkForPort(port).send(std::vector<std::uint8_t>(30, ' '));
    EXPECT_FALSE(sent.ok()) << port;
    EXPECT_EQ(sent.kind, platform::ResultKind::NoPort) << port;
  }
}

// A link keeps the device it was made for: when the COMn link goes away in the middle of an
// upload, the rest fails there instead of going on to /dev/ttyS<n-1>.
TEST_F(PortRules, LinkKeepsTheDeviceItWasMadeFor) {
  std::filesystem::create_symlink(folder_ / "unplugged", "COM15");
  const Link link = linkForPort(15);
  std::filesystem::remove("COM15");
  const platform::SendResult sent = link.send(std::vector<std::uint8_t>(30, ' '));
  EXPECT_FALSE(sent.ok());
  EXPECT_NE(sent.detail.find("COM15"), std::string::npos) << sent.detail;
  EXPECT_EQ(sent.detail.find("/dev/ttyS14"), std::string::npos) << sent.detail;
}

TEST_F(PortRules, ComFileInTheCurrentFolderWinsOverTheSystemPort) {
  EXPECT_EQ(devicePathForPort(1), "/dev/ttyS0");
  EXPECT_EQ(devicePathForPort(12), "/dev/ttyS11");
  EXPECT_EQ(devicePathForPort(15), "/dev/ttyS14");

  std::filesystem::create_symlink("/dev/null", "COM12");
  EXPECT_EQ(devicePathForPort(12), "COM12");
  // A link whose device is unplugged still names port 3: the send must fail, not go elsewhere.
  std::filesystem::create_symlink(folder_ / "no-such-device", "COM3");
  EXPECT_EQ(devicePathForPort(3), "COM3");
  EXPECT_EQ(devicePathForPort(2), "/dev/ttyS1");
}

TEST_F(PortRules, APortWhoseDeviceIsMissingIsReportedAsSuch) {
  const std::vector<std::uint8_t> bytes(30, ' ');
  EXPECT_FALSE(linkForPort(0, {}).send(bytes).ok());
  EXPECT_FALSE(linkForPort(16, {}).send(bytes).ok());
  // A valid number whose COM file points at a missing device reaches the port layer, which
  // reports the port missing instead of a bad port number.
  std::filesystem::create_symlink(folder_ / "no-such-device", "COM4");
  const platform::SendResult sent = linkForPort(4, {}).send(bytes);
  EXPECT_FALSE(sent.ok());
  EXPECT_EQ(sent.kind, platform::ResultKind::PortUnavailable);
}

}  // namespace
}  // namespace nelvik::device
