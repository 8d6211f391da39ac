// serve: the service that keeps the boards of one folder, with its API and page over HTTP.
#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "cli/common.h"
#include "platform/file.h"
#include "platform/host.h"
#include "platform/input_file.h"
#include "platform/terminal.h"
#include "service/http/server.h"
#include "service/mqtt/mqtt.h"
#include "service/service.h"
#include "service/token.h"

namespace nelvik::cli {

namespace {

struct ServeOptions {
  std::string folder;
  std::string listen = "127.0.0.1:8780";
  std::vector<std::string> allowHosts;
  std::string tlsCert, tlsKey;
  std::string mqtt, mqttCa, mqttPasswordFile, mqttTopic, name;
  std::string haPrefix = "homeassistant";
  bool noHa = false;
};

// The name of this computer, for the default topic: letters, digits, '-' and '_' kept.
std::string topicName(const std::string& given) {
  std::string name = given;
  if (name.empty()) name = platform::hostName();
  std::string out;
  for (char c : name)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') out += c;
  return out.empty() ? "nelvik" : out;
}

void runServe(const ServeOptions& given) {
  ServeOptions o = given;
  // Files named on the command line are where the user is, not in the folder served.
  for (std::string* path : {&o.tlsCert, &o.tlsKey, &o.mqttCa, &o.mqttPasswordFile})
    if (!path->empty())
      *path = platform::utf8Name(std::filesystem::absolute(platform::filePath(*path)));
  if (!o.folder.empty()) {
    std::error_code ec;
    std::filesystem::current_path(platform::filePath(o.folder), ec);
    if (ec) throw CliError(o.folder + ": cannot serve this folder: " + ec.message());
  }
  // What a write cut by a kill left beside its file (a minute old: not a save under way).
  platform::removeLeftoverReplacements(".", std::chrono::minutes(1));
  service::http::Options options;
  if (!service::http::readListen(o.listen, options.host, options.port))
    throw CliError("--listen " + o.listen + ": give HOST:PORT, e.g. 127.0.0.1:8780 or [::1]:8780");
  options.allowHosts = o.allowHosts;
  if (o.tlsCert.empty() != o.tlsKey.empty())
    throw CliError("--tls-cert and --tls-key go together: the certificate and its key");
  options.tlsCert = o.tlsCert;
  options.tlsKey = o.tlsKey;
  std::string why;
  const std::optional<std::string> token = service::serviceToken(why);
  if (!token) throw CliError(why);
  options.token = *token;
  std::optional<service::mqtt::Options> mqtt;
  if (!o.mqtt.empty()) {
    service::mqtt::Options m;
    if (!service::mqtt::readAddress(o.mqtt, m, why))
      throw CliError("--mqtt " + o.mqtt + ": " + why);
    m.caFile = o.mqttCa;
    if (!o.mqttCa.empty() && !m.tls) throw CliError("--mqtt-ca goes with an mqtts:// address");
    if (!o.mqttPasswordFile.empty()) {
      const platform::InputFile f = platform::readInputFile(o.mqttPasswordFile, 4096);
      if (f.failure != platform::InputFailure::None)
        throw CliError(platform::describeInputFailure(o.mqttPasswordFile, f, "password file"));
      m.password = f.bytes.substr(0, f.bytes.find_first_of("\r\n"));
    }
    m.base = o.mqttTopic.empty() ? "nelvik/" + topicName(o.name) : o.mqttTopic;
    while (!m.base.empty() && m.base.back() == '/') m.base.pop_back();
    if (m.base.empty() || m.base.find_first_of("+#") != std::string::npos)
      throw CliError("--mqtt-topic " + o.mqttTopic + ": a topic without + or #");
    m.homeAssistant = !o.noHa;
    m.haPrefix = o.haPrefix;
    if (m.haPrefix.empty() || m.haPrefix.find_first_of("+#") != std::string::npos)
      throw CliError("--ha-prefix " + o.haPrefix + ": a topic without + or #");
    mqtt = m;
  }

  // Ctrl+C and SIGTERM ask the service to stop; they do not end the program halfway.
  const platform::InterruptGuard interrupts;
  service::Service service;
  service::http::Server server(service, options);
  if (!server.bind(why)) throw CliError(why);
  say("nelvik-cli serve: " + server.pageAddress());
  // MQTT before the HTTP thread: a server stopped before it runs would never end. The bridge
  // connects in the background; it fails here only on options that cannot work at all.
  std::unique_ptr<service::mqtt::Bridge> bridge;
  if (mqtt) {
    bridge = std::make_unique<service::mqtt::Bridge>(service, *mqtt);
    if (!bridge->start(why)) throw CliError("--mqtt: " + why);
  }
  std::thread answering([&server] { server.run(); });
  while (interrupts.sleepUntil(std::chrono::steady_clock::now() + std::chrono::hours(1))) {
  }
  say("nelvik-cli serve: stopping; an upload under way ends after its current block");
  // "offline" first, while the boards' last state can still be published; then the service:
  // its uploads end after their block, and the pages' event streams end with it, so the HTTP
  // threads are free to stop.
  if (bridge) bridge->stop();
  service.stop();
  server.stop();
  answering.join();
  say("nelvik-cli serve: stopped");
}

}  // namespace

void addServeCommand(CLI::App& app) {
  auto [cmd, o] = addCommand<ServeOptions>(
      app, "serve",
      "Keep the boards of a folder as a service: an HTTP API and a web page, guarded by a token "
      "(the start line shows the page's address with it). Stops on Ctrl+C or SIGTERM.",
      runServe);
  cmd->add_option("--folder", o.folder,
                  "The folder of scripts, fonts, nelvik.cfg and the list of boards (default: the "
                  "current folder)");
  cmd->add_option("--listen", o.listen, "HOST:PORT to answer on (default 127.0.0.1:8780)");
  cmd->add_option("--allow-host", o.allowHosts,
                  "A name the service may be reached by besides its listen address and "
                  "localhost (may be given several times)")
      ->allow_extra_args(false);
  cmd->add_option("--tls-cert", o.tlsCert, "Serve HTTPS with this certificate (PEM file)");
  cmd->add_option("--tls-key", o.tlsKey, "The certificate's private key (PEM file)");
  cmd->add_option("--mqtt", o.mqtt,
                  "Take requests over MQTT too: mqtt://[USER[:PASSWORD]@]HOST[:PORT] or "
                  "mqtts://... (TLS)");
  cmd->add_option("--mqtt-ca", o.mqttCa,
                  "The certificate authority of the broker's certificate (PEM file; default: the "
                  "system's)");
  cmd->add_option("--mqtt-password-file", o.mqttPasswordFile,
                  "Read the broker's password from this file's first line (others can read a "
                  "command line)");
  cmd->add_option("--mqtt-topic", o.mqttTopic, "The topics' base (default nelvik/NAME)");
  cmd->add_option("--ha-prefix", o.haPrefix,
                  "Home Assistant's discovery prefix (default homeassistant)");
  cmd->add_flag("--no-ha", o.noHa, "No Home Assistant discovery");
  cmd->add_option("--name", o.name, "This service's name in the topics (default: the host name)");
}

}  // namespace nelvik::cli
