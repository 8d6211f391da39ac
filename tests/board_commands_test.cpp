// The clock, calibration and display option commands: what the user typed or ticked, what is
// stored in the settings and what goes to the board.
#include "device/board_commands.h"

#include <gtest/gtest.h>

#include <vector>

#include "fake_link.h"

namespace nelvik::device {
namespace {

using Bytes = std::vector<int>;

// Copies the half-open range [from, to) of a packet into ints, so a failed comparison prints
// numbers rather than characters; (18, 24) gives the six bytes 18 to 23, and `to` must not pass
// the packet's end.
Bytes bytesOf(const std::vector<std::uint8_t>& packet, std::size_t from, std::size_t to) {
  return Bytes(packet.begin() + from, packet.begin() + to);
}

// Values beyond ±935 are clamped and the field is rewritten with the clamp ("1000" becomes "935"),
// while in-range text is left exactly as typed, signs and spaces included. Bytes 20 to 23 carry
// the count as a little-endian 32-bit two's complement number: 511 is FF 01 00 00 and -54 is CA FF
// FF FF.
TEST(Calibration, FieldTextGivesValueTextAndPacket) {
  struct Case {
    const char* typed;
    std::int32_t value;
    const char* textAfter;
    std::int32_t count;
    Bytes bytes18to23;
  } cases[] = {
      {"1000", 935, "935", 511, {0x02, 0x02, 0xFF, 0x01, 0x00, 0x00}},
      {"-2000", -935, "-935", -511, {0x02, 0x02, 0x01, 0xFE, 0xFF, 0xFF}},
      {"-100", -100, "-100", -54, {0x02, 0x02, 0xCA, 0xFF, 0xFF, 0xFF}},
      {"+100", 100, "+100", 54, {0x02, 0x02, 0x36, 0x00, 0x00, 0x00}},
      {"935", 935, "935", 511, {0x02, 0x02, 0xFF, 0x01, 0x00, 0x00}},
      {"-935", -935, "-935", -511, {0x02, 0x02, 0x01, 0xFE, 0xFF, 0xFF}},
      {"936", 935, "935", 511, {0x02, 0x02, 0xFF, 0x01, 0x00, 0x00}},
      {"1", 1, "1", 0, {0x02, 0x02, 0x00, 0x00, 0x00, 0x00}},
      {"-1", -1, "-1", 0, {0x02, 0x02, 0x00, 0x00, 0x00, 0x00}},
      {" 12 ", 12, " 12 ", 6, {0x02, 0x02, 0x06, 0x00, 0x00, 0x00}},
      {"99999999999999999999", 935, "935", 511, {0x02, 0x02, 0xFF, 0x01, 0x00, 0x00}},
      {"-99999999999999999999", -935, "-935", -511, {0x02, 0x02, 0x01, 0xFE, 0xFF, 0xFF}},
      // Not a whole number: 0, and the field keeps what the user typed.
      {"abc", 0, "abc", 0, {0x02, 0x02, 0x00, 0x00, 0x00, 0x00}},
      {"12ab", 0, "12ab", 0, {0x02, 0x02, 0x00, 0x00, 0x00, 0x00}},
      {"1.5", 0, "1.5", 0, {0x02, 0x02, 0x00, 0x00, 0x00, 0x00}},
      {"+", 0, "+", 0, {0x02, 0x02, 0x00, 0x00, 0x00, 0x00}},
      {"--5", 0, "--5", 0, {0x02, 0x02, 0x00, 0x00, 0x00, 0x00}},
      {"", 0, "", 0, {0x02, 0x02, 0x00, 0x00, 0x00, 0x00}},
  };
  // A fresh FakeLink per case, so `sent` holds only this case's packet.
  for (const Case& c : cases) {
    testing::FakeLink fake;
    std::string field = c.typed;
    // 777 appears in no expected value, so every case shows that the setting is overwritten,
    // including with 0 for text that is no number.
    std::int32_t setting = 777;
    const platform::SendResult sent = sendCalibration(field, setting, fake.link());
    EXPECT_TRUE(sent.ok()) << c.typed;
    EXPECT_EQ(field, c.textAfter) << c.typed;
    EXPECT_EQ(setting, c.value) << c.typed;
    EXPECT_EQ(calibrationCount(c.value), c.count) << c.typed;
    // ASSERT rather than EXPECT, so the indexing below never runs on a missing or short packet.
    ASSERT_EQ(fake.sent.size(), 1u) << c.typed;
    ASSERT_EQ(fake.sent[0].size(), 30u) << c.typed;
    EXPECT_EQ(bytesOf(fake.sent[0], 18, 24), c.bytes18to23) << c.typed;
    EXPECT_EQ(bytesOf(fake.sent[0], 24, 30), Bytes(6, ' ')) << c.typed;
  }
}

// The expected counts fit value × 511 / 935 with the fraction dropped: 100 gives 54.65, so 54.
// Negative values round toward zero too: -2 gives -1.09, so -1, not -2.
TEST(Calibration, CountTruncatesTowardZero) {
  struct Case {
    std::int32_t value, count;
  } cases[] = {{935, 511}, {100, 54}, {-100, -54}, {1, 0}, {-1, 0}, {2, 1}, {-2, -1}, {0, 0}};
  for (auto [value, count] : cases) EXPECT_EQ(calibrationCount(value), count) << value;
}

// A 0 that the user typed and a 0 that stands in for a text that is no number are told apart,
// so the user can be warned about the second.
TEST(Calibration, SaysWhetherTheTextWasAWholeNumber) {
  // A number that is clamped still counts as whole, and so do surrounding spaces. Any trailing
  // non-digit makes the text not whole, as in "0abc" or "0.0".
  const struct {
    const char* typed;
    bool wholeNumber;
  } cases[] = {{"0", true},     {"-0", true},   {"00", true},
               {" 12 ", true},  {"+100", true}, {"99999999999999999999", true},
               {"0abc", false}, {"abc", false}, {"0.0", false},
               {"", false},     {"+", false}};
  for (const auto& c : cases)
    EXPECT_EQ(readCalibration(c.typed).wholeNumber, c.wholeNumber) << c.typed;
}

TEST(Calibration, ValueIsStoredEvenWhenTheSendFails) {
  testing::FakeLink fake;
  // Makes the first send, index 0, fail with PortUnavailable.
  fake.failing = {0};
  std::string field = "-2000";
  std::int32_t setting = 0;
  const platform::SendResult sent = sendCalibration(field, setting, fake.link());
  EXPECT_FALSE(sent.ok());
  EXPECT_EQ(sent.kind, platform::ResultKind::PortUnavailable);
  // The clamped value is stored and the field rewritten before the link reports its failure.
  EXPECT_EQ(setting, -935);
  EXPECT_EQ(field, "-935");
}

// Each box owns one bit, in aggregate order from 1 up to 16. Byte 20 of a 0x03 0x03 packet carries
// the bits and bytes 21 to 23 are zero.
TEST(BoardOptions, CheckedBoxesGiveTheBitsStoredAndSent) {
  struct Case {
    BoardOptions options;
    std::uint32_t bits;
  } cases[] = {
      {BoardOptions{}, 0},
      {BoardOptions{true, false, false, false, false}, 1},
      {BoardOptions{false, true, false, false, false}, 2},
      {BoardOptions{false, false, true, false, false}, 4},
      {BoardOptions{false, false, false, true, false}, 8},
      {BoardOptions{false, false, false, false, true}, 16},
      {BoardOptions{true, false, true, false, false}, 5},
      {BoardOptions{true, true, true, true, true}, 31},
  };
  for (const Case& c : cases) {
    testing::FakeLink fake;
    fake.failing = {0};                   // stored before the send, whatever its outcome
    // The high bits start set, so an expected result equal to c.bits shows the setting is
    // assigned, not OR-ed.
    std::uint32_t setting = 0xFFFFFFE0u;  // bits without a box are replaced too
    EXPECT_FALSE(sendBoardOptions(c.options, setting, fake.link()).ok());
    EXPECT_EQ(setting, c.bits);
    ASSERT_EQ(fake.sent.size(), 1u);
    EXPECT_EQ(bytesOf(fake.sent[0], 18, 24),
              (Bytes{0x03, 0x03, static_cast<int>(c.bits), 0x00, 0x00, 0x00}));
    EXPECT_EQ(bytesOf(fake.sent[0], 24, 30), Bytes(6, ' '));

    // Decoding the stored bits gives back the same boxes.
    const BoardOptions back = optionsFromBits(c.bits);
    EXPECT_EQ(optionBits(back), c.bits);
  }
}

TEST(BoardOptions, BitsWithoutABoxCheckNothing) {
  // Bits above 16 have no box and are dropped, so 0xFFFFFFFF comes back as 31.
  EXPECT_EQ(optionBits(optionsFromBits(32)), 0u);
  EXPECT_EQ(optionBits(optionsFromBits(0xFFFFFFFFu)), 31u);
  const BoardOptions five = optionsFromBits(5);
  EXPECT_TRUE(five.showVideo);
  EXPECT_FALSE(five.showClock);
  EXPECT_TRUE(five.showClockSeconds);
  EXPECT_FALSE(five.showTemperature);
  EXPECT_FALSE(five.showTemperatureDecimal);
}

// Each reading goes out as its decimal digits packed into one byte (47 as 0x47, the year as 0x26),
// after 0x01 0x01 0x00, in reverse of the order given. Bytes 28 and 29 are spaces.
TEST(Clock, SendsTheGivenReading) {
  testing::FakeLink fake;
  EXPECT_TRUE(sendClock(platform::LocalTime{2026, 12, 5, 6, 21, 36, 47}, fake.link()).ok());
  ASSERT_EQ(fake.sent.size(), 1u);
  EXPECT_EQ(bytesOf(fake.sent[0], 18, 30),
            (Bytes{0x01, 0x01, 0x00, 0x47, 0x36, 0x21, 0x06, 0x05, 0x12, 0x26, ' ', ' '}));
}

// The real clock is read here, so only ranges are checked; a second value of 60 is allowed for a
// leap second.
TEST(Clock, LocalNowIsAPlausibleReading) {
  const platform::LocalTime now = platform::localNow();
  EXPECT_GE(now.year, 2020);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.day, 31);
  EXPECT_GE(now.dayOfWeek, 0);
  EXPECT_LE(now.dayOfWeek, 6);
  EXPECT_LE(now.hour, 23);
  EXPECT_LE(now.minute, 59);
  EXPECT_LE(now.second, 60);
}

}  // namespace
}  // namespace nelvik::device
