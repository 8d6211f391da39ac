// nelvik-cli serve over MQTT from end to end: Debian's mosquitto broker started by the test on
// 127.0.0.1 on a port it picks (its own config), mosquitto_pub and mosquitto_sub as the outside
// client, boards simulated by nelvik-cli board --pace. Every process is stopped by its pid.
#include <httplib.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "cli_fixture.h"
#include "script/command_line.h"
#include "ser2net_server.h"
#include "service_boards.h"

namespace nelvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using testing::Child;
using testing::readText;
using testing::waitUntil;

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct MqttFixture : testing::ServiceBoards {
  const std::string base = "nelvik/test";
  int brokerPort = 0;
  std::vector<std::string> login;  // mosquitto_sub's and mosquitto_pub's -u and -P, when asked
  std::unique_ptr<Child> broker, service, errors;

  void SetUp() override {
    prefix = "nelvik_mqtt_";
    ServiceBoards::SetUp();
    brokerPort = testing::freeLoopbackPort();
    std::ofstream(dir / "broker.conf") << "listener " << brokerPort << " 127.0.0.1\n"
                                       << "allow_anonymous true\npersistence false\n";
    startBroker();
  }
  void TearDown() override {
    errors.reset();
    service.reset();
    broker.reset();
    ServiceBoards::TearDown();
  }

  void startBroker() {
    broker = std::make_unique<Child>(
        std::vector<std::string>{"/usr/sbin/mosquitto", "-c", (dir / "broker.conf").string()}, dir,
        dir / "broker.log");
    ASSERT_TRUE(waitUntil([&] { return count(readText(dir / "broker.log"), "running") > 0; }, 10s))
        << readText(dir / "broker.log");
  }

  void startService() {
    service = std::make_unique<Child>(
        std::vector<std::string>{NELVIK_CLI_PATH, "serve", "--listen", "127.0.0.1:0", "--mqtt",
                                 "mqtt://127.0.0.1:" + std::to_string(brokerPort), "--mqtt-topic",
                                 base},
        dir, dir / "serve.log");
    ASSERT_TRUE(waitUntil([&] { return count(serviceLog(), "mqtt: connected") > 0; }, 10s))
        << serviceLog();
  }
  std::string serviceLog() const { return readText(dir / "serve.log"); }

  // nelvik-cli serve with `address` for --mqtt, not waiting for anything; its log is NAME.log.
  std::unique_ptr<Child> serve(const std::string& address, const std::string& name,
                               const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> args = {NELVIK_CLI_PATH, "serve",  "--listen",
                                     "127.0.0.1:0",   "--mqtt", address,
                                     "--mqtt-topic",  base,     "--no-ha"};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<Child>(args, dir, dir / (name + ".log"));
  }

  // Every message on `topic` from now on, one line each ("TOPIC PAYLOAD"), into NAME.log.
  std::unique_ptr<Child> watch(const std::string& topic, const std::string& name) {
    auto sub = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/mosquitto_sub", "-h", "127.0.0.1", "-p",
                                 std::to_string(brokerPort), "-v", "-t", topic},
        dir, dir / (name + ".log"));
    std::this_thread::sleep_for(300ms);  // subscribed before anything is published
    return sub;
  }

  // The retained message of `topic`, or "" when there is none.
  std::string retained(const std::string& topic) {
    const fs::path out = dir / "retained.log";
    std::vector<std::string> args = {"/usr/bin/mosquitto_sub",
                                     "-h",
                                     "127.0.0.1",
                                     "-p",
                                     std::to_string(brokerPort),
                                     "-t",
                                     topic,
                                     "-C",
                                     "1",
                                     "-W",
                                     "2"};
    args.insert(args.end(), login.begin(), login.end());
    Child sub(args, dir, out);
    if (sub.wait(5s) != 0) return "";  // "Timed out": nothing retained
    std::string text = readText(out);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  // Every retained message under `topic` ("TOPIC PAYLOAD" lines), read in one go.
  std::string allRetained(const std::string& topic) {
    const fs::path out = dir / "kept.log";
    Child sub({"/usr/bin/mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(brokerPort), "-v",
               "-t", topic, "--retained-only", "-W", "1"},
              dir, out);
    sub.wait(5s);
    return readText(out);
  }

  void publish(const std::string& topic, const std::string& payload) {
    std::vector<std::string> args = {"/usr/bin/mosquitto_pub",
                                     "-h",
                                     "127.0.0.1",
                                     "-p",
                                     std::to_string(brokerPort),
                                     "-t",
                                     topic,
                                     "-m",
                                     payload};
    args.insert(args.end(), login.begin(), login.end());
    Child pub(args, dir, dir / "pub.log");
    ASSERT_EQ(pub.wait(5s), 0) << readText(dir / "pub.log");
  }

  // Certificates made with openssl in the folder: ca.pem (the authority), server.pem and its key
  // for 127.0.0.1 and localhost, astray.pem for 127.0.0.2 signed by the same authority, and
  // stranger.pem, an authority that signed neither.
  void makeCertificates() {
    const std::string ssl =
        "cd '" + dir.string() +
        "' && for ca in ca stranger; do openssl req -x509 -newkey rsa:2048 -nodes -keyout "
        "$ca.key -out $ca.pem -days 2 -subj /CN=nelvik-test-$ca 2>/dev/null || exit 1; done && "
        "for s in 'server IP:127.0.0.1,DNS:localhost' 'astray IP:127.0.0.2'; do set -- $s; "
        "printf 'subjectAltName=%s\\n' $2 > $1.ext && "
        "openssl req -newkey rsa:2048 -nodes -keyout $1.key -out $1.csr -subj /CN=$1 "
        "2>/dev/null && openssl x509 -req -in $1.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
        "-out $1.pem -days 2 -extfile $1.ext 2>/dev/null && chmod 644 $1.key || exit 1; done";
    ASSERT_EQ(std::system(ssl.c_str()), 0);
  }

  // The frame counts of the streams the board on `link` decoded, in order.
  std::vector<int> decodedFrames(const std::string& link) const {
    const std::string log = readText(dir / (link + ".log"));
    const std::regex decoded("frames (\\d+) decoded");
    std::vector<int> out;
    for (auto m = std::sregex_iterator(log.begin(), log.end(), decoded);
         m != std::sregex_iterator(); ++m)
      out.push_back(std::stoi((*m)[1]));
    return out;
  }
};

