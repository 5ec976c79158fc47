// Tests what the operations send, how answers are decoded, how failures become Errors, promises, and log lines.
#include <boost/json/serialize.hpp>

#include "HalvernApi/Platform/Alamofire/AcceptLanguage.hpp"
#include "HalvernApi/Platform/Alamofire/URL.hpp"
#include "HalvernApi/Platform/Foundation/CompletionQueue.hpp"
#include "Support.hpp"

namespace HalvernApi::Tests {
namespace {

using namespace ::testing;
using Tests::Answer;
using Token = std::optional<std::string>;

// The library reads the locale settings once per process, at the first request.
[[maybe_unused]] const int language = ::setenv("LANGUAGE", "sv", 1) + ::setenv("LC_ALL", "sv_SE.UTF-8", 1);

TEST(Operations, SendTheirPathBodyAndHeadersAndDecodeTheirAnswer) {
  ScriptedServer server({json(R"({"isSuccessful":true,"isEmailConfirmed":false,"accessToken":"at","refreshToken":"rt",)"
                              R"("sex":"NotKnown","email":"a@b.c","result":true,"leftConfiguration":"AQID"})")});
  const AuthenticationResponse signIn(true, false, "at", "rt", std::nullopt, Sex::unknown, "a@b.c");
  HttpApiService api(server.url() + "/", {}, "the key");  // the path is appended unchanged: two slashes
  const auto expect = [&](const auto& promise, const auto& result, const std::string& path, const Token& accessToken,
                          const std::string& body) {
    EXPECT_EQ(promise.get(), result) << path;
    const Received received = server.requests().back();
    EXPECT_EQ(received.line(), "POST //api/v1/account/" + path);
    EXPECT_EQ(received.body, body);
    std::vector<std::pair<std::string, std::string>> headers = {{"Host", server.authority()},
                                                                {"Accept", "application/json"},
                                                                {"Accept-Language", "sv;q=1.0"},
                                                                {"Api-Key", "the key"},
                                                                {"Content-Length", std::to_string(body.size())}};
    for (const char* name : {"Accept-Encoding", "User-Agent"})
      headers.emplace_back(name, *SessionManager::defaultHTTPHeaders().find(name));
    if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
    if (accessToken) headers.emplace_back("Access-Token", *accessToken);
    EXPECT_THAT(received.headers, UnorderedElementsAreArray(headers)) << path;  // no others, in particular no "Expect"
  };
  expect(api.login("a@b.c", "pä\"ß", "id", ""), signIn, "login", {},
         R"({"email":"a@b.c","password":"pä\"ß","appInstanceId":"id","appInstanceName":""})");
  expect(api.relogin("rt", "id"), signIn, "re-login", {}, R"({"refreshToken":"rt","appInstanceId":"id"})");
  expect(api.register_(" A", "p", "q", "id", "iPod"), signIn, "register", {},
         R"({"email":" A","password":"p","confirmPassword":"q","appInstanceId":"id","appInstanceName":"iPod"})");
  expect(api.authenticate("fb", "id", "iPod"), signIn, "authenticate-with-facebook", {},
         R"({"facebookToken":"fb","appInstanceId":"id","appInstanceName":"iPod"})");
  expect(api.resendValidationEmail("token"), Unit(), "resend-confirmation-email", "token", "");
  expect(api.sendPasswordReset("a@b.c"), ForgotPasswordResponse(true), "forgot-password", {}, R"({"email":"a@b.c"})");
  expect(api.checkIfValidated("token"), ValidatedEmailResponse(true), "confirmed-email", "token", "");
  const DeviceOrientation left = DeviceOrientation::left, right = DeviceOrientation::right;
  expect(api.registerDevice("id", "Aid", {}, "h", "f", "t", right, "token"), Unit(), "register-hearing-aid", "token",
         R"({"appInstanceId":"id","hardwareVersion":"h","firmwareVersion":"f","productName":"Aid",)"
         R"("orientation":"Right","tube":"t","serialNumber":null})");
  // An empty token is sent.
  expect(api.registerDevice("", "", "s", "", "", "", left, ""), Unit(), "register-hearing-aid", "",
         R"({"appInstanceId":"","hardwareVersion":"","firmwareVersion":"","productName":"","orientation":"Left",)"
         R"("tube":"","serialNumber":"s"})");
  expect(api.profile({{right, "s2", "t", {}}, {right, "s1", "", {}}}, "token"), ConfigurationResponse("AQID", {}),
         "personalize-hearing-aids", "token",
         R"({"aids":[{"orientation":"Right","serialNumber":"s2","tube":"t","values":[]},)"
         R"({"orientation":"Right","serialNumber":"s1","tube":"","values":[]}]})");
  expect(api.update(decodeDate("1980-05-17T08:30:00").value(), Sex::unknown, "token"), Unit(), "age-and-sex", "token",
         R"({"dateOfBirth":"1980-05-17T08:30:00","sex":"NotKnown"})");
  EXPECT_EQ(server.connections(), 1);
}

Unit decodeNothing(const JsonValue&) { return {}; }

Promise<Unit, Error> fetch(SessionManager& session, const std::string& url, const Token& apiKey = {},
                           const DataRequest::Decoder<Unit>& decoder = decodeNothing) {
  return request<Unit>(session, url, HTTPMethod::get, {}, JSONEncoding::default_(), apiKey, {}, decoder);
}

TEST(Headers, OfTheRequestPrecedeThoseOfTheConfiguration) {
  ScriptedServer server({json("{}")});
  SessionManager session(
      {.httpAdditionalHeaders = {{"accept", "a/b"}, {"API-KEY", "mine"}, {"X-ZAP", "6"}, {"x-zap", "7"}}});
  for (const Token& apiKey : {Token("key"), Token(""), Token()}) {
    EXPECT_EQ(fetch(session, server.url(), apiKey).get(), Unit());
    const Received received = server.requests().back();
    EXPECT_EQ(received.headers.size(), 7);  // each name once
    EXPECT_EQ(received.header("Accept"), "application/json");
    EXPECT_EQ(received.header("Api-Key"), apiKey.value_or("mine"));
    EXPECT_EQ(received.header("X-Zap"), "7");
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

// Throws if there are parameters. If there are none, makes the URL invalid.
struct FaultyEncoding final : ParameterEncoding {
  std::optional<NSError> encode(URLRequest& request, const std::optional<JsonObject>& parameters) const override {
    if (parameters) throw 1;
    request.url = "no URL";
    return std::nullopt;
  }
};

TEST(Applications, MayMakeTheirOwnRequestsDecodersAndServices) {
  ScriptedServer server({json(R"({"result":true})")});
  SessionManager session({});
  const auto send = [&](const HTTPHeaders& headers) {
    const auto sent = session.request(server.url(), HTTPMethod::post, {}, JSONEncoding::default_(), headers);
    return debugLog(debugLog(sent)->validate())
        .responseJsonDecodePromise<ValidatedEmailResponse>(ValidatedEmailResponse::decodeJson)
        .get();
  };
  EXPECT_EQ(send({}).value().result, ValidatedEmailResponse(true));
  EXPECT_EQ(send({}).value().response.statusCode, 200);
  for (const char* accepted : {"*/*", "text/html, Application/*; q=0.5"}) EXPECT_TRUE(send({{"Accept", accepted}}));
  EXPECT_FALSE(send({{"Accept", "text/*, application/xml"}}));
  const auto throwing = [](const JsonValue&) -> Expected<Unit, JsonDecodeError> { throw 1; };
  EXPECT_EQ(outcomeOf(fetch(session, server.url(), {}, throwing)), notJson);
  for (const auto& parameters : {std::optional<JsonObject>(), std::optional(JsonObject())})
    EXPECT_EQ(
        outcomeOf(request<Unit>(session, server.url(), HTTPMethod::get, parameters, FaultyEncoding(), {}, {}, {})),
        parameters ? "unknownNSError Alamofire.AFError 1" : "unknownNSError Alamofire.AFError 0");
  ScriptedServer bare({text("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 999999999\r\n\r\n")});
  EXPECT_EQ(outcomeOf(call(session, bare.url(), "x", HTTPMethod::head)),
            notJson);  // a call with HEAD does not wait for a body
  EXPECT_FALSE(bare.requests().at(0).header("Content-Type"));
  struct PartialFake final : HttpApiService {
    using HttpApiService::HttpApiService;
    Promise<Unit, Error> resendValidationEmail(std::string_view) override {
      return Promise<Unit, Error>::rejected(Error::notAuthorized());
    }
  } fake(server.url(), {}, "key");
  EXPECT_EQ(outcomeOf(static_cast<ApiService&>(fake).resendValidationEmail("token")), "notAuthorized");
}

TEST(Urls, AreSentUnchangedHoweverManyASessionUses) {
  ScriptedServer one({json("{}")}), other({json("{}")});
  SessionManager session({.httpMaximumConnectionsPerHost = INT_MAX, .maximumResponseSize = SIZE_MAX});
  std::vector<std::string> targets = {"/", "/a/../b", "/./c//d", "/e?f=%20&g=/?h", "/%7Ei"};
  for (int number = 0; number < 20; ++number) targets.push_back("/more/" + std::to_string(number));
  for (int round = 0; round < 2; ++round)
    for (const std::string& target : targets)
      for (const ScriptedServer* server : {&one, &other}) {
        EXPECT_EQ(fetch(session, server->url() + target + "#fragment").get(), Unit());
        EXPECT_EQ(server->requests().back().line(), "GET " + target);
      }
  EXPECT_EQ(outcomeOf(fetch(session, "http://[::1%25lo]:1")), refused);  // libcurl gets this URL as text
}

using Number = Promise<int, std::string>;

TEST(Promises, CombineAndSettleOnce) {
  const auto half = [](int n) { return n % 2 == 0 ? Number::resolved(n / 2) : Number::rejected("odd"); };
  const auto size = [](const std::string& error) { return error.size(); };
  const auto sum = [](int n) { return n + 0.5; };
  EXPECT_EQ(Number::resolved(4).map(sum).mapError(size).get(), 4.5);
  EXPECT_EQ(Number::rejected("bad").map(sum).mapError(size).get(), Unexpected<std::size_t>(3));
  EXPECT_EQ(Number::resolved(4).flatMap(half).flatMap(half).get(), 1);
  EXPECT_EQ(Number::resolved(2).flatMap(half).flatMap(half).get(), Unexpected<std::string>("odd"));
  EXPECT_EQ(Number::rejected("bad").flatMap(half).get(), Unexpected<std::string>("bad"));
  const PromiseSource<int, std::string> source, failing;
  EXPECT_FALSE(source.promise().waitFor(0ms));
  source.resolve(1), source.resolve(2), source.reject("late");
  failing.reject("first"), failing.resolve(3);
  EXPECT_EQ(source.promise().get(), 1);
  EXPECT_EQ(failing.promise().get(), Unexpected<std::string>("first"));
}

TEST(Promises, OfAnyLengthOfChainCostNoStack) {
  constexpr int depth = 200'000;
  const auto same = [](int value) { return value; };
  const PromiseSource<int, std::string> source;
  Number mapped = source.promise(), nested = source.promise();
  for (int level = 0; level < depth; ++level) {
    mapped = mapped.map(same);
    nested = Number::resolved(0).flatMap([inner = nested](int) { return inner; });
  }
  nested.cancel();
  source.resolve(7);
  EXPECT_EQ(mapped.get(), 7);
  EXPECT_EQ(nested.get(), 7);
  boost::intrusive_ptr<Number::State> state(new Number::State(nullptr));
  Number unsettled(state);
  for (int level = 0; level < depth; ++level) unsettled = unsettled.map(same);
  // The same holds for handlers on a queue that runs tasks inside `async`.
  const auto queue = Foundation::CompletionQueue::on(std::make_shared<InlineQueue>());
  int level = 0;
  std::function<void()> addNext = [&] {
    boost::intrusive_ptr<Number::State> next(new Number::State(queue));
    next->settle(level);
    if (++level < depth) Number(next).finally(addNext);
  };
  addNext();
  EXPECT_EQ(level, depth);
}

struct Coroutine {
  struct promise_type {
    Coroutine get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };
  std::coroutine_handle<> handle;
};

Coroutine callTwice(ApiService& service, PromiseSource<std::thread::id, Error> thread) {
  EXPECT_TRUE(co_await service.resendValidationEmail("1"));
  EXPECT_FALSE(co_await service.checkIfValidated("2"));
  thread.resolve(std::this_thread::get_id());
}

TEST(Coroutines, ContinueOnTheCompletionQueueUnlessTheyAreDestroyed) {
  ScriptedServer server({json("{}"), json("{}"), http(401, "", ""), heldAnswer});
  HttpApiService service(server.url(), {}, "key");
  const auto here = [](Unit) { return std::this_thread::get_id(); };
  const auto queue = service.resendValidationEmail("0").map(here).get();
  const PromiseSource<std::thread::id, Error> thread;
  callTwice(service, thread);
  EXPECT_EQ(thread.promise().get(), queue);
  callTwice(service, thread).handle.destroy();
  server.release();
  EXPECT_EQ(service.resendValidationEmail("3").map(here).get(),
            queue);  // this call runs after the coroutine has been resumed
  EXPECT_EQ(server.requests().size(), 5);
}

// The rules that depend only on the answer are tested in SecurityTest.cpp, with the corpus.
TEST(Error, IsMadeByTheFirstRuleThatApplies) {
  EXPECT_EQ(wordsFor(Error({JsonDecodeError::missingKey(), HTTPURLResponse{401}})), "unknownJsonData");
  const NSError late{std::string(NSURLErrorDomain), -1001, "too late"};
  const Data rejection = dataOf(R"({"errorCode":5,"message":"said"})");
  for (const int status : {400, 401}) EXPECT_EQ(wordsFor(Error(late, HTTPURLResponse{status}, rejection)), timedOut);
  for (const Error& error : {Error::network(late), Error::unknownNSError(late)}) {
    EXPECT_EQ(error.domain(), "HalvernApi.Error");
    EXPECT_THAT(error.description(), EndsWith(late.description()));
  }
}

TEST(ErrorBody, IsDecodedOnlyFromAnObjectOrAnArrayAndOnlyForItsStatus) {
  const auto text = [](const JsonValue& json) -> Expected<std::optional<std::string>, JsonDecodeError> {
    return boost::json::serialize(json);
  };
  const auto decoded = [&](std::optional<HTTPURLResponse> response, std::optional<Data> body) {
    return decode<std::string>(ErrorResponse{NSError{}, response, body}, 409, text);
  };
  const HTTPURLResponse conflict{409};
  for (const char* structured : {"[1,2]", "{}"}) EXPECT_EQ(decoded(conflict, dataOf(structured)), structured);
  for (const char* other : {"1", "null", "", "[", "[\"\xff\"]"})
    EXPECT_EQ(decoded(conflict, dataOf(other)), std::nullopt) << other;
  EXPECT_EQ(decoded(conflict, {}), std::nullopt);
  EXPECT_EQ(decoded(HTTPURLResponse{400}, dataOf("{}")), std::nullopt);
  EXPECT_EQ(decoded({}, dataOf("{}")), std::nullopt);
  const auto throwing = [](const JsonValue&) -> Expected<std::optional<int>, JsonDecodeError> { throw 1; };
  EXPECT_EQ(decode<int>(dataOf("[]"), throwing), std::nullopt);
}

TEST(Failure, ThatNeverReachesAServerNamesItsReason) {
  const std::string unsupported = "network NSURLErrorDomain -1002", noHost = "network NSURLErrorDomain -1000";
  const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
      {refused, {"http://127.0.0.1:1"}},
      {unsupported, {"", "127.0.0.1:1", "ftp://127.0.0.1:1"}},
      {noHost, {"http:///127.0.0.1:1", "http://:1", "http://%FF.example", "http://" + std::string(70'000, 'a')}},
      {"unknownNSError Alamofire.AFError 0", {"http://a b", "http://a\n"}}};
  for (const auto& [expected, urls] : rows)
    for (const std::string& url : urls)
      EXPECT_EQ(outcomeOf(HttpApiService(url, {}, "key").resendValidationEmail("token")), expected) << url;
}

// Sets the hook before main, and resets it when the process ends.
class HookOfTheProcess final : public ::testing::Environment {
 public:
  HookOfTheProcess() {
    HalvernApi::Environment::log = [text = std::string(100, '-')](auto&) { (void)text; };
  }
  ~HookOfTheProcess() override { HalvernApi::Environment::log = nullptr; }
  void SetUp() override { EXPECT_TRUE(std::exchange(HalvernApi::Environment::log, nullptr)); }
};
[[maybe_unused]] const auto* const hookOfTheProcess = AddGlobalTestEnvironment(new HookOfTheProcess);

class LogLines : public Test {
 protected:
  LogLines() {
    Environment::log = [this](const std::string& line) { lines.push_back(line); };
  }
  ~LogLines() override { Environment::log = nullptr; }
  std::vector<std::string> lines;  // needs no mutex: only one call is made at a time
};

TEST_F(LogLines, AreTwoAtTheStartAndOneAtTheEndAndBodiesGoToStandardOutput) {
  const Answer cut = {text("HTTP/1.1 401 ?\r\nContent-Length: 9\r\n\r\n{}")[0], closing};
  ScriptedServer server({json(R"({"a":"ä"})"), json("\"\xc3"), json(""), cut, http(500, "text/html", "<p>\n")});
  HttpApiService service(server.url(), {.httpAdditionalHeaders = {{"Accept-'Charset", "secret"}}}, "secret");
  const std::string url = "Optional(" + server.url() + "/api/v1/account/login)";
  const std::string deaf = "Optional(http://<elided>@127.0.0.1:1/api/v1/account/confirmed-email)";
  std::string description = "$ curl -v -X POST";
  for (const auto& [name, value] : SessionManager::defaultHTTPHeaders())
    description += " -H '" + std::string(name) + ": " + std::string(value) + '\'';
  description +=
      " -H 'Accept: application/json' -H 'Api-Key: <elided>' -H 'Content-Type: application/json'"
      " -H 'Accept-'\\''Charset: <elided>' --data '<elided>' '" +
      server.url() + "/api/v1/account/login'";
  ::testing::internal::CaptureStdout();
  const std::vector<std::pair<std::string, std::string>> ends = {
      {"200", "unknownJsonData"}, {"200", notJson}, {"200", notJson}, {"401", lost}, {"500", invalid}};
  for (const auto& [status, outcome] : ends) {
    EXPECT_EQ(outcomeOf(service.login("secret", "secret", "secret", "secret")), outcome);
    EXPECT_THAT(std::exchange(lines, {}), ElementsAre("POST " + url, description, "STATUS " + status + ' ' + url));
  }
  (void)HttpApiService("http://user:secret@127.0.0.1:1", {}, "secret").checkIfValidated("secret").get();
  (void)HttpApiService("http://no host", {}, "secret").checkIfValidated("secret").get();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "{\"a\":\"ä\"}\n{}\n<p>\n\n");
  EXPECT_THAT(lines, ElementsAre("POST " + deaf, AllOf(StartsWith("$ curl "), Not(HasSubstr("secret"))),
                                 StartsWith("ERROR " + deaf +
                                            " Error Domain=NSURLErrorDomain Code=-1004 \"Failed to connect to"),
                                 "POST nil", "$ curl command could not be created",
                                 "ERROR nil Error Domain=Alamofire.AFError Code=0 \"The text is not a URL.\""));
}

TEST_F(LogLines, ShowWhatHasArrivedOfAnAnswerHoweverTheCallEnds) {
  enum { cancelling, destroying, silence, size };
  const int codes[] = {-999, -999, -1001, -1103};
  for (const int end : {cancelling, destroying, silence, size}) {
    const std::string part = "HTTP/1.1 401 ?\r\nContent-Type: a/b\r\nContent-Length: 101\r\n\r\n{}";
    const Answer stalled = {{Step::send, part}, {Step::hold}};
    ScriptedServer server({stalled, stalled, json("1")});
    URLSessionConfiguration configuration;
    if (end == silence) configuration.timeoutIntervalForRequest = 500ms;
    if (end == size) configuration.maximumResponseSize = 100;
    auto session = std::make_unique<SessionManager>(configuration);
    ::testing::internal::CaptureStdout();
    const auto logged = fetch(*session, server.url());
    const auto plain = session->request(server.url(), HTTPMethod::get, {}, JSONEncoding::default_(), {});
    const auto kept = plain->responseJsonDecodePromise<Unit>(decodeNothing);
    ASSERT_TRUE(server.awaitRequests(2));
    if (end == size) (void)logged.get();                             // so that its line is the first
    EXPECT_EQ(outcomeOf(fetch(*session, server.url())), "success");  // the other answers have been read before this one
    if (end == cancelling) logged.cancel(), kept.cancel();
    if (end == destroying) session = nullptr;
    EXPECT_EQ(outcomeOf(logged), "network NSURLErrorDomain " + std::to_string(codes[end]));
    const ErrorResponse error = kept.get().error();
    EXPECT_EQ(std::get<NSError>(error.error).code, codes[end]);
    EXPECT_EQ(error.response, (HTTPURLResponse{401, "a/b"}));
    EXPECT_EQ(error.data, end == size ? std::nullopt : std::optional(dataOf("{}")));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), end == size ? "1\n" : "1\n{}\n");
    EXPECT_THAT(std::exchange(lines, {}), Contains("STATUS 401 Optional(" + server.url() + ')'));
  }
}

TEST_F(LogLines, HideThePartOfAUrlThatMayBeAPassword) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"http://127.0.0.1:1?mail=a@b.c", "http://127.0.0.1:1?mail=a@b.c"},
      {"http://host#a@b", "http://host#a@b"},
      {"http://user:p1?secret@127.0.0.1:1", "http://<elided>@127.0.0.1:1"},
      {"http://user:#secret@127.0.0.1:1/a@b", "http://<elided>@127.0.0.1:1/a@b"}};
  for (const auto& [url, shown] : rows) EXPECT_EQ(Alamofire::printableUrl(url), shown);
}

TEST_F(LogLines, UseTheCurrentHookAndNeverChangeTheCall) {
  ScriptedServer server({heldAnswer});
  HttpApiService service(server.url(), {}, "key");
  const auto call = service.resendValidationEmail("token");
  std::vector<std::string> later;
  Environment::log = [&](const std::string& line) { later.push_back(line); };
  server.release();
  EXPECT_EQ(call.get(), Unit());
  EXPECT_EQ(lines.size(), 2);
  EXPECT_EQ(later.size(), 1);
  Environment::log = [](const std::string&) { throw 1; };
  EXPECT_EQ(service.resendValidationEmail("token").get(), Unit());
  Environment::log = [this, more = std::string(100, '!')](const std::string& line) {
    Environment::log = nullptr;
    lines.push_back(line + more);
  };
  EXPECT_EQ(service.resendValidationEmail("token").get(), Unit());
  EXPECT_EQ(lines.size(), 3);
}

}  // namespace
}  // namespace HalvernApi::Tests
