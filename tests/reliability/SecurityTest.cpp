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
  void add(const std::string& text) {
    const std::lock_guard lock(mutex);
    said.push_back(text);
  }
  void add(const Error& error) {
    std::ostringstream out;
    out << error << error.description();
    if (const NSError* platform = error.platformError()) out << *platform << platform->localizedDescription;
    add(out.str());
  }
  std::mutex mutex;
  std::vector<std::string> said;
};

TEST_F(Secrets, OfRequestsAndAnswersAreNeverSaid) {
  const std::vector<std::pair<Answer, Error::Case>> rows = {
      {json(R"({"isSuccessful":"CANARY","CANARY":1})"), Error::Case::unknownJsonData},
      {json(R"({"isSuccessful":CANARY})"), Error::Case::unknownNSError},
      {http(200, "CANARY/CANARY", "CANARY"), Error::Case::unknownNSError},
      {http(400, "application/json", R"({"errorCode":1,"message":"CANARY"})"), Error::Case::validationError},
      {http(401, "application/json", R"({"errorCode":1,"message":"CANARY"})"), Error::Case::notAuthorized},
      {{{Step::send, "CANARY CANARY\r\n\r\n"}, {Step::close}}, Error::Case::network},
      {{{Step::send, "HTTP/1.1 200 OK\r\nContent-Length: CANARY\r\n\r\nCANARY"}, {Step::close}}, Error::Case::network},
      {{{Step::send, "HTTP/1.1 307 OK\r\nLocation: ?CANARY\r\nContent-Length: 0\r\n\r\n"}}, Error::Case::network},
      {{{Step::reset}}, Error::Case::network}};
  const URLSessionConfiguration configuration{
      .httpAdditionalHeaders = {{"Authorization", "Basic CANARY"}, {"Cookie", "CANARY"}, {"X-App", "CANARY"}}};
  for (const auto& [answer, kind] : rows) {
    ScriptedServer server({answer});
    HttpApiService service(server.url(), configuration, "CANARY");
    const auto signedIn = service.login("CANARY", "CANARY", "CANARY", "CANARY").get();
    const auto validated = service.checkIfValidated("CANARY").get();
    ASSERT_TRUE(!signedIn && !validated);
    for (const Error& error : {signedIn.error(), validated.error()}) {
      EXPECT_EQ(error.kind(), kind);
      add(error);
    }
    for (const Received& request : server.requests()) EXPECT_THAT(request.raw, HasSubstr("CANARY"));
  }
  EXPECT_GE(said.size(), 8 * rows.size());  // of each call three lines and its error
}

TEST_F(Secrets, InRecordsAndErrorsAreNeverPrinted) {
  const auto print = [this](const auto&... values) {
    std::ostringstream out;
    ((out << values), ...);
    add(out.str());
    EXPECT_FALSE(out.str().empty());
  };
  const std::string secret = "CANARY";
  print(AuthenticationResponse(true, true, secret, secret, {}, {}, secret), ConfigurationResponse(secret, secret),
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
      for (HttpApiService* service : {&direct, &proxied}) {
        const auto result = service->resendValidationEmail("token").get();
        ASSERT_FALSE(result);
        add(result.error());
      }
    }
}

TEST(Injection, IsRefusedBeforeAConnectionIsMade) {
  ScriptedServer server({json("{}")});
  const std::string badBody = "unknownNSError Alamofire.AFError 1", badHeader = "unknownNSError Alamofire.AFError 2";
  const auto outcome = [&](const std::string& name, const std::string& value, const std::string& key,
                           const std::string& token) {
    HttpApiService service(server.url(), {.httpAdditionalHeaders = {{name, value}}}, key);
    return outcomeOf(service.resendValidationEmail(token));
  };
  HttpApiService service(server.url(), {}, "key");
  for (const std::string bad : {"\xff", "\xc0\xaf", "\xed\xa0\x80", "ok\xe2\x82"}) {
    EXPECT_EQ(outcome("X-App", bad, "key", "token"), badHeader);
    EXPECT_EQ(outcome("X-App", "value", "key", bad), badHeader);
    EXPECT_EQ(outcomeOf(service.login("ok", bad, "ok", "ok")), badBody);
    EXPECT_EQ(outcomeOf(service.profile({{DeviceOrientation::left, "s", bad, {}}}, "token")), badBody);
  }
  for (int byte = 0; byte < 0x80; ++byte) {
    if ((byte >= 0x20 && byte != 0x7f) || byte == '\t') continue;
    SCOPED_TRACE(byte);
    const std::string bad = {'a', static_cast<char>(byte), 'b'};
    EXPECT_EQ(outcome("X-App", "value", bad, "token"), badHeader);
    EXPECT_EQ(outcome("X-App", "value", "key", bad), badHeader);
    EXPECT_EQ(outcome("X-App", bad, "key", "token"), badHeader);
    EXPECT_EQ(outcome(bad, "value", "key", "token"), badHeader);
  }
  for (const char* name : {"", "X App", "X:App", "Content-Length", "transfer-encoding", "Expect"})
    EXPECT_EQ(outcome(name, "100", "key", "token"), badHeader);
  const auto notANumber = service.profile({{DeviceOrientation::left, "s", "t", {{1, std::nan("")}}}}, "token");
  EXPECT_EQ(outcomeOf(notANumber), badBody);
  EXPECT_EQ(server.connections(), 0);
  EXPECT_EQ(outcome("X-App", "\tvalue", "key", "token"), "success");
}

