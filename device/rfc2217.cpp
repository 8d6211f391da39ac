/*
 * Builds the bytes a client sends to a serial server over telnet with the COM port option, and
 * parses what the server sends back. telnetRead is a byte-at-a-time state machine whose position
 * lives in TelnetSession::read, so a command split across two reads resumes where it stopped.
 * Option verbs go to offerOrRequest, which may append replies to `answer`. Finished
 * subnegotiations go to subnegotiation, which records the server's reported settings in the
 * session. negotiation and unanswered read those fields afterwards, while telnetOpening,
 * comPortSettings, baudRateQuestion and telnetEscape build outgoing bytes.
 */
#include "device/rfc2217.h"

#include <algorithm>

#include "platform/line.h"

namespace nelvik::device {

namespace {

using Read = TelnetSession::Read;

// Appends IAC, verb, option as they stand; nothing here is escaped.
void command(std::vector<std::uint8_t>& out, std::uint8_t verb, std::uint8_t option) {
  out.insert(out.end(), {kTelnetIac, verb, option});
}

// IAC SB 44 code value... IAC SE, with a 0xFF in the value doubled.
void setting(std::vector<std::uint8_t>& out, std::uint8_t code,
             std::initializer_list<std::uint8_t> value) {
  out.insert(out.end(), {kTelnetIac, kTelnetSb, kComPortOption, code});
  for (std::uint8_t b : value) {
    out.push_back(b);
    // A 0xFF left single would be read by the server as IAC and end the value early; for example a
    // value byte FF goes out as FF FF.
    if (b == kTelnetIac) out.push_back(b);
  }
  out.insert(out.end(), {kTelnetIac, kTelnetSe});
}

// Declines an offer (WILL: we answer DONT) or a request (DO: we answer WONT), once per option.
void decline(TelnetSession& s, std::uint8_t verb, std::uint8_t option,
             std::vector<std::uint8_t>& answer) {
  // Verb and option are each below 256, so the key fits 16 bits: DO (253) for option 24 gives
  // 253*256+24 = 64792. WILL and DO give different keys, so an option can be declined once each
  // way.
  const std::uint16_t key = static_cast<std::uint16_t>(verb * 256 + option);
  if (std::find(s.declined.begin(), s.declined.end(), key) != s.declined.end()) return;
  s.declined.push_back(key);
  // An offer (WILL) is answered DONT, a request (DO) is answered WONT.
  command(answer, verb == kTelnetWill ? kTelnetDont : kTelnetWont, option);
}

// Only Do and Will can produce a reply. DO COM-PORT and DO/WILL BINARY are answers to our own
// opening and get none, and Wont/Dont are only recorded.
void offerOrRequest(TelnetSession& s, Read verb, std::uint8_t option,
                    std::vector<std::uint8_t>& answer) {
  switch (verb) {
    case Read::Do:  // the server asks us to use an option
      if (option == kComPortOption) {
        // Only Waiting moves to Accepted, so a DO arriving after a DONT does not undo the refusal.
        if (s.comPort == TelnetSession::Offer::Waiting) s.comPort = TelnetSession::Offer::Accepted;
      } else if (option == kTelnetBinary) {
        s.binaryOut = true;  // the answer to our WILL BINARY
      } else if (option == kTelnetSuppressGoAhead) {
        // Answered only the first time, so a server that repeats DO does not get an endless echo
        // of WILL.
        if (!s.goAheadOut) command(answer, kTelnetWill, option);
        s.goAheadOut = true;
      } else {
        decline(s, kTelnetDo, option, answer);
      }
      break;
    case Read::Dont:
      // A DONT refuses the option even after an earlier DO had accepted it.
      if (option == kComPortOption) s.comPort = TelnetSession::Offer::Refused;
      if (option == kTelnetBinary) s.binaryOut = false;
      break;
    case Read::Will:  // the server offers to use an option
      if (option == kTelnetBinary) {
        s.binaryIn = true;  // the answer to our DO BINARY
      } else if (option == kTelnetSuppressGoAhead) {
        if (!s.goAheadIn) command(answer, kTelnetDo, option);
        s.goAheadIn = true;
      } else {
        decline(s, kTelnetWill, option, answer);
      }
      break;
    case Read::Wont:
      if (option == kTelnetBinary) s.binaryIn = false;
      break;
    // The caller passes only the four verb states, so the other Read values do nothing here.
    default:
      break;
  }
}

std::uint32_t bigEndian(const std::vector<std::uint8_t>& bytes, std::size_t from) {
  std::uint32_t value = 0;
  // Reads four bytes most significant first, for example 00 00 E1 00 gives 57600. The caller
  // checks that four bytes follow `from`.
  for (std::size_t i = from; i < from + 4; ++i) value = value << 8 | bytes[i];
  return value;
}

// A whole subnegotiation (option byte first). Only the COM port option's answers count.
void subnegotiation(TelnetSession& s) {
  const std::vector<std::uint8_t>& sub = s.sub;
  // sub[0] is the option and sub[1] the command code. A subnegotiation that overflowed the buffer
  // is dropped whole rather than read from its first part.
  if (s.subTooLong || sub.size() < 2 || sub[0] != kComPortOption) return;
  const std::uint8_t code = sub[1];
  const std::size_t length = sub.size() - 2;
  // Answers carry the code plus 100 (101 for the baud rate), and a length other than the expected
  // one is ignored.
  if (code == kServerReply + kSetBaudRate && length == 4) {
    s.baudRate = bigEndian(sub, 2);
    ++s.baudRateAnswers;
  }
  if (code == kServerReply + kSetDataSize && length == 1) s.dataSize = sub[2];
  if (code == kServerReply + kSetParity && length == 1) s.parity = sub[2];
  if (code == kServerReply + kSetStopSize && length == 1) s.stopSize = sub[2];
  if (code == kServerReply + kSetLineStateMask && length == 1) s.lineStateMask = sub[2];
  if (code == kServerReply + kNotifyLineState && length == 1) {
    s.lineState = sub[2];
    ++s.lineStateNotices;
  }
  // Suspend and resume act whatever bytes follow the code.
  if (code == kServerReply + kFlowControlSuspend) s.suspended = true;
  if (code == kServerReply + kFlowControlResume) s.suspended = false;
}

void subByte(TelnetSession& s, std::uint8_t b) {
  // Bytes past kMaxSubnegotiation are not stored but flag the subnegotiation, so it is still read
  // to its IAC SE and then dropped.
  if (s.sub.size() < kMaxSubnegotiation)
    s.sub.push_back(b);
  else
    s.subTooLong = true;
}

}  // namespace

std::vector<std::uint8_t> telnetOpening() {
  std::vector<std::uint8_t> out;
  // WILL COM-PORT is sent first, and BINARY both ways follows.
  command(out, kTelnetWill, kComPortOption);
  command(out, kTelnetWill, kTelnetBinary);
  command(out, kTelnetDo, kTelnetBinary);
  return out;
}

std::vector<std::uint8_t> comPortSettings() {
  std::vector<std::uint8_t> out;
  // The baud rate goes out most significant byte first, as the four value bytes of SET-BAUDRATE.
  const auto baud = static_cast<std::uint32_t>(platform::kLineBaud);
  setting(out, kSetBaudRate,
          {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
           static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)});
  setting(out, kSetDataSize, {static_cast<std::uint8_t>(platform::kLineDataBits)});
  setting(out, kSetParity, {kParityNone});
  setting(out, kSetStopSize, {kStopBitsTwo});
  // negotiation() does not look at the answer to this mask.
  setting(out, kSetLineStateMask, {kLineStateTransmitEmpty});
  return out;
}

