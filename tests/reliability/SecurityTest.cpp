// What must not get out, what must not get in, and whom a session trusts.
#include <gmock/gmock.h>

#include <openssl/ssl.h>
#include <sys/resource.h>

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

TEST_F(Secrets, AreNeverSaidAndEveryAnswerComesToOneOutcomeInBoundedMemory) {
  constexpr std::size_t maxSize = 64 << 10;
  const auto raw = [](const std::string& headers, const std::string& rest) {
    return text("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + headers + "\r\n" + rest);
  };
  const std::string valid = R"({"result":true})", full = valid + std::string(maxSize - valid.size(), ' ');
  const std::string length = "Content-Length: " + std::to_string(maxSize), noJson = "unknownJsonData";
  const std::string badCoding = "network NSURLErrorDomain -1016", tooLarge = "network NSURLErrorDomain -1103";
  // An answer, what an operation with an empty result comes to, and one whose result is a record, where that is asked.
  std::vector<std::tuple<Answer, std::string, std::string>> rows = {
      {http(299, "Application/JSON ; charset=utf-8", "\xEF\xBB\xBF" + valid), "success", "success"},
      {json(R"({"result":"CANARY","CANARY":1})"), "success", noJson},
      {json("\"CANARY\""), "success", noJson},
      {http(204, "", ""), "success", noJson},
      {json(""), notJson, notJson},
      {{{Step::reset}}, lost, lost},
      {raw(length + "\r\n", full), "success", "success"},
      {raw("", full), "success", "success"},
      {raw(length + "0\r\n", ""), tooLarge, tooLarge},
      {raw("", full + ' '), tooLarge, tooLarge},
      {raw("", '[' + repeat("0,", maxSize / 2 - 1) + "0]"), tooLarge, ""},  // its values take more
      {raw("", std::string(60'000, '[')), notJson, ""},
      {raw(repeat("X: " + std::string(1000, 'x') + "\r\n", 2000), ""), badAnswer, ""},
      {text("HTTP/1.1 200 OK\r\nX: " + std::string(2 << 20, ' ')), badAnswer, ""},
      {text(repeat("HTTP/1.1 103 Early Hints\r\nX: y\r\n\r\n", 60'000)), badAnswer, ""}};
  // What the fuzz target begins with.
  const std::filesystem::path corpus = std::filesystem::path(__FILE__).parent_path() / "../../fuzz/corpus/answers";
  const std::vector<std::pair<std::string, std::vector<const char*>>> seeds = {
      {"success",
       {"100-then-200", "103-then-200", "200-charset", "200-chunked", "200-deflate", "200-gzip", "200-hsts",
        "200-record", "200-until-close", "205", "folded-header", "http-1.0", "two-lengths"}},
      {lost, {"101", "200-chunked-cut", "200-cut", "nothing"}},
      {badCoding, {"200-deflate-broken", "200-gzip-two-members"}},  // libcurl decodes no more than one
      {tooLarge, {"200-bomb", "200-brotli-bomb", "200-zstd-bomb"}},
      {badAnswer, {"200-folded-first", "200-length-negative", "200-length-text", "http-0.9", "not-http"}},
      {notJson, {"200-gzip-cut", "200-trailing"}},
      {invalid,
       {"200-jsonp", "200-no-type", "200-other-type", "302-elsewhere", "304", "400-empty", "400-no-code",
        "400-null-message", "400-text", "400-wrong-list", "403", "500"}},
      {"validationError CANARY", {"400-list"}},
      {"validationError ", {"400-empty-first"}},
      {"validationError No.", {"400-message"}},
      {"notAuthorized", {"401"}},
      {"network NSURLErrorDomain -1007", {"307-endless"}}};
  for (const auto& [outcome, names] : seeds)
    for (const char* name : names) {
      std::ifstream file(corpus / name, std::ios::binary);
      EXPECT_TRUE(file.is_open()) << name;
      rows.emplace_back(text({std::istreambuf_iterator<char>(file), {}}), outcome, "");
    }
  const auto outcome = [this](const auto& promise) {
    const auto result = promise.get();
    return result ? "success" : add(result.error());
  };
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  for (auto& [answer, ofUnit, ofRecord] : rows) {
    SCOPED_TRACE(answer[0].bytes.substr(0, 500));
    answer.push_back(closing);
    ScriptedServer server({answer});
    const auto service = [&] {  // anew, for the server closes its connection
      return HttpApiService(server.url(),
                            {.httpAdditionalHeaders = {{"Cookie", "CANARY"}, {"X-App", "CANARY"}},
                             .timeoutIntervalForRequest = 5s * slack,
                             .maximumResponseSize = maxSize},
                            "CANARY");
    };
    EXPECT_EQ(outcome(service().registerDevice("CANARY", "CANARY", "CANARY", "CANARY", "CANARY", "CANARY",
                                               DeviceOrientation::left, "CANARY")),
              ofUnit);
    EXPECT_EQ(ofRecord.empty() ? "" : outcome(service().checkIfValidated("CANARY")), ofRecord);
    for (const Received& request : server.requests()) EXPECT_THAT(request.raw, HasSubstr("CANARY"));
  }
  getrusage(RUSAGE_SELF, &after);
  const bool emulated = std::getenv("HALVERNAPI_EMULATED") != nullptr;  // by what takes memory itself
  EXPECT_TRUE(emulated || after.ru_maxrss - before.ru_maxrss < 32 * 1024 * slack) << "from KiB " << before.ru_maxrss;
  EXPECT_GE(said.size(), 3 * rows.size());  // of each call three lines, at least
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

// Before the process uses OpenSSL, where it is the first test of its process.
TEST(EnvironmentVariables, AndFilesOfTheUserChangeNothing) {
  const std::string lenient = testing::TempDir() + "lenient-" + std::to_string(::getpid());
  std::ofstream(lenient) << "openssl_conf=a\n[a]\nssl_conf=b\n[b]\nsystem_default=c\n[c]\nMinProtocol=TLSv1\n"
                            "CipherString=DEFAULT@SECLEVEL=0\n";
  setenv("OPENSSL_CONF", lenient.c_str(), 1);
  const Identity identity, old({.newestProtocol = TLS1_1_VERSION});
  std::filesystem::remove(lenient);  // it has been read
  const std::string& home = identity.directory;
  const std::string deaf = "http://127.0.0.1:1";
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    setenv(name, deaf.c_str(), 1);
  for (const char* name : {"no_proxy", "NO_PROXY"}) setenv(name, "127.0.0.1", 1);
  setenv("SSL_CERT_FILE", identity.file().c_str(), 1);
  setenv("SSLKEYLOGFILE", (home + "/keys").c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  std::ofstream(home + "/.netrc") << "machine 127.0.0.1 login user password CANARY\n";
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
  ScriptedServer outdated({json("{}")}, old.channels);
  EXPECT_EQ(outcome({.certificateAuthorityFile = old.file()}, outdated), "network NSURLErrorDomain -1200");
  for (const ScriptedServer* server : {&plain, &secure})
    EXPECT_EQ(server->requests().at(0).header("Authorization"), std::nullopt);
  EXPECT_EQ(std::ifstream(home + "/keys").peek(), std::ifstream::traits_type::eof());  // and no session key
}

}  // namespace
}  // namespace HalvernApi::Tests