// A show, then a message with "return" to one board: the board decodes the script, the
// message, and the script again without anyone asking; its retained state follows.
TEST_F(MqttFixture, AMessageToOneBoardGivesItsScriptBack) {
  const int frames = framesOf("small.txt");
  listBoards({"B1"});
  auto board = startBoard({"--pace"}, "B1");
  startService();
  const std::string id = idOf("B1");
  const std::string decoded = "frames " + std::to_string(frames + 1) + " decoded";
  const auto log = [&] { return readText(dir / "B1.log"); };

  publish(base + "/boards/" + id + "/show", R"({"script": "small"})");
  ASSERT_TRUE(waitUntil([&] { return count(log(), decoded) == 1; }, 40s)) << log();
  ASSERT_TRUE(waitUntil(
      [&] {
        const std::string s = retained(base + "/boards/" + id + "/state");
        return !s.empty() && json::parse(s)["state"] == "done";
      },
      10s))
      << serviceLog();

  publish(base + "/boards/" + id + "/message", R"({"text": "Tere", "seconds": 1})");
  ASSERT_TRUE(waitUntil([&] { return count(log(), "decoded") == 2; }, 40s)) << log();
  EXPECT_EQ(count(log(), decoded), 1) << "the message's own stream: " << log();
  ASSERT_TRUE(waitUntil([&] { return count(log(), "decoded") == 3; }, 40s))
      << log() << serviceLog();
  EXPECT_EQ(count(log(), decoded), 2) << "the old script again: " << log();
  ASSERT_TRUE(waitUntil(
      [&] {
        const json s = json::parse(retained(base + "/boards/" + id + "/state"));
        return s["script"] == "small.txt" && s["state"] == "done";
      },
      10s));
  EXPECT_EQ(retained(base + "/status"), "online");
}

