// What the operations send, what they make of an answer, and what is told of them meanwhile.
#include <gmock/gmock.h>

#include <boost/algorithm/string/case_conv.hpp>

#include "HalvernApi/Platform/Alamofire/AcceptLanguage.hpp"
#include "ScriptedServer.hpp"
#include "TestSupport.hpp"

namespace HalvernApi::Tests {
namespace {

using namespace ::testing;
using Token = std::optional<std::string>;

TEST(Operations, SendTheirPathBodyAndHeadersAndDecodeTheirAnswer) {
  const AuthenticationResponse signIn(true, false, "at", "rt", std::nullopt, Sex::unknown, "a@b.c");
  const Tests::Answer signedIn = json(R"({"isSuccessful":true,"isEmailConfirmed":false,"accessToken":"at",)"
                                      R"("refreshToken":"rt","sex":"NotKnown","email":"a@b.c"})");
  ScriptedServer server({signedIn, signedIn, signedIn, signedIn, json("[1]"), json(R"({"result":false})"),
                         json(R"({"result":true,"more":1})"), json("7"), json("null"),
                         json(R"({"leftConfiguration":"AQID"})"), json("{}")});
  HttpApiService api(server.url() + "/", {}, "the key");  // the URL as it is: two slashes
  const auto expectSent = [&](const std::string& path, const Token& accessToken, const std::string& body) {
    const Received received = server.requests().back();
    EXPECT_EQ(received.line, "POST //api/v1/account/" + path + " HTTP/1.1");
    EXPECT_EQ(received.body, body);
    std::multimap<std::string, std::string> headers = {{"host", server.authority()},
                                                       {"accept", "application/json"},
                                                       {"api-key", "the key"},
                                                       {"content-length", std::to_string(body.size())}};
    headers.emplace("accept-language", Alamofire::acceptLanguage());
    for (const char* name : {"Accept-Encoding", "User-Agent"})
      headers.emplace(boost::to_lower_copy(std::string(name)), *SessionManager::defaultHTTPHeaders().find(name));
    if (!body.empty()) headers.emplace("content-type", "application/json");
    if (accessToken) headers.emplace("access-token", *accessToken);
    EXPECT_EQ(received.headers, headers) << path;  // and no other, above all no "Expect"
  };
  EXPECT_EQ(api.login("a@b.c", "pä\"ß", "id", "").get(), signIn);
  expectSent("login", {}, R"({"email":"a@b.c","password":"pä\"ß","appInstanceId":"id","appInstanceName":""})");
  EXPECT_EQ(api.relogin("rt", "id").get(), signIn);
  expectSent("re-login", {}, R"({"refreshToken":"rt","appInstanceId":"id"})");
  EXPECT_EQ(api.register_(" A", "p", "q", "id", "iPod").get(), signIn);
  expectSent("register", {},
             R"({"email":" A","password":"p","confirmPassword":"q","appInstanceId":"id","appInstanceName":"iPod"})");
  EXPECT_EQ(api.authenticate("fb", "id", "iPod").get(), signIn);
  expectSent("authenticate-with-facebook", {},
             R"({"facebookToken":"fb","appInstanceId":"id","appInstanceName":"iPod"})");
  EXPECT_EQ(api.resendValidationEmail("token").get(), Unit());
  expectSent("resend-confirmation-email", "token", "");
  EXPECT_EQ(api.sendPasswordReset("a@b.c").get(), ForgotPasswordResponse(false));
  expectSent("forgot-password", {}, R"({"email":"a@b.c"})");
  EXPECT_EQ(api.checkIfValidated("token").get(), ValidatedEmailResponse(true));
  expectSent("confirmed-email", "token", "");
  EXPECT_EQ(api.registerDevice("id", "Aid", {}, "h", "f", "t", DeviceOrientation::right, "token").get(), Unit());
  expectSent("register-hearing-aid", "token",
             R"({"appInstanceId":"id","hardwareVersion":"h","firmwareVersion":"f","productName":"Aid",)"
             R"("orientation":"Right","tube":"t","serialNumber":null})");
  EXPECT_EQ(api.registerDevice("id", "Aid", "s", "h", "f", "t", DeviceOrientation::left, "").get(), Unit());
  expectSent("register-hearing-aid", "",  // an empty token is a token
             R"({"appInstanceId":"id","hardwareVersion":"h","firmwareVersion":"f","productName":"Aid",)"
             R"("orientation":"Left","tube":"t","serialNumber":"s"})");
  const Audiogram measured(DeviceOrientation::right, "s2", "t", {{1000, 35.5}, {500, 35}});
  const Audiogram empty(DeviceOrientation::right, "s1", "t", {});
  EXPECT_EQ(api.profile({measured, empty}, "token").get(), ConfigurationResponse("AQID", {}));
  expectSent("personalize-hearing-aids", "token",
             R"({"aids":[{"orientation":"Right","serialNumber":"s2","tube":"t","values":[{"frequency":1000,)"
             R"("volume":35.5},{"frequency":500,"volume":35}]},{"orientation":"Right","serialNumber":"s1",)"
             R"("tube":"t","values":[]}]})");
  const Date birthdate = decodeDate("1980-05-17T08:30:00").value();
  EXPECT_EQ(api.update(birthdate, Sex::unknown, "token").get(), Unit());
  expectSent("age-and-sex", "token", R"({"dateOfBirth":"1980-05-17T08:30:00","sex":"NotKnown"})");
  EXPECT_EQ(server.connections(), 1);
}

Promise<Unit, Error> fetch(
    SessionManager& session, const std::string& url, const Token& apiKey = {},
    const DataRequest::Decoder<Unit>& decoder = [](const JsonValue&) { return Unit(); }) {
  return request<Unit>(session, url, HTTPMethod::get, {}, JSONEncoding::default_(), apiKey, {}, decoder);
}

TEST(Headers, OfTheRequestPrecedeThoseOfTheConfiguration) {
  ScriptedServer server({json("{}")});
  SessionManager session({.httpAdditionalHeaders = {{"accept", "text/plain"}, {"API-KEY", "mine"}, {"X-App", "7"}}});
  for (const Token& apiKey : {Token("key"), Token(""), Token()}) {
    EXPECT_EQ(fetch(session, server.url(), apiKey).get(), Unit());
    const Received received = server.requests().back();
    EXPECT_EQ(received.line, "GET / HTTP/1.1");
    const std::map<std::string, std::string> expected = {
        {"accept", "application/json"}, {"api-key", apiKey.value_or("mine")}, {"x-app", "7"}};
    for (const auto& [name, value] : expected) {
      EXPECT_EQ(received.headers.count(name), 1) << name;
      EXPECT_EQ(received.headers.find(name)->second, value);
    }
    EXPECT_EQ(received.headers.count("access-token"), 0);
  }
  EXPECT_EQ(outcomeOf(call(session, server.url(), "x", HTTPMethod::get)), "success");
  EXPECT_EQ(server.requests().back().body, R"({"text":"x"})");
}

TEST(Headers, AskForTheLanguagesOfTheLocaleSettings) {
  const std::array settings = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  const std::vector<std::pair<std::array<const char*, 4>, std::string>> rows = {
      {{"", "", "", ""}, "en"},
      {{"", "", "", "de_AT.UTF-8"}, "de-AT;q=1.0"},
      {{"sv:en_GB:sv", "", "", "de@euro"}, "sv;q=1.0, en-GB;q=0.9"},
      {{"sv", "C", "", "de"}, "en"},
      {{"", "", "fr_FR", "de"}, "fr-FR;q=1.0"},
      {{"aa:b\r\nX: y:bb:cc:dd:ee:ff:gg", "", "", "de"}, "aa;q=1.0, bb;q=0.9, cc;q=0.8, dd;q=0.7, ee;q=0.6, ff;q=0.5"}};
  for (const auto& [values, expected] : rows) {
    for (std::size_t index = 0; index < settings.size(); ++index) ::setenv(settings[index], values[index], 1);
    EXPECT_EQ(Alamofire::acceptLanguage(), expected);
  }
  for (const char* setting : settings) ::unsetenv(setting);
}

// Overrides one operation.
class Kiosk final : public HttpApiService {
 public:
  using HttpApiService::HttpApiService;
  Promise<Unit, Error> resendValidationEmail(std::string_view) override {
    return Promise<Unit, Error>::rejected(Error::notAuthorized());
  }
};

TEST(Applications, MayMakeTheirOwnRequestsDecodersAndServices) {
  ScriptedServer server({json(R"({"result":true})")});
  SessionManager session{URLSessionConfiguration{}};
  const auto sent = session.request(server.url(), HTTPMethod::post, {}, JSONEncoding::default_(), HTTPHeaders());
  const auto decoded = debugLog(debugLog(sent)->validate())
                           .responseJsonDecodePromise<ValidatedEmailResponse>(ValidatedEmailResponse::decodeJson)
                           .get();
  EXPECT_TRUE(decoded && decoded->result == ValidatedEmailResponse(true) && decoded->response.statusCode == 200);
  const auto throwing = [](const JsonValue&) -> Expected<Unit, JsonDecodeError> { throw 1; };
  EXPECT_EQ(outcomeOf(fetch(session, server.url(), {}, throwing)), "unknownNSError Alamofire.AFError 4");
  Kiosk kiosk(server.url(), {}, "key");
  EXPECT_EQ(outcomeOf(static_cast<ApiService&>(kiosk).resendValidationEmail("token")), "notAuthorized");
  EXPECT_EQ(outcomeOf(kiosk.checkIfValidated("token")), "success");
}

TEST(Urls, GoOutAsTheyWereGivenHoweverManyASessionSees) {
  ScriptedServer one({json("{}")}), other({json("{}")});
  SessionManager session{URLSessionConfiguration{}};
  std::vector<std::string> targets = {"/", "/a/../b", "/./c//d", "/e?f=%20&g=/?h", "/%7Ei"};
  for (int number = 0; number < 20; ++number) targets.push_back("/more/" + std::to_string(number));
  for (int round = 0; round < 2; ++round)
    for (const std::string& target : targets)
      for (const ScriptedServer* server : {&one, &other})
        EXPECT_EQ(fetch(session, server->url() + target + "#fragment").get(), Unit());
  EXPECT_EQ(outcomeOf(fetch(session, "http://[::1%25lo]:1")), "network NSURLErrorDomain -1004");  // as text, to libcurl
  for (const ScriptedServer* server : {&one, &other}) {
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2 * targets.size());
    for (std::size_t index = 0; index < requests.size(); ++index)
      EXPECT_EQ(requests[index].line, "GET " + targets[index % targets.size()] + " HTTP/1.1");
  }
}