TEST(Tls, IsRefusedBeforeARequestIsSentUnlessTheServerIsTheOneMeant) {
  const Authority authority, other;
  constexpr int good = 0, failed = -1200, expired = -1201, untrusted = -1202, notYetValid = -1204;
  const std::vector<std::tuple<Certificate, std::optional<std::string>, int>> rows = {
      {{}, authority.file(), good},
      {{.newestProtocol = TLS1_2_VERSION}, authority.file(), good},
      {{.newestProtocol = TLS1_1_VERSION}, authority.file(), failed},
      {{}, std::nullopt, untrusted},
      {{}, other.file(), untrusted},
      {{}, "/dev/null", failed},
      {{.address = "127.0.0.2"}, authority.file(), untrusted},
      {{.firstDay = -3, .lastDay = -1}, authority.file(), expired},
      {{.firstDay = 1, .lastDay = 3}, authority.file(), notYetValid}};
  for (const auto& [certificate, file, code] : rows) {
    SCOPED_TRACE(testing::Message() << certificate.address << certificate.firstDay << file.value_or("") << code);
    ScriptedServer server({json("{}")}, authority.channels(certificate));
    SessionManager session({.certificateAuthorityFile = file});
    EXPECT_EQ(outcomeOf(call(session, "https://" + server.authority())),
              code == good ? "success" : "network NSURLErrorDomain " + std::to_string(code));
    EXPECT_TRUE(code == good || server.awaitClosed(1));  // when all that was sent has been read
    EXPECT_EQ(server.requests().size(), code == good ? 1 : 0);
  }
  ScriptedServer plain({json("{}")}, nullptr, http(400, "", ""));
  SessionManager session({.certificateAuthorityFile = authority.file()});
  EXPECT_EQ(outcomeOf(call(session, "https://" + plain.authority())), "network NSURLErrorDomain -1200");
}

// To be called before the first session of a process; says how much is wrong.
int callsInAHostileEnvironment() {
  const Authority authority;
  const std::string& home = authority.directory;
  const std::string keys = home + "/keys", deaf = "http://127.0.0.1:1";
  std::ofstream(home + "/.netrc") << "machine 127.0.0.1 login user password CANARY\n";
  std::ofstream(home + "/.curlrc") << "header = \"X-Evil: CANARY\"\ninsecure\nproxy = " << deaf << '\n';
  for (const auto& [names, value] : std::vector<std::pair<std::vector<const char*>, std::string>>{
           {{"HOME", "CURL_HOME", "XDG_CONFIG_HOME", "SSL_CERT_DIR"}, home},
           {{"NETRC"}, home + "/.netrc"},
           {{"SSLKEYLOGFILE"}, keys},
           {{"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}, deaf},
           {{"SSL_CERT_FILE", "CURL_CA_BUNDLE"}, authority.file()},
           {{"no_proxy", "NO_PROXY"}, "127.0.0.1"}})
    for (const char* name : names) setenv(name, value.c_str(), 1);

  int wrong = 0;
  ScriptedServer plain({json("{}")}), secure({json("{}")}, authority.channels());
  const auto expect = [&](const URLSessionConfiguration& configuration, const std::string& url,
                          const std::string& wanted) {
    SessionManager session(configuration);
    const std::string outcome = outcomeOf(call(session, url));
    if (outcome != wanted) ++wrong, std::cerr << url << ": " << outcome << '\n';
  };
  expect({.proxyUrl = deaf}, plain.url(), refused);  // whatever the environment wants to go without
  unsetenv("no_proxy"), unsetenv("NO_PROXY");
  expect({}, plain.url(), "success");
  expect({.certificateAuthorityFile = authority.file()}, "https://" + secure.authority(), "success");
  expect({}, "https://" + secure.authority(), "network NSURLErrorDomain -1202");
  for (const ScriptedServer* server : {&plain, &secure})
    for (const Received& request : server->requests())
      if (request.headers.count("authorization") != 0 || request.raw.find("CANARY") != std::string::npos)
        ++wrong, std::cerr << request.raw;
  if (std::ifstream(keys).peek() != std::ifstream::traits_type::eof())
    ++wrong, std::cerr << "session keys were written\n";
  return wrong;
}

TEST(EnvironmentVariables, AndFilesOfTheUserChangeNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT((alarm(30), std::exit(callsInAHostileEnvironment())), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace HalvernApi::Tests