// BASE/message to every board of the service: each of the three decodes the message's stream
// and then, without anyone asking, its old script again.
TEST_F(MqttFixture, AMessageToEveryBoardGivesEachItsScriptBack) {
  const int script = framesOf("small.txt") + 1;  // as the board counts the stream's frames
  const std::vector<std::string> links = {"B1", "B2", "B3"};
  listBoards(links);
  std::vector<std::unique_ptr<Child>> boards;
  for (const std::string& l : links) boards.push_back(startBoard({"--pace"}, l));
  startService();
  const auto state = [&](const std::string& l) {
    const std::string s = retained(base + "/boards/" + idOf(l) + "/state");
    return s.empty() ? json::object() : json::parse(s);
  };

  publish(base + "/show", R"({"script": "small"})");
  for (const std::string& l : links)
    ASSERT_TRUE(waitUntil([&] { return state(l)["state"] == "done"; }, 40s))
        << l << readText(dir / (l + ".log")) << serviceLog();

  publish(base + "/message", R"({"text": "Tere", "seconds": 1})");
  for (const std::string& l : links) {
    ASSERT_TRUE(waitUntil([&] { return decodedFrames(l).size() == 3; }, 60s))
        << l << readText(dir / (l + ".log")) << serviceLog();
    const std::vector<int> frames = decodedFrames(l);
    EXPECT_EQ(frames[0], script) << l;
    EXPECT_NE(frames[1], script) << l << ": the message's own stream";
    EXPECT_EQ(frames[2], script) << l << ": the old script again";
    EXPECT_TRUE(waitUntil(
        [&] { return state(l)["script"] == "small.txt" && state(l)["state"] == "done"; }, 10s))
        << l << state(l).dump();
  }
}

// A second request while a message loads or shows keeps the way back: each board returns to
// the script it had before the first message. Three boards at once: M2 while M1 loads, M2 while
// M1 shows, and a message while a show loads (the show is what it gives back).
TEST_F(MqttFixture, ASecondRequestKeepsTheWayBack) {
  script::DisplayCommand line{script::CommandKind::StaticText, "XYZ", 3, 0, false, "tiny.ldf"};
  std::ofstream(dir / "other.txt", std::ios::binary) << script::formatCommandLine(line) << "\r\n";
  const int small = framesOf("small.txt") + 1;  // as the board counts the stream's frames
  const int other = framesOf("other.txt") + 1;
  ASSERT_NE(small, other);
  const std::vector<std::string> links = {"B1", "B2", "B3"};
  listBoards(links);
  std::vector<std::unique_ptr<Child>> boards;
  for (const std::string& l : links) boards.push_back(startBoard({}, l));
  startService();
  const auto state = [&](const std::string& l) {
    const std::string s = retained(base + "/boards/" + idOf(l) + "/state");
    return s.empty() ? json::object() : json::parse(s);
  };
  const auto topic = [&](const std::string& l, const char* what) {
    return base + "/boards/" + idOf(l) + "/" + what;
  };
  const auto loading = [&](const std::string& l, const std::string& script) {
    const json s = state(l);
    return s["script"] == script && (s["state"] == "erasing" || s["state"] == "sending");
  };

  publish(base + "/show", R"({"script": "small"})");
  for (const std::string& l : links)
    ASSERT_TRUE(waitUntil([&] { return decodedFrames(l).size() == 1; }, 40s)) << l;

  publish(topic("B1", "message"), R"({"text": "A", "seconds": 1})");
  publish(topic("B2", "message"), R"({"text": "A", "seconds": 20})");
  publish(topic("B3", "show"), R"({"script": "other"})");
  ASSERT_TRUE(waitUntil([&] { return loading("B1", "message: A"); }, 10s)) << state("B1");
  publish(topic("B1", "message"), R"({"text": "B", "seconds": 1})");
  ASSERT_TRUE(waitUntil([&] { return loading("B3", "other.txt"); }, 10s)) << state("B3");
  publish(topic("B3", "message"), R"({"text": "C", "seconds": 1})");
  ASSERT_TRUE(waitUntil([&] { return decodedFrames("B2").size() == 2; }, 40s));
  publish(topic("B2", "message"), R"({"text": "B", "seconds": 1})");

  const std::map<std::string, int> back = {{"B1", small}, {"B2", small}, {"B3", other}};
  for (const std::string& l : links) {
    ASSERT_TRUE(waitUntil([&] { return decodedFrames(l).size() == 4; }, 60s))
        << l << ": " << readText(dir / (l + ".log")) << serviceLog();
    const std::vector<int> frames = decodedFrames(l);
    EXPECT_NE(frames[2], back.at(l)) << l << ": a message";
    EXPECT_EQ(frames[3], back.at(l)) << l << ": the script before the first message";
  }
  std::this_thread::sleep_for(3s);
  for (const std::string& l : links)
    EXPECT_EQ(decodedFrames(l).size(), 4u) << l << ": once back, it stays";
}