// Sets the hook before main, and again when the process ends.
class HookOfTheProcess final : public ::testing::Environment {
 public:
  HookOfTheProcess() {
    HalvernApi::Environment::log = [text = std::string(100, '-')](auto&) { (void)text; };
  }
  ~HookOfTheProcess() override { HalvernApi::Environment::log = nullptr; }
  void SetUp() override { EXPECT_TRUE(HalvernApi::Environment::log); }
};
[[maybe_unused]] const auto* const hookOfTheProcess = AddGlobalTestEnvironment(new HookOfTheProcess);

class LogLines : public Test {
 protected:
  void listen() {
    Environment::log = [this](const std::string& line) { lines.push_back(line); };
  }
  ~LogLines() override { Environment::log = nullptr; }
  std::vector<std::string> lines;  // one call at a time: nothing else reads or writes it meanwhile
};

TEST_F(LogLines, AreTwoAtTheStartAndOneAtTheEndAndHoldNoSecret) {
  listen();
  ScriptedServer server({json("{}"), http(500, "", "{}")});
  HttpApiService service(server.url(), {.httpAdditionalHeaders = {{"Accept-Charset", "secret"}}}, "secret");
  for (int call = 0; call < 2; ++call) (void)service.login("secret", "secret", "secret", "secret").get();
  (void)HttpApiService("http://user:secret@127.0.0.1:1", {}, "secret").checkIfValidated("secret").get();
  (void)HttpApiService("http://no host", {}, "secret").checkIfValidated("secret").get();
  const std::string url = "Optional(" + server.url() + "/api/v1/account/login)";
  const std::string deaf = "Optional(http://<elided>@127.0.0.1:1/api/v1/account/confirmed-email)";
  std::string description = "$ curl -v -X POST";
  for (const auto& [name, value] : SessionManager::defaultHTTPHeaders())
    description += " -H '" + std::string(name) + ": " + std::string(value) + '\'';
  description +=
      " -H 'Accept: application/json' -H 'Api-Key: <elided>' -H 'Content-Type: application/json'"
      " -H 'Accept-Charset: <elided>' --data '<elided>' '" +
      server.url() + "/api/v1/account/login'";
  EXPECT_THAT(lines, ElementsAre("POST " + url, description, "STATUS 200 " + url,  //
                                 "POST " + url, description, "STATUS 500 " + url,  //
                                 "POST " + deaf, StartsWith("$ curl "),
                                 StartsWith("ERROR " + deaf + " Error Domain=NSURLErrorDomain Code=-1004 \""),  //
                                 "POST nil", "$ curl command could not be created",
                                 "ERROR nil Error Domain=Alamofire.AFError Code=0 \"The text is not a URL.\""));
  EXPECT_THAT(lines, Each(Not(HasSubstr("secret"))));
}

