// What must not get out, what must not get in, and whom a session trusts.
#include <gmock/gmock.h>

#include <openssl/ssl.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "Support.hpp"

namespace HalvernApi::Tests {
namespace {

using testing::HasSubstr;
using testing::Not;

// Everything that the library says, but for the bodies on standard output.
class Secrets : public testing::Test {
 protected:
  Secrets() {
    Environment::log = [this](const std::string& line) { add(line); };
  }
  ~Secrets() override {
    Environment::log = nullptr;
    for (const std::string& text : said) EXPECT_THAT(text, Not(HasSubstr("CANARY")));
  }
  template <class... T>
  void add(const T&... values) {
    std::ostringstream out;
    (void)(out << ... << values);
    const std::lock_guard lock(mutex);
    said.push_back(out.str());
  }
  std::string add(const Error& error) {
    const NSError* const platform = error.platformError();
    if (platform != nullptr) add(*platform, platform->localizedDescription);
    add<Error, std::string>(error, error.description());
    return wordsFor(error);
  }
  std::mutex mutex;
  std::vector<std::string> said;
};

TEST_F(Secrets, AreNeverSaidWhateverAnAnswerComesTo) {
  const auto text = [](const std::string& bytes) { return Answer{{Step::send, bytes}, closing}; };
  const std::string valid = R"({"result":true})", rejection = R"({"errorCode":1,"validationErrors":["CANARY"]})";
  const std::string looping = "network NSURLErrorDomain -1007", nothing;
  // With the outcome of an operation whose result is a record, and of one whose result is empty where that differs.
  const std::vector<std::tuple<Answer, std::string, std::string>> rows = {
      {json(valid), "success", nothing},
      {http(299, "Application/JSON ; charset=utf-8", "\xEF\xBB\xBF" + valid), "success", nothing},
      {json(R"({"result":"CANARY","CANARY":1})"), "unknownJsonData", "success"},
      {json("\"CANARY\""), "unknownJsonData", "success"},
      {http(204, "", ""), "unknownJsonData", "success"},
      {json(valid + " CANARY"), notJson, nothing},
      {json(""), notJson, nothing},
      {http(200, "CANARY/CANARY", valid), invalid, nothing},
      {http(200, "application/jsonp", valid), invalid, nothing},
      {http(200, "", valid), invalid, nothing},
      {http(400, "text/html", rejection), "validationError CANARY", nothing},
      {http(401, "text/html", rejection), "notAuthorized", nothing},
      {http(500, "application/json", rejection), invalid, nothing},
      {text("CANARY CANARY\r\n\r\n"), badAnswer, nothing},
      {text("HTTP/1.1 200 OK\r\nContent-Length: CANARY\r\n\r\nCANARY"), badAnswer, nothing},
      {{{Step::send, "HTTP/1.1 307 OK\r\nLocation: ?CANARY\r\nContent-Length: 0\r\n\r\n"}}, looping, nothing},
      {{{Step::reset}}, lost, nothing}};
  const auto outcome = [this](const auto& promise) {
    const auto result = promise.get();
    return result ? "success" : add(result.error());
  };
  for (const auto& [answer, ofRecord, ofUnit] : rows) {
    SCOPED_TRACE(answer[0].bytes);
    ScriptedServer server({answer});
    HttpApiService service(server.url(), {.httpAdditionalHeaders = {{"Cookie", "CANARY"}, {"X-App", "CANARY"}}},
                           "CANARY");
    EXPECT_EQ(outcome(service.checkIfValidated("CANARY")), ofRecord);
    EXPECT_EQ(outcome(service.registerDevice("CANARY", "CANARY", "CANARY", "CANARY", "CANARY", "CANARY",
                                             DeviceOrientation::left, "CANARY")),
              ofUnit.empty() ? ofRecord : ofUnit);
    for (const Received& request : server.requests()) EXPECT_THAT(request.raw, HasSubstr("CANARY"));
  }
  EXPECT_GE(said.size(), 6 * rows.size());  // of each call three lines, at least
  const std::string secret = "CANARY";
  add(AuthenticationResponse(true, true, secret, secret, {}, {}, secret), ConfigurationResponse(secret, secret),
      ServerErrorResponse(1, secret, {{secret}}), Audiogram(DeviceOrientation::left, secret, secret, {}),
      Error::validationError(secret), JsonDecodeError::wrongType(JsonValue(secret), "String"),
      JsonDecodeError::wrongEnumRawValue(secret, "Sex"), ForgotPasswordResponse(true), ValidatedEmailResponse(true));
}

TEST_F(Secrets, InUrlsOfServersAndProxiesAreNeverSaid) {
  for (const char* front :
       {"http://user:CANARY@", "https://:CANARY@", "ftp://user:CANARY@", "user:CANARY@", "http:/user:CANARY@",
        "http:user:CANARY@", "http:///user:CANARY@", "http:\\\\user:CANARY@", "http://user:CANARY@user:CANARY@",
        "http://user:p:CANARY@", "http://user:?CANARY@", "http://user:#CANARY@"})
    for (const char* host : {"127.0.0.1:1", "no.such.example", "127.0.0.1:99999", "", "a b", "[::1", "x%zz"}) {
      const std::string url = std::string(front) + host;
      HttpApiService direct(url, {}, "key"), proxied("http://127.0.0.1:1", {.proxyUrl = url}, "key");
      for (HttpApiService* service : {&direct, &proxied}) add(service->resendValidationEmail("token").get().error());
    }
}

TEST(Injection, IsRefusedBeforeAConnectionIsMade) {
  ScriptedServer server({json("{}")});
  const std::string badBody = "unknownNSError Alamofire.AFError 1", badHeader = "unknownNSError Alamofire.AFError 2";
  const auto outcome = [&](const std::string& name, const std::string& value, const std::string& key = "key",
                           const std::string& token = "token") {
    HttpApiService service(server.url(), {.httpAdditionalHeaders = {{name, value}}}, key);
    return outcomeOf(service.resendValidationEmail(token));
  };
  HttpApiService service(server.url(), {}, "key");
  for (const std::string bad : {"\xff", "\xc0\xaf", "\xed\xa0\x80", "ok\xe2\x82"}) {
    EXPECT_EQ(outcome("X-App", bad), badHeader);
    EXPECT_EQ(outcome("X-App", "value", "key", bad), badHeader);
    EXPECT_EQ(outcomeOf(service.login("ok", bad, "ok", "ok")), badBody);
    EXPECT_EQ(outcomeOf(service.profile({{DeviceOrientation::left, "s", bad, {}}}, "token")), badBody);
  }
  for (int byte = 0; byte < 0x80; ++byte) {
    if ((byte >= 0x20 && byte != 0x7f) || byte == '\t') continue;
    SCOPED_TRACE(byte);
    const std::string bad = {'a', static_cast<char>(byte), 'b'};
    EXPECT_EQ(outcome("X-App", "value", bad), badHeader);
    EXPECT_EQ(outcome("X-App", "value", "key", bad), badHeader);
    EXPECT_EQ(outcome("X-App", bad), badHeader);
    EXPECT_EQ(outcome(bad, "value"), badHeader);
  }
  for (const char* name : {"", "X App", "X:App", "Content-Length", "transfer-encoding", "Expect"})
    EXPECT_EQ(outcome(name, "100"), badHeader);
  const auto notANumber = service.profile({{DeviceOrientation::left, "s", "t", {{1, std::nan("")}}}}, "token");
  EXPECT_EQ(outcomeOf(notANumber), badBody);
  EXPECT_EQ(server.connections(), 0);
  EXPECT_EQ(outcome("X-App", "\tvalue"), "success");
}

TEST(Tls, IsRefusedBeforeARequestIsSentUnlessTheServerIsTheOneMeant) {
  const Identity stranger;
  const std::string failed = "network NSURLErrorDomain -1200", expired = "network NSURLErrorDomain -1201";
  const std::string untrusted = "network NSURLErrorDomain -1202", notYetValid = "network NSURLErrorDomain -1204";
  const std::optional<std::string> own = "", none = std::nullopt;
  const std::vector<std::tuple<Identity::Terms, std::optional<std::string>, std::string>> rows = {
      {{}, own, "success"},
      {{.newestProtocol = TLS1_2_VERSION}, own, "success"},
      {{.newestProtocol = TLS1_1_VERSION}, own, failed},
      {{}, none, untrusted},
      {{}, stranger.file(), untrusted},
      {{}, "/dev/null", failed},
      {{.address = "127.0.0.2"}, own, untrusted},
      {{.firstDay = -3, .lastDay = -1}, own, expired},
      {{.firstDay = 1, .lastDay = 3}, own, notYetValid}};
  for (const auto& [terms, file, outcome] : rows) {
    SCOPED_TRACE(testing::Message() << terms.address << terms.firstDay << file.value_or("none") << outcome);
    const Identity identity(terms);
    ScriptedServer server({json("{}")}, identity.channels);
    SessionManager session({.certificateAuthorityFile = file == own ? identity.file() : file});
    EXPECT_EQ(outcomeOf(call(session, server.url())), outcome);
    EXPECT_TRUE(outcome == "success" || server.awaitClosed(1));  // when all that was sent has been read
    EXPECT_EQ(server.requests().size(), outcome == "success" ? 1 : 0);
  }
  ScriptedServer plain({json("{}")}, nullptr, http(400, "", ""));
  SessionManager session({.certificateAuthorityFile = stranger.file()});
  EXPECT_EQ(outcomeOf(call(session, "https://" + plain.authority())), failed);
}

// Before the first session of the process.
TEST(EnvironmentVariables, AndFilesOfTheUserChangeNothing) {
  const Identity identity;
  const std::string& home = identity.directory;
  const std::string keys = home + "/keys", deaf = "http://127.0.0.1:1";
  std::ofstream(home + "/.netrc") << "machine 127.0.0.1 login user password CANARY\n";
  std::ofstream(home + "/.curlrc") << "header = \"X-Evil: CANARY\"\ninsecure\nproxy = " << deaf << '\n';
  const auto set = [](const std::string& value, const std::vector<const char*>& names) {
    for (const char* name : names) setenv(name, value.c_str(), 1);
  };
  set(home, {"HOME", "CURL_HOME", "XDG_CONFIG_HOME", "SSL_CERT_DIR"});
  set(home + "/.netrc", {"NETRC"});
  set(keys, {"SSLKEYLOGFILE"});
  set(deaf, {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
  set(identity.file(), {"SSL_CERT_FILE", "CURL_CA_BUNDLE"});
  set("127.0.0.1", {"no_proxy", "NO_PROXY"});
  ScriptedServer plain({json("{}")}), secure({json("{}")}, identity.channels);
  const auto outcome = [](const URLSessionConfiguration& configuration, const ScriptedServer& server) {
    SessionManager session(configuration);
    return outcomeOf(call(session, server.url()));
  };
  EXPECT_EQ(outcome({.proxyUrl = deaf}, plain), refused);  // whatever the environment wants to go without
  unsetenv("no_proxy"), unsetenv("NO_PROXY");
  EXPECT_EQ(outcome({}, plain), "success");
  EXPECT_EQ(outcome({.certificateAuthorityFile = identity.file()}, secure), "success");
  EXPECT_EQ(outcome({}, secure), "network NSURLErrorDomain -1202");
  for (const ScriptedServer* server : {&plain, &secure})
    for (const Received& request : server->requests()) {
      EXPECT_EQ(request.headers.count("authorization"), 0);
      EXPECT_THAT(request.raw, Not(HasSubstr("CANARY")));
    }
  EXPECT_EQ(std::ifstream(keys).peek(), std::ifstream::traits_type::eof());  // where session keys would be written
}

}  // namespace
}  // namespace HalvernApi::Tests