// The same message over HTTP and over MQTT, with the same fields: the same stream on the board
// (its header and its frames), read by the one reader of a request.
TEST_F(MqttFixture, AMessageOverHttpAndOverMqttMakesTheSameStream) {
  listBoards({"B1", "B2"});
  auto b1 = startBoard({}, "B1");
  auto b2 = startBoard({}, "B2");
  startService();
  std::smatch m;
  const std::string log = serviceLog();
  ASSERT_TRUE(std::regex_search(
      log, m, std::regex("http://127\\.0\\.0\\.1:(\\d+)/\\?token=([0-9a-f]{64})")))
      << log;
  httplib::Client http("127.0.0.1", std::stoi(m[1]));
  http.set_bearer_token_auth(m[2].str());
  const std::string fields = R"("text": "Tere", "seconds": 6, "then": "stay")";
  publish(base + "/boards/" + idOf("B1") + "/message", "{" + fields + "}");
  const auto r = http.Post("/api/message", "{" + fields + R"(, "boards": [")" + idOf("B2") + "\"]}",
                           "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 202) << r->body;
  const auto stream = [&](const std::string& l) {
    std::string out;
    std::istringstream lines(readText(dir / (l + ".log")));
    for (std::string line; std::getline(lines, line);)
      if (line.find("header size") != std::string::npos ||
          line.find("decoded") != std::string::npos)
        out += line + "\n";
    return out;
  };
  for (const char* l : {"B1", "B2"})
    ASSERT_TRUE(waitUntil([&] { return decodedFrames(l).size() == 1; }, 40s)) << l;
  EXPECT_EQ(stream("B1"), stream("B2"));
}

// The password given in the address, against a broker with a password file: the right one
// connects; a wrong one, or none, is said to be refused for what it is, the service never
// claims to be connected, and no password is ever written to the log.
TEST_F(MqttFixture, ThePasswordInTheAddress) {
  broker.reset();
  // A password with ':' and '@', which the address uses too.
  const std::string password = "pa:ss@w0rd";
  const std::string make = "cd '" + dir.string() + "' && touch passwd && " +
                           "mosquitto_passwd -b passwd sign '" + password + "' && chmod 644 passwd";
  ASSERT_EQ(std::system(make.c_str()), 0);
  std::ofstream(dir / "broker.conf") << "listener " << brokerPort << " 127.0.0.1\n"
                                     << "allow_anonymous false\npassword_file "
                                     << (dir / "passwd").string() << "\npersistence false\n";
  startBroker();
  login = {"-u", "sign", "-P", password};
  struct Case {
    const char* what;
    std::string who;  // before the @ of the address
    const char* said;
  };
  const std::vector<Case> cases = {
      {"a wrong password", "sign:n0t-it", "refused user sign: a wrong user name or password"},
      {"no user at all", "", "refused to let us in without a user name and password"},
      {"the right password", "sign:" + password, "connected to 127.0.0.1"},
  };
  for (const Case& c : cases) {
    const std::string address =
        "mqtt://" + c.who + (c.who.empty() ? "" : "@") + "127.0.0.1:" + std::to_string(brokerPort);
    service = std::make_unique<Child>(
        std::vector<std::string>{NELVIK_CLI_PATH, "serve", "--listen", "127.0.0.1:0", "--mqtt",
                                 address, "--mqtt-topic", base, "--no-ha"},
        dir, dir / "serve.log");
    ASSERT_TRUE(waitUntil([&] { return count(serviceLog(), c.said) > 0; }, 10s)) << c.what << "\n"
                                                                                 << serviceLog();
    const bool right = c.who == "sign:" + password;
    if (!right) {
      // It tries again and says why each time; never that it got in, nor that it lost the broker.
      ASSERT_TRUE(waitUntil([&] { return count(serviceLog(), c.said) > 1; }, 10s)) << c.what;
      EXPECT_EQ(count(serviceLog(), "connected"), 0) << c.what << "\n" << serviceLog();
      EXPECT_EQ(count(serviceLog(), "went away"), 0) << c.what << "\n" << serviceLog();
    }
    // "online" is published just after the log's "connected": the right login may wait for it.
    if (right)
      EXPECT_TRUE(waitUntil([&] { return retained(base + "/status") == "online"; }, 10s));
    else
      EXPECT_EQ(retained(base + "/status"), "") << c.what;
    EXPECT_EQ(count(serviceLog(), "n0t-it") + count(serviceLog(), password), 0) << serviceLog();
    service.reset();
  }
}

