// Tests that no secret leaks, that hostile answers and injected headers are refused, and which servers a session
// trusts.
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

const std::string secret = "CANARY";

// Collects log lines and error texts, and expects at the end that none contains the secret. Ignores the bodies on
// standard output.
class Secrets : public testing::Test {
 protected:
  Secrets() {
    Environment::log = [this](const std::string& line) { add(line); };
  }
  ~Secrets() override {
    Environment::log = nullptr;
    for (const std::string& text : said) EXPECT_THAT(text, Not(HasSubstr(secret)));
  }
  template <class... T>
  void add(const T&... values) {
    std::ostringstream out;
    (void)(out << ... << values);
    said.push_back(out.str());
  }
  template <class T>
  std::string outcome(const Promise<T, Error>& promise) {
    const auto result = promise.get();
    if (result) return "success";
    const Error& error = result.error();
    const NSError* const platform = error.platformError();
    add(error, error.description(), platform ? platform->description() + platform->localizedDescription : "");
    return wordsFor(error);
  }
  // Expects that `login` has the given outcome for each answer, and that memory stays bounded. `registerDevice`, which
  // decodes no record, succeeds if only the record is wrong.
  void expectOutcomes(std::vector<std::pair<Answer, std::string>> rows) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    for (auto& [answer, expected] : rows) {
      SCOPED_TRACE(answer[0].bytes.substr(0, 500));
      answer.push_back(closing);
      ScriptedServer server({answer});
      const URLSessionConfiguration configuration = {.httpAdditionalHeaders = {{"Cookie", secret}, {"X-App", secret}},
                                                     .timeoutIntervalForRequest = 5s * slack,
                                                     .maximumResponseSize = maxSize};
      // One service per call, because the server closes the connection.
      HttpApiService one(server.url(), configuration, secret), other(server.url(), configuration, secret);
      EXPECT_EQ(outcome(one.login(secret, secret, secret, secret)), expected);
      EXPECT_EQ(outcome(other.registerDevice(secret, secret, secret, secret, secret, secret, DeviceOrientation::left,
                                             secret)),
                expected == "unknownJsonData" ? "success" : expected);
      for (const Received& request : server.requests()) EXPECT_THAT(request.raw, HasSubstr(secret));
    }
    getrusage(RUSAGE_SELF, &after);
    const bool isEmulated = std::getenv("HALVERNAPI_EMULATED") != nullptr;  // QEMU itself uses memory
    EXPECT_TRUE(isEmulated || after.ru_maxrss - before.ru_maxrss < 32 * 1024 * slack)
        << "KiB from " << before.ru_maxrss;
    EXPECT_GE(said.size(), 6 * rows.size());  // six log lines per row
  }
  static constexpr std::size_t maxSize = 64 << 10;
  std::vector<std::string> said;  // needs no mutex: only one call is made at a time
};
using Answers = Secrets;

// The name of each folder of the corpus is the outcome of the answers in it, with "_" for each space.
TEST_F(Answers, OfTheCorpusHaveTheOutcomeOfTheirFolder) {
  std::vector<std::pair<Answer, std::string>> rows;
  for (const auto& seed : std::filesystem::recursive_directory_iterator(CORPUS)) {
    if (seed.is_directory()) continue;
    std::string folder = seed.path().parent_path().filename();
    std::ranges::replace(folder, '_', ' ');
    std::ifstream file(seed.path(), std::ios::binary);
    rows.emplace_back(text({std::istreambuf_iterator<char>(file), {}}), folder);
  }
  expectOutcomes(rows);
}

