// The desktop program's words for a board on the network that fails (platform::NetCause) and for
// a target that does not read (device::TargetError), code page 1257. nelvik-cli says the same in
// English (cli/link_words.h).
#pragma once

#include <string>

#include "device/target.h"
#include "platform/result.h"
#include "resources/texts.h"

namespace nelvik::resources {

// Why a network link failed, in a sentence; "" for NetCause::None.
inline const char* netCauseText(platform::NetCause cause) {
  using platform::NetCause;
  switch (cause) {
    case NetCause::None:
      return "";
    case NetCause::LookupFailed:
      return "Nime ei leitud.";
    case NetCause::LookupTimedOut:
      return "Nimeserver ei vastanud \xF5igel ajal.";
    case NetCause::NoAnswer:
      return "Server ei vastanud \xF5igel ajal.";
    case NetCause::Refused:
      return "Server keeldus \xFChendusest.";
    case NetCause::ConnectFailed:
      return "\xDChendus eba\xF5nnestus.";
    case NetCause::Closed:
      return "Server sulges \xFChenduse.";
    case NetCause::Reset:
      return "\xDChendus katkes.";
    case NetCause::Stalled:
      return "Server ei v\xF5tnud andmeid vastu.";
    case NetCause::NotDrained:
      return "Server ei v\xF5tnud viimaseid andmeid vastu.";
    case NetCause::TelnetOnRaw:
      return "Server kasutab telnetit: kirjutage sihtkoht kujul rfc2217://HOST:PORT.";
    case NetCause::SettingRefused:
      return "Server ei n\xF5ustunud liini seadetega.";
    case NetCause::SettingUnanswered:
      return "Server ei vastanud liini seadetele.";
    case NetCause::HeldBack:
      return "Server peatas saatmise liiga kauaks.";
    case NetCause::Unanswered:
      return "Server lakkas vastamast.";
    case NetCause::Unconfirmed:
      return "Saadetud, kinnitamata.";
  }
  return "";
}

// The message of a failed send: the text of its kind ("Nelvikuga ei saanud ühendust!" for a
// board on the network that cannot be reached), and for a network link why, in a sentence after
// it ("Nelvikuga ei saanud ühendust! Server keeldus ühendusest."). `result.detail` (what the
// system said) is the caller's to add.
inline std::string linkFailureText(const platform::Result& result) {
  std::string text = sendFailureText(result.kind);
  if (result.cause != platform::NetCause::None)
    text += std::string(" ") + netCauseText(result.cause);
  return text;
}

// What is wrong with a target that does not read; `piece` is the part of it concerned, already
// in code page 1257.
inline std::string targetErrorText(device::TargetError error, const std::string& piece) {
  using device::TargetError;
  switch (error) {
    case TargetError::None:
      return "";
    case TargetError::Empty:
      return "t\xFChi sihtkoht";
    case TargetError::UnknownScheme:
      return "tundmatu skeem " + piece + ":// (tcp:// v\xF5i rfc2217://)";
    case TargetError::NoHost:
      return "serveri nimi puudub";
    case TargetError::BadHost:
      return "'" + piece + "' ei ole serveri nimi ega aadress";
    case TargetError::UnclosedBracket:
      return "IPv6 aadressi [ ei ole suletud";
    case TargetError::BadIpv6:
      return "[" + piece + "] ei ole IPv6 aadress";
    case TargetError::PortNotAfterAddress:
      return "port peab j\xE4rgnema aadressile kujul :PORT";
    case TargetError::NoPort:
      return "port puudub (kirjutage HOST:PORT)";
    case TargetError::PortNotNumber:
      return "port '" + piece + "' ei ole arv";
    case TargetError::PortOutOfRange:
      return "port " + piece + " ei ole vahemikus 1..65535";
    case TargetError::PortNumberOutOfRange:
      return "pordi number " + piece + " ei ole vahemikus 1..15";
  }
  return "";
}

}  // namespace nelvik::resources