// Requests that cannot be done are answered on BASE/error, and nothing goes to the board.
TEST_F(MqttFixture, MalformedPayloadsAreAnsweredOnTheErrorTopic) {
  listBoards({"B1"});
  auto board = startBoard({"--pace"}, "B1");
  startService();
  errors = watch(base + "/error", "errors");
  const std::string id = idOf("B1");
  struct Case {
    const char* what;
    std::string topic, payload, error;  // a piece of the error
  };
  const std::vector<Case> cases = {
      {"not JSON", base + "/message", "{text: x", "not a JSON object"},
      {"a JSON array", base + "/show", "[1]", "not a JSON object"},
      {"bytes that are not UTF-8", base + "/message", "{\"text\": \"\xff\"}", "UTF-8"},
      {"a text the code page cannot hold", base + "/message", R"({"text": "日本"})",
       "code page 1257"},
      {"an unknown board", base + "/boards/nowhere/show", R"({"script": "small"})",
       "no such board"},
      {"a script that is not there", base + "/boards/" + id + "/show", R"({"script": "gone"})",
       "no such script"},
      {"a name with a slash", base + "/show", R"({"script": "../small"})", "../small"},
      {"seconds out of range", base + "/message", R"({"text": "x", "seconds": 0})", "seconds"},
      {"an unknown then", base + "/message", R"({"text": "x", "then": "later"})", "then"},
      {"set/reload without PRESS", base + "/boards/" + id + "/set/reload", "press", "PRESS"},
      {"a 1 MB payload", base + "/message", "{\"text\": \"" + std::string(1 << 20, 'a') + "\"}",
       "larger than"},
  };
  for (const Case& c : cases) {
    // A payload too long for the command line goes through a file.
    std::ofstream(dir / "payload") << c.payload;
    Child pub({"/usr/bin/mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(brokerPort), "-t",
               c.topic, "-f", (dir / "payload").string()},
              dir, dir / "pub.log");
    ASSERT_EQ(pub.wait(5s), 0) << c.what;
    EXPECT_TRUE(waitUntil([&] { return count(readText(dir / "errors.log"), c.error) > 0; }, 5s))
        << c.what << "\n"
        << readText(dir / "errors.log");
    fs::remove(dir / "errors.log");
    errors = watch(base + "/error", "errors");
  }
  EXPECT_EQ(count(readText(dir / "B1.log"), "decoded"), 0) << readText(dir / "B1.log");
  EXPECT_EQ(retained(base + "/status"), "online") << serviceLog();
}

// The broker killed and started again: the service is online again and the next message
// works; the service killed: "offline" stays retained; stopped cleanly: "offline" too.
TEST_F(MqttFixture, BrokerRestartsAndTheServiceGoingAway) {
  listBoards({"B1"});
  auto board = startBoard({"--pace"}, "B1");
  startService();
  const std::string id = idOf("B1");
  broker->signal(SIGKILL);
  broker->wait(5s);
  std::this_thread::sleep_for(2s);
  startBroker();  // no persistence: nothing retained survives, the service publishes again
  ASSERT_TRUE(waitUntil([&] { return retained(base + "/status") == "online"; }, 35s))
      << serviceLog();
  publish(base + "/message", R"({"text": "Tere", "then": "stay"})");
  ASSERT_TRUE(waitUntil([&] { return count(readText(dir / "B1.log"), "decoded") == 1; }, 40s))
      << readText(dir / "B1.log") << serviceLog();

  service->signal(SIGKILL);
  service->wait(5s);
  EXPECT_TRUE(waitUntil([&] { return retained(base + "/status") == "offline"; }, 10s));

  startService();
  EXPECT_TRUE(waitUntil([&] { return retained(base + "/status") == "online"; }, 10s));
  service->signal(SIGTERM);
  EXPECT_EQ(service->wait(20s), 0) << serviceLog();
  EXPECT_EQ(retained(base + "/status"), "offline");
}