TEST_F(LogLines, FollowTheHookAsItIsWhenTheyAreDueAndNeverAlterTheCall) {
  for (const bool before : {false, true}) {  // there when the call begins, or when it ends
    ScriptedServer server({{{Step::hold}, json("{}")[0]}});
    HttpApiService service(server.url(), {}, "key");
    if (before) listen();
    const auto call = service.resendValidationEmail("token");
    Environment::log = nullptr;
    if (!before) listen();
    server.release();
    EXPECT_EQ(call.get(), Unit());
    EXPECT_EQ(lines.size(), before ? 2 : 1);
    Environment::log = [](const std::string&) { throw 1; };
    EXPECT_EQ(service.resendValidationEmail("token").get(), Unit());
    lines.clear();
    Environment::log = [this, more = std::string(100, '!')](const std::string& line) {
      Environment::log = nullptr;
      lines.push_back(line + more);
    };
    EXPECT_EQ(service.resendValidationEmail("token").get(), Unit());
    EXPECT_EQ(std::exchange(lines, {}).size(), 1);
  }
}

TEST_F(LogLines, AreNotTheBodiesWhichGoToStandardOutputWhereTheyAreUtf8) {
  std::vector<Tests::Answer> answers = {json(R"({"a":"ä"})"), http(500, "text/html", "<p>\n"), json("\"\xff\""),
                                        json(""), json("[1]")};
  for (const char* status : {"200", "400", "401"})
    answers.push_back(
        {{Step::send, std::string("HTTP/1.1 ") + status + " ?\r\nContent-Length: 9\r\n\r\n{}"}, {Step::close}});
  ScriptedServer server(answers);
  HttpApiService service(server.url(), {}, "key");
  ::testing::internal::CaptureStdout();
  for (int call = 0; call < 4; ++call) (void)service.resendValidationEmail("token").get();
  (void)HttpApiService("http://127.0.0.1:1", {}, "key").resendValidationEmail("token").get();
  listen();
  (void)service.resendValidationEmail("token").get();
  for (const char* status : {"200", "400", "401"}) {  // cut short
    EXPECT_EQ(outcomeOf(service.resendValidationEmail("token")), "network NSURLErrorDomain -1005");
    EXPECT_THAT(lines.back(), StartsWith(std::string("STATUS ") + status));
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "{\"a\":\"ä\"}\n<p>\n\n[1]\n{}\n{}\n{}\n");
}

}  // namespace
}  // namespace HalvernApi::Tests