TEST_F(Answers, OfEverySizeHaveOneOutcomeInBoundedMemory) {
  const auto raw = [](const std::string& headers, const std::string& rest) {
    return text("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + headers + "\r\n" + rest);
  };
  const std::string full = "{}" + std::string(maxSize - 2, ' '), length = "Content-Length: " + std::to_string(maxSize);
  const std::string tooLarge = "network NSURLErrorDomain -1103", noRecord = "unknownJsonData";
  expectOutcomes({{raw(length + "\r\n", full), noRecord},
                  {raw("", full), noRecord},
                  {raw(length + "0\r\n", " "), tooLarge},
                  {raw("", full + ' '), tooLarge},
                  {raw("", '[' + repeat("0,", maxSize / 2 - 1) + "0]"), tooLarge},  // the JSON values need more memory
                  {raw("", std::string(60'000, '[')), notJson},
                  {raw(repeat("X: " + std::string(1000, 'x') + "\r\n", 2000), ""), badAnswer},
                  {text("HTTP/1.1 200 OK\r\nX: " + std::string(2 << 20, ' ')), badAnswer},
                  {text(repeat("HTTP/1.1 103 Early Hints\r\nX: y\r\n\r\n", 60'000)), badAnswer},
                  {{{Step::reset}}, lost}});
}

TEST_F(Secrets, AreNotPrintedWithRecordsAndErrors) {
  add(AuthenticationResponse(true, true, secret, secret, {}, {}, secret), ServerErrorResponse(1, secret, {{secret}}),
      Audiogram(DeviceOrientation::left, secret, secret, {}), Error::validationError(secret),
      JsonDecodeError::wrongType(JsonValue(secret), "String"), JsonDecodeError::wrongEnumRawValue(secret, "Sex"));
  add(ConfigurationResponse(secret, secret + secret), ForgotPasswordResponse(true), ValidatedEmailResponse(false));
  EXPECT_EQ(said.back(),
            "ConfigurationResponse(left: 6 characters, right: 12 characters)ForgotPasswordResponse(result: true)"
            "ValidatedEmailResponse(result: false)");
}

TEST_F(Secrets, InUrlsOfServersAndProxiesAreNeverPrinted) {
  for (const char* front :
       {"http://user:CANARY@", "https://:CANARY@", "ftp://user:CANARY@", "user:CANARY@", "http:/user:CANARY@",
        "http:user:CANARY@", "http:///user:CANARY@", "http:\\\\user:CANARY@", "http://user:CANARY@user:CANARY@",
        "http://user:p:CANARY@", "http://user:?CANARY@", "http://user:#CANARY@"})
    for (const char* host : {"127.0.0.1:1", "no.such.example", "127.0.0.1:99999", "", "a b", "[::1", "x%zz"}) {
      const std::string url = std::string(front) + host;
      HttpApiService direct(url, {}, "key"), proxied("http://127.0.0.1:1", {.proxyUrl = url}, "key");
      for (HttpApiService* service : {&direct, &proxied})
        EXPECT_NE(outcome(service->resendValidationEmail("token")), "success");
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
  std::vector<std::string> bad = {"\xff", "\xc0\xaf", "\xed\xa0\x80", "ok\xe2\x82"};
  for (const std::string& text : bad) {
    EXPECT_EQ(outcomeOf(service.login("ok", text, "ok", "ok")), badBody);
    EXPECT_EQ(outcomeOf(service.profile({{DeviceOrientation::left, "s", text, {}}}, "token")), badBody);
  }
  for (int byte = 0; byte < 0x80; ++byte)
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) bad.push_back({'a', static_cast<char>(byte), 'b'});
  for (const std::string& text : bad) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(outcome("X-App", "value", text), badHeader);
    EXPECT_EQ(outcome("X-App", "value", "key", text), badHeader);
    EXPECT_EQ(outcome("X-App", text), badHeader);
    EXPECT_EQ(outcome(text, "value"), badHeader);
  }
  for (const char* name : {"", "X App", "X:App", "X;App", "Content-Length", "transfer-encoding", "Expect"})
    EXPECT_EQ(outcome(name, "100"), badHeader);
  const auto notANumber = service.profile({{DeviceOrientation::left, "s", "t", {{1, std::nan("")}}}}, "token");
  EXPECT_EQ(outcomeOf(notANumber), badBody);
  EXPECT_EQ(server.connections(), 0);
  for (const char* good : {"\tvalue", " "}) EXPECT_EQ(outcome("X-App", good), "success");
}

TEST(Tls, IsRefusedBeforeARequestIsSentUnlessTheServerIsTheRightOne) {
  const Identity stranger;
  const std::string failed = "network NSURLErrorDomain -1200", expired = "network NSURLErrorDomain -1201";
  const std::string untrusted = "network NSURLErrorDomain -1202", notYetValid = "network NSURLErrorDomain -1204";
  const std::optional<std::string> own = "", none = std::nullopt;
  const std::vector<std::tuple<Identity::Terms, std::optional<std::string>, std::string>> rows = {
      {{}, own, "success"},
      {{.newestProtocol = TLS1_2_VERSION}, own, "success"},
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
    const auto authority = file == own ? identity.file() : file;
    EXPECT_EQ(outcomeWith({.certificateAuthorityFile = authority}, server.url()), outcome);
    EXPECT_TRUE(outcome == "success" || server.awaitClosed(1));  // the server has read everything that was sent
    EXPECT_EQ(server.requests().size(), outcome == "success" ? 1 : 0);
    ScriptedServer proxy({json("{}")}, identity.channels);
    const URLSessionConfiguration proxied{.certificateAuthorityFile = authority, .proxyUrl = proxy.url()};
    EXPECT_EQ(outcomeWith(proxied, "http://no.such.example"), outcome);
    EXPECT_EQ(proxy.requests().size(), outcome == "success" ? 1 : 0);
  }
  const Identity identity;
  const std::string pin = identity.pin(), other = stranger.pin();
  std::string notCanonical = pin;
  ++notCanonical[42];  // with an unused bit that is not 0
  const std::vector<std::pair<std::vector<std::string>, bool>> pinned = {
      {{pin}, true},      {{other, pin}, true},         {{other}, false},           {{pin, "no hash"}, false},
      {{pin, ""}, false}, {{pin, notCanonical}, false}, {{"sha256//" + pin}, false}};
  for (const auto& [pins, isRight] : pinned) {
    SCOPED_TRACE(testing::PrintToString(pins));
    ScriptedServer server({json("{}")}, identity.channels), http({json("{}")});
    SessionManager session({.certificateAuthorityFile = identity.file(), .pinnedPublicKeys = pins});
    EXPECT_EQ(outcomeOf(call(session, server.url())), isRight ? "success" : untrusted);
    EXPECT_EQ(server.requests().size(), isRight ? 1 : 0);
    EXPECT_EQ(server.connections(), isRight || pins[0] == other ? 1 : 0);  // no connection if a pin is not a hash
    EXPECT_EQ(outcomeOf(call(session, http.url())), untrusted);
    EXPECT_EQ(http.connections(), 0);
  }
  ScriptedServer plain({json("{}")}, nullptr, http(400, "", ""));
  EXPECT_EQ(outcomeWith({.certificateAuthorityFile = stranger.file()}, "https://" + plain.authority()), failed);
}

// OPENSSL_CONF only has an effect if this is the first test in its process that uses OpenSSL.
TEST(EnvironmentVariables, AndFilesOfTheUserChangeNothing) {
  const std::string lenient = testing::TempDir() + "lenient-" + std::to_string(::getpid());
  std::ofstream(lenient) << "openssl_conf=a\n[a]\nssl_conf=b\n[b]\nsystem_default=c\n[c]\nMinProtocol=TLSv1\n"
                            "CipherString=DEFAULT@SECLEVEL=0\n";
  setenv("OPENSSL_CONF", lenient.c_str(), 1);
  const Identity identity, old({.newestProtocol = TLS1_1_VERSION});
  std::filesystem::remove(lenient);  // OpenSSL has read it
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
  EXPECT_EQ(outcomeWith({.proxyUrl = deaf}, plain.url()), refused);  // no_proxy has no effect
  unsetenv("no_proxy"), unsetenv("NO_PROXY");
  EXPECT_EQ(outcomeWith({}, plain.url()), "success");
  EXPECT_EQ(outcomeWith({.certificateAuthorityFile = identity.file()}, secure.url()), "success");
  EXPECT_EQ(outcomeWith({}, secure.url()), "network NSURLErrorDomain -1202");
  ScriptedServer outdated({json("{}")}, old.channels);
  const std::string authority = old.file(), failed = "network NSURLErrorDomain -1200";
  EXPECT_EQ(outcomeWith({.certificateAuthorityFile = authority}, outdated.url()), failed);
  EXPECT_EQ(outcomeWith({.certificateAuthorityFile = authority, .proxyUrl = outdated.url()}, plain.url()), failed);
  for (const ScriptedServer* server : {&plain, &secure})
    EXPECT_EQ(server->requests().at(0).header("Authorization"), std::nullopt);
  EXPECT_EQ(std::ifstream(home + "/keys").peek(), std::ifstream::traits_type::eof());  // no session key was written
}

}  // namespace
}  // namespace HalvernApi::Tests