// Home Assistant's discovery: a device a board with its five entities, retained with the keys
// Home Assistant reads; published again when it says "online"; a script added to the folder
// joins the select's options; the select's plain command loads the board.
TEST_F(MqttFixture, HomeAssistantDiscovery) {
  listBoards({"B1"});
  auto board = startBoard({"--pace"}, "B1");
  startService();
  const std::string id = idOf("B1");
  const std::string node = "nelvik_test";
  const std::string prefix = "homeassistant/";
  struct Entity {
    std::string component, object;
    std::vector<std::string> keys;  // besides those every entity has
  };
  const std::vector<Entity> entities = {
      {"text", "message", {"command_topic", "max"}},
      {"select", "script", {"command_topic", "state_topic", "options", "value_template"}},
      {"button", "reload", {"command_topic", "payload_press"}},
      {"sensor", "state", {"state_topic", "value_template"}},
      {"sensor", "progress", {"state_topic", "value_template", "unit_of_measurement"}},
  };
  std::set<std::string> ids;
  for (const Entity& e : entities) {
    const std::string topic =
        prefix + e.component + "/" + node + "/" + id + "_" + e.object + "/config";
    std::string text;
    ASSERT_TRUE(waitUntil([&] { return !(text = retained(topic)).empty(); }, 10s)) << topic;
    const json c = json::parse(text);
    for (const char* key : {"name", "unique_id", "availability_topic", "device"})
      EXPECT_TRUE(c.contains(key)) << topic << " " << key;
    for (const std::string& key : e.keys) EXPECT_TRUE(c.contains(key)) << topic << " " << key;
    EXPECT_EQ(c["availability_topic"], base + "/status");
    EXPECT_EQ(c["device"]["identifiers"], json::array({node + "_" + id}));
    EXPECT_EQ(c["device"]["name"], "nelvik test " + id) << "the service's name in the device's";
    EXPECT_EQ(c["default_entity_id"], e.component + "." + c["unique_id"].get<std::string>());
    EXPECT_EQ(c["object_id"], c["unique_id"]) << "for Home Assistant before 2025.10";
    ids.insert(c["unique_id"].get<std::string>());
    if (e.component == "text") {
      EXPECT_EQ(c["max"], 255);
    }
    if (e.component == "select") {
      EXPECT_EQ(c["options"], json::array({"small.txt"}));
      // The state as Home Assistant renders it (Jinja): one of the options, else "None".
      std::ofstream(dir / "template") << c["value_template"].get<std::string>();
      struct Shown {
        const char* script;
        const char* state;
      };
      for (const Shown& shown : {Shown{"small.txt", "small.txt"}, Shown{"message: Tere", "None"},
                                 Shown{"", "None"}, Shown{"gone.txt", "None"}}) {
        const std::string render =
            "cd '" + dir.string() +
            "' && python3 -c 'import jinja2,json,sys; print(jinja2.Template(open(\"template\")"
            ".read()).render(value_json=json.loads(sys.argv[1])), end=\"\")' '" +
            json{{"script", shown.script}}.dump() + "' > rendered";
        ASSERT_EQ(std::system(render.c_str()), 0);
        EXPECT_EQ(readText(dir / "rendered"), shown.state) << shown.script;
      }
    }
  }
  EXPECT_EQ(ids.size(), entities.size()) << "each entity its own unique_id";

  auto configs = watch(prefix + "+/+/+/config", "configs");
  ASSERT_TRUE(
      waitUntil([&] { return count(readText(dir / "configs.log"), "/" + id + "_") == 5; }, 5s));
  publish(prefix + "status", "online");
  EXPECT_TRUE(
      waitUntil([&] { return count(readText(dir / "configs.log"), "/" + id + "_") == 10; }, 5s))
      << readText(dir / "configs.log");

  fs::copy_file(dir / "small.txt", dir / "other.txt");
  const std::string select = prefix + "select/" + node + "/" + id + "_script/config";
  EXPECT_TRUE(waitUntil(
      [&] {
        return json::parse(retained(select))["options"] == json::array({"other.txt", "small.txt"});
      },
      10s))
      << retained(select);

  publish(base + "/boards/" + id + "/set/script", "other.txt");
  EXPECT_TRUE(waitUntil([&] { return count(readText(dir / "B1.log"), "decoded") == 1; }, 40s))
      << readText(dir / "B1.log") << serviceLog();
}

// The broker down when the service starts: the service says why at every attempt, and is online
// within 15 s of the broker coming up.
TEST_F(MqttFixture, TheBrokerComingUpLate) {
  broker.reset();
  service = serve("mqtt://127.0.0.1:" + std::to_string(brokerPort), "serve");
  std::this_thread::sleep_for(3s);
  startBroker();
  EXPECT_TRUE(waitUntil([&] { return retained(base + "/status") == "online"; }, 15s))
      << serviceLog();
  EXPECT_GE(count(serviceLog(), "127.0.0.1:" + std::to_string(brokerPort) +
                                    ": Connection refused; trying again in "),
            2)
      << serviceLog();
  EXPECT_EQ(count(serviceLog(), "mqtt: connected to 127.0.0.1"), 1) << serviceLog();
}

