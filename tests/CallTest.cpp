// What the operations send, what they make of an answer, and what is told of them meanwhile.
#include <gmock/gmock.h>

#include <boost/algorithm/string/case_conv.hpp>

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
    for (const char* name : {"Accept-Encoding", "Accept-Language", "User-Agent"})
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

TEST(Headers, OfTheRequestPrecedeThoseOfTheConfiguration) {
  ScriptedServer server({json("{}")});
  SessionManager session({.httpAdditionalHeaders = {{"accept", "text/plain"}, {"API-KEY", "mine"}, {"X-App", "7"}}});
  const auto answer = request<Unit>(session, server.url(), HTTPMethod::get, {}, JSONEncoding::default_(), "key", {},
                                    [](const JsonValue&) { return Unit(); });
  EXPECT_EQ(answer.get(), Unit());
  const Received received = server.requests().at(0);
  EXPECT_EQ(received.line, "GET / HTTP/1.1");
  for (const auto& [name, value] : {std::pair("accept", "application/json"), {"api-key", "key"}, {"x-app", "7"}}) {
    EXPECT_EQ(received.headers.count(name), 1) << name;
    EXPECT_EQ(received.headers.find(name)->second, value);
  }
  EXPECT_EQ(received.headers.count("access-token"), 0);
}

TEST(Urls, GoOutAsTheyWereGivenHoweverManyASessionSees) {
  ScriptedServer one({json("{}")}), other({json("{}")});
  SessionManager session{URLSessionConfiguration{}};
  std::vector<std::string> targets = {"/", "/a/../b", "/./c//d", "/e?f=%20&g=/?h", "/%7Ei?"};
  for (int number = 0; number < 20; ++number) targets.push_back("/more/" + std::to_string(number));
  const auto discard = [](const JsonValue&) { return Unit(); };
  for (int round = 0; round < 2; ++round)
    for (const std::string& target : targets)
      for (const ScriptedServer* server : {&one, &other})
        EXPECT_EQ(request<Unit>(session, server->url() + target + "#fragment", HTTPMethod::get, {},
                                JSONEncoding::default_(), {}, {}, discard)
                      .get(),
                  Unit());
  for (const ScriptedServer* server : {&one, &other}) {
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2 * targets.size());
    for (std::size_t index = 0; index < requests.size(); ++index)
      EXPECT_EQ(requests[index].line, "GET " + targets[index % targets.size()] + " HTTP/1.1");
  }
}

// Sets the hook before main, and again when the process ends. What it captures lives on the heap.
class HookOfTheProcess final : public ::testing::Environment {
 public:
  HookOfTheProcess() { setLog(); }
  ~HookOfTheProcess() override { setLog(); }
  void SetUp() override { EXPECT_TRUE(HalvernApi::Environment::log); }

 private:
  static void setLog() {
    HalvernApi::Environment::log = [text = std::string(100, '-')](const std::string&) { (void)text; };
  }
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
  HttpApiService service(server.url(), {}, "secret");
  for (int call = 0; call < 2; ++call) (void)service.login("secret", "secret", "secret", "secret").get();
  (void)HttpApiService("http://user:secret@127.0.0.1:1", {}, "secret").checkIfValidated("secret").get();
  (void)HttpApiService("http://no host", {}, "secret").checkIfValidated("secret").get();
  const std::string url = "Optional(" + server.url() + "/api/v1/account/login)";
  const std::string deaf = "Optional(http://<elided>@127.0.0.1:1/api/v1/account/confirmed-email)";
  const auto description =
      AllOf(StartsWith("$ curl "), HasSubstr("'Accept: application/json'"), HasSubstr("'Api-Key: "));
  EXPECT_THAT(lines, ElementsAre("POST " + url, description, "STATUS 200 " + url,  //
                                 "POST " + url, description, "STATUS 500 " + url,  //
                                 "POST " + deaf, description,
                                 StartsWith("ERROR " + deaf + " Error Domain=NSURLErrorDomain Code=-1004 \""),  //
                                 "POST nil", "$ curl command could not be created",
                                 "ERROR nil Error Domain=Alamofire.AFError Code=0 \"The text is not a URL.\""));
  EXPECT_THAT(lines, Each(Not(HasSubstr("secret"))));
}

TEST_F(LogLines, FollowTheHookAsItIsWhenTheyAreDueAndNeverAlterTheCall) {
  ScriptedServer server({{{Step::hold}, json("{}")[0]}});
  HttpApiService service(server.url(), {}, "key");
  listen();
  const auto call = service.resendValidationEmail("token");
  Environment::log = nullptr;
  server.release();
  EXPECT_EQ(call.get(), Unit());
  EXPECT_EQ(lines.size(), 2);
  Environment::log = [](const std::string&) { throw 1; };
  EXPECT_EQ(service.resendValidationEmail("token").get(), Unit());
  Environment::log = [this, more = std::string(100, '!')](const std::string& line) {
    Environment::log = nullptr;
    lines.push_back(line + more);
  };
  EXPECT_EQ(service.resendValidationEmail("token").get(), Unit());
  EXPECT_EQ(lines.size(), 3);
}

TEST_F(LogLines, AreNotTheBodiesWhichGoToStandardOutputWhereTheyAreUtf8) {
  ScriptedServer server({json(R"({"a":"ä"})"), http(500, "text/html", "<p>\n"), json("\"\xff\""), json("[1]")});
  HttpApiService service(server.url(), {}, "key");
  ::testing::internal::CaptureStdout();
  for (int call = 0; call < 3; ++call) (void)service.resendValidationEmail("token").get();
  (void)HttpApiService("http://127.0.0.1:1", {}, "key").resendValidationEmail("token").get();
  listen();
  (void)service.resendValidationEmail("token").get();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "{\"a\":\"ä\"}\n<p>\n\n[1]\n");
}

}  // namespace
}  // namespace HalvernApi::Tests
