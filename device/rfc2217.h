// The client side of telnet with the COM port option (RFC 2217), as a serial server speaks it:
// what we send to set the board's line, how the board's bytes are escaped, and what we make of
// whatever the server sends back. Only bytes in and bytes out, so it is tested and fuzzed
// against byte streams; device/net_link.h puts it on a connection.
//
// Telnet commands are IAC (0xFF) followed by a command byte: WILL/WONT/DO/DONT (251..254) and an
// option byte, or SB (250) option ... IAC SE (240), a subnegotiation. A 0xFF in the data is sent
// twice. The options we take:
//   COM-PORT-OPTION (44)  we offer it (WILL); the server must answer DO, else it is refused
//   BINARY (0)            both ways, so that the server passes CR and NUL bytes unchanged
//   SUPPRESS-GO-AHEAD (3) accepted from the server, as servers offer it
// Every other option the server offers or asks for is declined once (DONT / WONT).
//
// The line settings are subnegotiations of option 44, client to server: SET-BAUDRATE (1, four
// bytes big-endian), SET-DATASIZE (2), SET-PARITY (3; 1 = none), SET-STOPSIZE (4; 2 = two
// stop bits). The server answers each with the code plus 100 and the value it has set, which
// must be ours. We also send SET-LINESTATE-MASK (10) asking for the "transmit shift register
// empty" bit only: a server that honours it answers 110 and then tells us (NOTIFY-LINESTATE,
// 106) when its serial port has sent every byte, which is the one way to know the board's line
// is done. It may also send, at any time, modem state notices (107), which are read and dropped,
// and FLOWCONTROL-SUSPEND (108) / -RESUME (109), which stop and restart our sending. Modem control
// lines (DTR, RTS) are never touched: many servers do not have them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nelvik::device {

inline constexpr std::uint8_t kTelnetIac = 255;
inline constexpr std::uint8_t kTelnetDont = 254;
inline constexpr std::uint8_t kTelnetDo = 253;
inline constexpr std::uint8_t kTelnetWont = 252;
inline constexpr std::uint8_t kTelnetWill = 251;
inline constexpr std::uint8_t kTelnetSb = 250;
inline constexpr std::uint8_t kTelnetSe = 240;
inline constexpr std::uint8_t kTelnetBinary = 0;
inline constexpr std::uint8_t kTelnetSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPortOption = 44;

// COM port option commands, client to server; the server answers with the same + 100.
inline constexpr std::uint8_t kSetBaudRate = 1;
inline constexpr std::uint8_t kSetDataSize = 2;
inline constexpr std::uint8_t kSetParity = 3;
inline constexpr std::uint8_t kSetStopSize = 4;
inline constexpr std::uint8_t kSetLineStateMask = 10;
inline constexpr std::uint8_t kNotifyLineState = 6;            // server to client: 106
inline constexpr std::uint8_t kLineStateTransmitEmpty = 0x40;  // transmit shift register empty
inline constexpr std::uint8_t kServerReply = 100;
inline constexpr std::uint8_t kFlowControlSuspend = 8;  // server to client: 108
inline constexpr std::uint8_t kFlowControlResume = 9;   // server to client: 109
inline constexpr std::uint8_t kParityNone = 1;
inline constexpr std::uint8_t kStopBitsTwo = 2;

// A subnegotiation longer than this is no COM port answer; it is read to its end and dropped.
inline constexpr std::size_t kMaxSubnegotiation = 64;

// What the client knows from the server so far.
struct TelnetSession {
  enum class Read { Data, Iac, Will, Wont, Do, Dont, Sub, SubIac };
  Read read = Read::Data;
  std::vector<std::uint8_t> sub;  // the subnegotiation being read (option byte first)
  bool subTooLong = false;

  // Option 44: nothing yet, accepted (DO) or refused (DONT).
  enum class Offer { Waiting, Accepted, Refused };
  Offer comPort = Offer::Waiting;
  bool binaryOut = false;   // the server agreed that we send binary
  bool binaryIn = false;    // the server sends binary
  bool goAheadIn = false;   // the server suppresses go-ahead (accepted, no answer expected)
  bool goAheadOut = false;  // we suppress go-ahead at the server's request
  // Offers and requests already declined, as (WILL or DO) * 256 + option: each is declined
  // once, so a server that repeats one cannot start an endless exchange.
  std::vector<std::uint16_t> declined;

  // The server's answers to the four settings: the value it reports having set.
  std::optional<std::uint32_t> baudRate;
  std::optional<std::uint8_t> dataSize, parity, stopSize;

  std::uint64_t baudRateAnswers = 0;          // answers to SET-BAUDRATE so far
  std::optional<std::uint8_t> lineStateMask;  // the server's answer to SET-LINESTATE-MASK
  std::uint64_t lineStateNotices = 0;         // NOTIFY-LINESTATE notices so far
  std::uint8_t lineState = 0;                 // the last one's value

  bool suspended = false;       // the server asked us to stop sending until it resumes
  std::uint64_t dataBytes = 0;  // bytes of the serial line that came back (dropped)
  // The last of them (up to kHeardBytes): a server that turns a client away says why in text
  // ("Port already in use") before it closes.
  std::string heard;
};

inline constexpr std::size_t kHeardBytes = 160;

// Keeps `bytes` (data that came back) at the end of `heard`, which holds at most kHeardBytes.
void keepHeard(std::string& heard, std::span<const std::uint8_t> bytes);

// What `heard` says as one line of text: its printable runs joined by a space, or "" when it
// holds none (a board's binary bytes).
std::string heardText(const std::string& heard);

// What the client sends when the connection opens: WILL COM-PORT-OPTION, WILL BINARY, DO BINARY.
std::vector<std::uint8_t> telnetOpening();

// The four settings of the board's line: 57600 baud, 8 data bits, no parity, 2 stop bits; then
// the line state mask (transmit shift register empty), whose answer is not waited for.
std::vector<std::uint8_t> comPortSettings();

// SET-BAUDRATE with the value 0, which asks the server for its baud rate without changing it. It
// answers once it has read every byte before the question: the one way to know that the server's
// program (not only its system) has taken the data.
std::vector<std::uint8_t> baudRateQuestion();

// Reads bytes the server sent (in pieces of any size; a command may be split between two) and
// appends to `answer` what must go back: acknowledgements of BINARY, refusals of other options.
void telnetRead(TelnetSession& session, std::span<const std::uint8_t> bytes,
                std::vector<std::uint8_t>& answer);

// The state of the negotiation: nothing refused and everything answered (`done`), or what the
// server refused, by the protocol's names and the value it set ("COM-PORT-OPTION",
// "SET-BAUDRATE 9600"). Empty and not done while answers are missing.
struct Negotiation {
  bool done = false;
  std::string refused;
};
Negotiation negotiation(const TelnetSession& session);

// The settings the server has not answered yet, by the protocol's names ("SET-BAUDRATE,
// SET-STOPSIZE"), for the message when it does not answer in time.
std::string unanswered(const TelnetSession& session);

// `bytes` as telnet data: each 0xFF doubled.
std::vector<std::uint8_t> telnetEscape(std::span<const std::uint8_t> bytes);

}  // namespace nelvik::device