// A broker's name that does not resolve at the start: the service says so, goes on answering
// HTTP, looks the name up again on the usual pauses, and stops at once when asked. (A name with an
// empty label: the resolver refuses it without asking any server.)
TEST_F(MqttFixture, ABrokerNameThatDoesNotResolveLeavesHttpUp) {
  service = serve("mqtt://nosuch..invalid:" + std::to_string(brokerPort), "serve");
  ASSERT_TRUE(waitUntil(
      [&] {
        return count(serviceLog(), "mqtt: cannot look up the broker's name nosuch..invalid") >= 2;
      },
      10s))
      << serviceLog();
  EXPECT_EQ(service->wait(0ms), -1) << "still running: " << serviceLog();
  const std::string log = serviceLog();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex("http://127\\.0\\.0\\.1:(\\d+)/"))) << log;
  httplib::Client http("127.0.0.1", std::stoi(m[1]));
  http.set_connection_timeout(5);
  const auto page = http.Get("/");
  ASSERT_TRUE(page) << "HTTP answers";
  EXPECT_EQ(page->status, 401) << "without the token";
  // Stopped between two attempts: at once.
  service->signal(SIGTERM);
  EXPECT_EQ(service->wait(3s), 0) << serviceLog();
}

// mqtts:// refused by the client: each reason is in the log, and the service tries again. One
// broker with a plain listener and two of TLS, services for every case at once.
TEST_F(MqttFixture, ARefusedTlsConnectionIsSaidAndTriedAgain) {
  broker.reset();
  makeCertificates();
  const int tlsPort = testing::freeLoopbackPort(), astrayPort = testing::freeLoopbackPort();
  const std::string d = dir.string() + "/";
  std::ofstream(dir / "broker.conf")
      << "per_listener_settings false\nallow_anonymous true\npersistence false\n"
      << "listener " << brokerPort << " 127.0.0.1\n"
      << "listener " << tlsPort << " 127.0.0.1\ncertfile " << d << "server.pem\nkeyfile " << d
      << "server.key\n"
      << "listener " << astrayPort << " 127.0.0.1\ncertfile " << d << "astray.pem\nkeyfile " << d
      << "astray.key\n";
  startBroker();
  struct Case {
    const char* what;
    int port;
    const char* authority;
    const char* said;
  };
  const std::vector<Case> cases = {
      {"an authority that did not sign it", tlsPort, "stranger.pem",
       "TLS refused: the broker's certificate: unable to get local issuer certificate"},
      {"a certificate made out to another address", astrayPort, "ca.pem",
       "TLS refused: the broker's certificate is not made out to 127.0.0.1"},
      {"mqtts:// to a plain port", brokerPort, "ca.pem", "TLS: "},
  };
  std::vector<std::unique_ptr<Child>> services;
  for (std::size_t i = 0; i < cases.size(); ++i)
    services.push_back(serve("mqtts://127.0.0.1:" + std::to_string(cases[i].port),
                             "serve" + std::to_string(i), {"--mqtt-ca", d + cases[i].authority}));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto log = [&] { return readText(dir / ("serve" + std::to_string(i) + ".log")); };
    EXPECT_TRUE(waitUntil(
        [&] {
          return count(log(), std::string("mqtt: 127.0.0.1:") + std::to_string(cases[i].port) +
                                  ": " + cases[i].said) >= 2;
        },
        10s))
        << cases[i].what << "\n"
        << log();
    EXPECT_EQ(count(log(), "connected to"), 0) << cases[i].what << "\n" << log();
    EXPECT_EQ(services[i]->wait(0ms), -1) << cases[i].what << ": still running";
  }
}

// A --mqtt-ca the service cannot use is named at the start, and the service ends.
TEST_F(MqttFixture, AnAuthorityFileThatCannotBeReadIsNamed) {
  fs::create_directories(dir / "a-folder");
  std::ofstream(dir / "not-a-certificate.pem") << "hello\n";
  for (const char* file : {"missing.pem", "a-folder", "not-a-certificate.pem"}) {
    const std::string path = (dir / file).string();
    auto s = serve("mqtts://127.0.0.1:" + std::to_string(brokerPort), "serve", {"--mqtt-ca", path});
    EXPECT_NE(s->wait(10s), 0) << file << "\n" << serviceLog();
    EXPECT_EQ(count(serviceLog(), path), 1) << file << "\n" << serviceLog();
  }
}