std::vector<std::uint8_t> baudRateQuestion() {
  std::vector<std::uint8_t> out;
  // A zero value asks for the current rate without setting one.
  setting(out, kSetBaudRate, {0, 0, 0, 0});
  return out;
}

void keepHeard(std::string& heard, std::span<const std::uint8_t> bytes) {
  heard.append(bytes.begin(), bytes.end());
  // Keeps only the newest kHeardBytes: with 150 held and 20 appended, the first 10 are erased.
  if (heard.size() > kHeardBytes) heard.erase(0, heard.size() - kHeardBytes);
}

// Printable runs are joined by one space, repeated spaces collapse and trailing spaces go. For
// example "\r\nPort in use\r\n" gives "Port in use", and "OK\0\0busy" gives "OK busy".
std::string heardText(const std::string& heard) {
  std::string text;
  bool gap = false;
  for (const char c : heard) {
    if (c >= 0x20 && c < 0x7F) {
      // No space is added before the first printable byte, so leading control bytes leave no
      // leading space.
      if (gap && !text.empty()) text += ' ';
      gap = false;
      // A space is kept only after a non-space character, so runs of spaces shrink to one.
      if (c != ' ' || (!text.empty() && text.back() != ' ')) text += c;
    } else {
      gap = true;
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // A stray printable byte or two among binary ones is no message.
  return text.size() >= 4 ? text : "";
}

void telnetRead(TelnetSession& s, std::span<const std::uint8_t> bytes,
                std::vector<std::uint8_t>& answer) {
  for (const std::uint8_t b : bytes) {
    switch (s.read) {
      case Read::Data:
        if (b == kTelnetIac) {
          s.read = Read::Iac;
        } else {
          // Only plain data bytes are added to `heard`.
          ++s.dataBytes;
          keepHeard(s.heard, std::span(&b, 1));
        }
        break;
      case Read::Iac:
        s.read = Read::Data;
        // IAC IAC stands for one data byte, counted here.
        if (b == kTelnetIac) ++s.dataBytes;  // an escaped 0xFF
        if (b == kTelnetWill) s.read = Read::Will;
        if (b == kTelnetWont) s.read = Read::Wont;
        if (b == kTelnetDo) s.read = Read::Do;
        if (b == kTelnetDont) s.read = Read::Dont;
        if (b == kTelnetSb) {
          s.read = Read::Sub;
          // Each SB starts a fresh buffer and clears the overflow flag left by an earlier one.
          s.sub.clear();
          s.subTooLong = false;
        }
        break;  // any other command (NOP, GA, a stray SE ...) carries nothing for us
      case Read::Will:
      case Read::Wont:
      case Read::Do:
      case Read::Dont:
        // The byte after a verb is its option, and the current state itself tells offerOrRequest
        // which verb it was.
        offerOrRequest(s, s.read, b, answer);
        s.read = Read::Data;
        break;
      case Read::Sub:
        if (b == kTelnetIac)
          s.read = Read::SubIac;
        else
          subByte(s, b);
        break;
      case Read::SubIac:
        if (b == kTelnetIac) {
          // IAC IAC inside a subnegotiation is one 0xFF of its value.
          subByte(s, b);
          s.read = Read::Sub;
        } else if (b == kTelnetSe) {
          subnegotiation(s);
          s.read = Read::Data;
        } else {
          // A command inside a subnegotiation breaks it off: drop it and read the command.
          s.read = Read::Iac;
          const std::uint8_t again[] = {b};
          // With the state set to Iac, the re-read byte is taken as a command byte, and that
          // branch never recurses, so this goes one level deep only.
          telnetRead(s, again, answer);
        }
        break;
    }
  }
}

Negotiation negotiation(const TelnetSession& s) {
  // A refused COM port option outranks any setting.
  if (s.comPort == TelnetSession::Offer::Refused) return Negotiation{false, "COM-PORT-OPTION"};
  // A setting counts as different only once the server has answered it; a missing answer is not a
  // refusal.
  const auto differs = [](const auto& got, auto want) { return got && *got != want; };
  // The first mismatch in the order baud, data size, parity, stop size is reported: an answered
  // baud rate of 9600 gives {false, "SET-BAUDRATE 9600"}.
  if (differs(s.baudRate, static_cast<std::uint32_t>(platform::kLineBaud)))
    return Negotiation{false, "SET-BAUDRATE " + std::to_string(*s.baudRate)};
  if (differs(s.dataSize, static_cast<std::uint8_t>(platform::kLineDataBits)))
    return Negotiation{false, "SET-DATASIZE " + std::to_string(*s.dataSize)};
  if (differs(s.parity, kParityNone))
    return Negotiation{false, "SET-PARITY " + std::to_string(*s.parity)};
  if (differs(s.stopSize, kStopBitsTwo))
    return Negotiation{false, "SET-STOPSIZE " + std::to_string(*s.stopSize)};
  // Done needs the DO for the option and all four answers; the line state mask answer is not
  // required.
  const bool answered = s.comPort == TelnetSession::Offer::Accepted && s.baudRate && s.dataSize &&
                        s.parity && s.stopSize;
  return Negotiation{answered, ""};
}

std::string unanswered(const TelnetSession& s) {
  // While the option itself is unanswered, that alone is reported.
  if (s.comPort == TelnetSession::Offer::Waiting) return "COM-PORT-OPTION";
  std::string out;
  const auto add = [&out](bool missing, const char* what) {
    // Missing names are joined by ", ", for example "SET-BAUDRATE, SET-STOPSIZE". The result is
    // empty when all four are answered.
    if (missing) out += (out.empty() ? "" : ", ") + std::string(what);
  };
  add(!s.baudRate, "SET-BAUDRATE");
  add(!s.dataSize, "SET-DATASIZE");
  add(!s.parity, "SET-PARITY");
  add(!s.stopSize, "SET-STOPSIZE");
  return out;
}

std::vector<std::uint8_t> telnetEscape(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> out;
  // Room is reserved for one doubled byte per 64 plus four; more 0xFF bytes just grow the vector.
  out.reserve(bytes.size() + bytes.size() / 64 + 4);
  for (std::uint8_t b : bytes) {
    out.push_back(b);
    if (b == kTelnetIac) out.push_back(b);
  }
  return out;
}

}  // namespace nelvik::device