// A board taken off the list, while the service runs and while it is stopped: its five
// configs and its state go from the broker (empty retained payloads); the other board's stay.
// A folder without scripts gives no select.
TEST_F(MqttFixture, ABoardTakenOffTheListLeavesNothingRetained) {
  listBoards({"B1", "B2"});
  startService();
  const std::string b1 = idOf("B1"), b2 = idOf("B2");
  const auto kept = [&](const std::string& board) {  // the board's retained topics
    std::istringstream lines(allRetained("#"));
    int n = 0;
    for (std::string line; std::getline(lines, line);) {
      const std::string topic = line.substr(0, line.find(' '));
      n += topic.find("/" + board + "_") != std::string::npos ||
           topic.find("/boards/" + board + "/") != std::string::npos;
    }
    return n;
  };
  ASSERT_TRUE(waitUntil([&] { return kept(b1) == 6 && kept(b2) == 6; }, 10s)) << allRetained("#");

  listBoards({"B1"});
  EXPECT_TRUE(waitUntil([&] { return kept(b2) == 0; }, 10s)) << allRetained("#");
  EXPECT_EQ(kept(b1), 6) << allRetained("#");

  service->signal(SIGTERM);
  ASSERT_EQ(service->wait(20s), 0);
  listBoards({"B2"});
  fs::remove(dir / "small.txt");
  startService();
  EXPECT_TRUE(waitUntil([&] { return kept(b1) == 0 && kept(b2) == 5; }, 10s)) << allRetained("#");
  EXPECT_EQ(count(allRetained("#"), "_script/config"), 0) << "no select without scripts";
}

// A fleet on one broker over TLS with a password: two services (in folders of their own, named
// by --name) each with a paced board; one message on nelvik/all/message reaches both boards.
// The broker asks for a user and password and shows a certificate of an authority the test
// makes with openssl; the services read the password from a file.
TEST_F(MqttFixture, AFleetMessageOverTlsReachesEveryService) {
  broker.reset();
  makeCertificates();
  const std::string passwords =
      "cd '" + dir.string() +
      "' && touch passwd && mosquitto_passwd -b passwd sign 'pass word' && "
      "chmod 644 passwd && printf 'pass word\\n' > password";
  ASSERT_EQ(std::system(passwords.c_str()), 0);
  std::ofstream(dir / "broker.conf") << "listener " << brokerPort << " 127.0.0.1\n"
                                     << "cafile " << (dir / "ca.pem").string() << "\n"
                                     << "certfile " << (dir / "server.pem").string() << "\n"
                                     << "keyfile " << (dir / "server.key").string() << "\n"
                                     << "allow_anonymous false\npassword_file "
                                     << (dir / "passwd").string() << "\npersistence false\n";
  startBroker();
  std::vector<std::unique_ptr<Child>> boards, services;
  for (const std::string name : {"a", "b"}) {
    fs::create_directories(dir / name);
    for (const char* file : {"tiny.ldf", "small.txt"}) fs::copy_file(dir / file, dir / name / file);
    std::ofstream(dir / name / "nelvik-targets.txt")
        << "- COMPORT\n+ " << (dir / ("B" + name)).string() << "\n";
    boards.push_back(startBoard({"--pace"}, "B" + name));
    services.push_back(std::make_unique<Child>(
        std::vector<std::string>{NELVIK_CLI_PATH, "serve", "--listen", "127.0.0.1:0", "--mqtt",
                                 "mqtts://sign@127.0.0.1:" + std::to_string(brokerPort),
                                 "--mqtt-ca", (dir / "ca.pem").string(), "--mqtt-password-file",
                                 (dir / "password").string(), "--name", name, "--no-ha"},
        dir / name, dir / (name + ".serve.log")));
  }
  for (const std::string name : {"a", "b"})
    ASSERT_TRUE(waitUntil(
        [&] {
          return count(readText(dir / (name + ".serve.log")), "topics under nelvik/" + name) > 0;
        },
        10s))
        << readText(dir / (name + ".serve.log")) << readText(dir / "broker.log");
  Child pub({"/usr/bin/mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(brokerPort),
             "--cafile", (dir / "ca.pem").string(), "-u", "sign", "-P", "pass word", "-t",
             "nelvik/all/message", "-m", R"({"text": "Kõigile", "then": "stay"})"},
            dir, dir / "pub.log");
  ASSERT_EQ(pub.wait(5s), 0) << readText(dir / "pub.log");
  for (const std::string name : {"Ba", "Bb"})
    EXPECT_TRUE(
        waitUntil([&] { return count(readText(dir / (name + ".log")), "decoded") == 1; }, 40s))
        << name << ": " << readText(dir / (name + ".log"));
}

}  // namespace
}  // namespace nelvik
