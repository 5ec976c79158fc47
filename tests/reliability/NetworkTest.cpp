// Tests calls with networks and servers that misbehave, and what remains of connections, signals and descriptors.
#include <fcntl.h>
#include <signal.h>

#include <fstream>

#include "Support.hpp"

namespace HalvernApi::Tests {
namespace {

Answer redirect(int status, const std::string& target) {
  return text("HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + target + "\r\nContent-Length: 0\r\n\r\n");
}

TEST(TimeLimits, OnSilenceRestartWithEveryHeaderAndEveryByteOfTheBody) {
  Answer answer = text("HTTP/1.1 200 OK\r\n");
  for (int header = 0; header < 16; ++header)
    answer.insert(answer.end(), {{Step::pause, {}, 40ms}, {Step::send, "X: y\r\n"}});
  answer.insert(answer.end(), {{Step::send, "Content-Type: application/json\r\nContent-Length: 16\r\n\r\n"},
                               {Step::drip, "{              }", 40ms}});
  ScriptedServer server({answer});
  // The call takes more than twice these times.
  EXPECT_EQ(outcomeWith({.timeoutIntervalForRequest = 600ms}, server.url()), "success");
  EXPECT_EQ(outcomeWith({.timeoutIntervalForResource = 600ms}, server.url()), timedOut);
}

TEST(TimeLimits, OnSilenceRestartWithEveryPieceOfALargeBodyThatIsSent) {
  constexpr std::size_t size = 16 << 20;  // more than the socket buffers hold
  Listener listener(false);
  const std::jthread slowReader([&] {
    auto socket = listener.acceptor.accept();
    std::string piece(size / 32, '\0');
    for (int count = 0; count < 12; ++count) {
      boost::asio::read(socket, boost::asio::buffer(piece));
      std::this_thread::sleep_for(100ms);  // makes the reader slow
    }
  });
  // The call must fail when the reader closes the connection, not earlier.
  EXPECT_EQ(outcomeWith({.timeoutIntervalForRequest = 500ms}, listener.url(), std::string(size, 'x')), lost);
}

TEST(TimeLimits, LeaveEveryAddressOfAHostItsShare) {
  ScriptedServer server({json("{}")});
  const Listener full(true, "127.0.0.2", server.port());
  EXPECT_EQ(outcomeWith({.timeoutIntervalForRequest = 3s}, server.url("two.example")), "success");
}

bool isConnection(int descriptor) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  return ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &size) == 0 && address.ss_family == AF_INET;
}

TEST(Connections, AreNeverStandardStreams) {
  if (slack > 1) GTEST_SKIP() << "the locks of a sanitizer may stay locked after a fork";
  ScriptedServer server({json("{}")});
  EXPECT_EQ(statusOfChild([&] {
              for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::close(stream);
              SessionManager session({});
              if (outcomeOf(call(session, server.url())) != "success") return 1;
              return isConnection(STDIN_FILENO) || isConnection(STDOUT_FILENO) || isConnection(STDERR_FILENO) ? 2 : 0;
            }),
            0);
}

TEST(Connections, AreNewForRequestsAfterAFlush) {
  ScriptedServer server({json("{}"), json("{}"), heldAnswer, json("{}")});
  const std::string url = server.url("two.example");
  SessionManager session({});
  session.flush();
  const int before = lookups;
  const auto expectConnections = [&](int count) {
    EXPECT_EQ(outcomeOf(call(session, url)), "success");
    EXPECT_EQ(server.connections(), count);
    EXPECT_EQ(lookups - before, count);  // each connection needs a new lookup
  };
  expectConnections(1);
  expectConnections(1);
  const auto pending = call(session, url);
  ASSERT_TRUE(server.awaitRequests(3));
  session.flush();
  server.release();
  EXPECT_EQ(outcomeOf(pending), "success");
  EXPECT_TRUE(server.awaitClosed(1));
  expectConnections(2);
  session.flush();
  EXPECT_TRUE(server.awaitClosed(2));
  expectConnections(3);
}

TEST(Connections, StayWithinTheirLimitAndAreNotInherited) {
  const std::vector<std::pair<URLSessionConfiguration, std::size_t>> rows = {
      {{.httpMaximumConnectionsPerHost = 0}, 1}, {{.httpMaximumConnectionsPerHost = 3}, 3}, {{}, 6}};
  for (const auto& [configuration, most] : rows) {
    ScriptedServer server({heldAnswer});
    SessionManager session(configuration);
    std::vector<Promise<Unit, Error>> calls;
    for (int number = 0; number < 20; ++number) calls.push_back(call(session, server.url()));
    const auto last = call(session, server.url());
    last.cancel();
    EXPECT_EQ(outcomeOf(last), cancelled);  // so the I/O thread has begun the other calls
    EXPECT_TRUE(server.awaitRequests(most));
    for (const std::string& name : entries("/proc/self/fd")) {
      const int descriptor = std::stoi(name);
      EXPECT_TRUE(!isConnection(descriptor) || (::fcntl(descriptor, F_GETFD) & FD_CLOEXEC) != 0);
    }
    server.release();
    for (const auto& promise : calls) EXPECT_EQ(outcomeOf(promise), "success");
    EXPECT_EQ(server.connections(), most);
  }
}

TEST(Connections, ThatEndOrReceiveDataWhileIdleAreNotReused) {
  const Identity identity;
  const Listener full(true);
  for (const auto& channels : {std::shared_ptr<ssl_ctx_st>(), identity.channels})
    for (const int status : {0, 408, 500})  // of an answer that nobody asked for; 0: no such answer
      for (const std::size_t size : {4UL, 400'000UL}) {
        SCOPED_TRACE(testing::Message() << (channels ? "TLS, " : "plain, ") << status << ", " << size);
        const std::string unasked = status != 0 ? http(status, "application/json", "{}")[0].bytes : "";
        ScriptedServer server({{json("{}")[0], {Step::pause, {}, 5ms}, {Step::send, unasked}, closing}}, channels);
        SessionManager session({.certificateAuthorityFile = identity.file()});
        const auto pending = call(session, full.url());  // its connection is never established
        for (std::size_t number = 1; number <= 30; ++number) {
          ASSERT_EQ(outcomeOf(call(session, server.url(), std::string(size, 'x'))), "success") << number;
          ASSERT_TRUE(server.awaitClosed(number));
        }
        EXPECT_EQ(server.requests().size(), 30);
        EXPECT_EQ(server.connections(), 30);
      }
}

TEST(Connections, ThatReceiveDataAreDistinguishedFromOthersToTheSameServer) {
  const Answer speaking = {{Step::hold}, json("{}")[0], {Step::pause, {}, 5ms}, http(500, "", "")[0], closing};
  const Answer late = {{Step::pause, {}, 50ms}, json("{}")[0]};  // so that both calls need a connection
  ScriptedServer server({heldAnswer, speaking, late});
  SessionManager session({});
  std::vector<Promise<Unit, Error>> calls = {call(session, server.url()), call(session, server.url())};
  ASSERT_TRUE(server.awaitRequests(2));
  server.release();
  ASSERT_TRUE(server.awaitClosed(1));
  for (int number = 0; number < 2; ++number) calls.push_back(call(session, server.url()));
  for (const auto& promise : calls) EXPECT_EQ(outcomeOf(promise), "success");
}

TEST(Requests, ThatAServerMayHaveSeenAreNotSentAgain) {
  constexpr int connections = 12, losses = connections / 2;  // libcurl would send again over another connection
  std::vector<Answer> answers(connections, heldAnswer);
  answers.push_back({closing});
  ScriptedServer server(answers);
  SessionManager session({.httpMaximumConnectionsPerHost = connections});
  std::vector<Promise<Unit, Error>> calls;
  for (int number = 0; number < connections; ++number) calls.push_back(call(session, server.url()));
  ASSERT_TRUE(server.awaitRequests(connections));
  server.release();
  for (const auto& promise : calls) EXPECT_EQ(outcomeOf(promise), "success");
  for (std::size_t sent = connections + 1; sent <= connections + losses; ++sent) {
    const Error error = call(session, server.url(), "once").get().error();
    EXPECT_EQ(wordsFor(error), lost);
    EXPECT_THAT(error.description(), testing::HasSubstr("the server may have seen the request"));
    EXPECT_EQ(server.requests().size(), sent);
  }
  EXPECT_EQ(server.connections(), connections);
}

TEST(Requests, ThatAServerMayHaveSeenEndAsLostEvenIfTheServerIsGone) {
  auto server = std::make_unique<ScriptedServer>(std::vector<Answer>{json("{}"), heldAnswer});
  SessionManager session({});
  EXPECT_EQ(outcomeOf(call(session, server->url(), "once")), "success");
  const auto pending = call(session, server->url(), "once");
  ASSERT_TRUE(server->awaitRequests(2));
  server = nullptr;  // stops listening, then closes the connection
  EXPECT_EQ(outcomeOf(pending), lost);
  for (const bool isProxy : {false, true}) {
    ScriptedServer named({json("{}"), {closing}});
    const std::string url = named.url("two.example");
    SessionManager other({.proxyUrl = isProxy ? std::optional(url) : std::nullopt});
    EXPECT_EQ(outcomeOf(call(other, url, "once")), "success");
    twoIsGone = true;
    EXPECT_EQ(outcomeOf(call(other, url, "once")), lost);
    twoIsGone = false;
    EXPECT_EQ(named.requests().size(), 2);
  }
}

TEST(Proxies, GetUserAndPasswordAndTheWholeUrl) {
  ScriptedServer proxy({json("{}")});
  const std::string proxyUrl = "http://us%65r:pass:word@" + proxy.authority();
  EXPECT_EQ(outcomeWith({.proxyUrl = proxyUrl}, "http://no.such.example:81/a?b"), "success");
  const Received received = proxy.requests().at(0);
  EXPECT_EQ(received.line(), "POST http://no.such.example:81/a?b");
  EXPECT_EQ(received.header("Proxy-Authorization"), "Basic dXNlcjpwYXNzOndvcmQ=");
}

TEST(Proxies, ThatCannotBeReadFailEveryCallBeforeALookUp) {
  for (const char* proxy :
       {"", "http://", "http://[::1", "ftp://127.0.0.1:1", "http://a b", "http://no.such.example:x"})
    EXPECT_EQ(outcomeWith({.proxyUrl = proxy}, "http://no.such.example"), "network NSURLErrorDomain -1000") << proxy;
}

TEST(Signals, DoNotComeFromAPeerThatResetsAndAreLeftAlone) {
  const auto isDefault = [] {
    return std::ranges::all_of(std::array{SIGPIPE, SIGALRM, SIGCHLD, SIGINT}, [](int number) {
      struct sigaction action {};
      return sigaction(number, nullptr, &action) == 0 && action.sa_handler == SIG_DFL && action.sa_flags == 0;
    });
  };
  ASSERT_TRUE(isDefault());
  const Identity identity;
  ScriptedServer server({json("{}")}, identity.channels, {{Step::reset}});
  SessionManager session({.certificateAuthorityFile = identity.file()});
  for (int number = 0; number < 30; ++number)
    EXPECT_EQ(outcomeOf(call(session, server.url(), std::string(1 << 20, 'x'))), lost);
  EXPECT_TRUE(isDefault());
  if (slack > 1) GTEST_SKIP() << "the locks of a sanitizer may stay locked after a fork";
  // Printing bodies on a thread of the application must not raise SIGPIPE if nobody reads standard output.
  ScriptedServer plain({json("{}")});
  EXPECT_EQ(statusOfChild([&] {
              std::array<int, 2> pipe{};
              if (::pipe(pipe.data()) != 0 || ::dup2(pipe[1], STDOUT_FILENO) < 0 || ::close(pipe[0]) != 0) return 1;
              std::setvbuf(stdout, nullptr, _IONBF, 0);
              SessionManager inChild({.completionQueue = std::make_shared<PoolQueue>(1)});
              const auto signalsAreLeft = [](Unit) {
                sigset_t blocked{}, pending{};
                return pthread_sigmask(SIG_BLOCK, nullptr, &blocked) == 0 && ::sigpending(&pending) == 0 &&
                       sigismember(&blocked, SIGPIPE) == 0 && sigismember(&pending, SIGPIPE) == 0;
              };
              return call(inChild, plain.url()).map(signalsAreLeft).get() == true ? 0 : 2;
            }),
            0);
}

TEST(Signals, AreNotDeliveredToThreadsOfTheLibrary) {
  const StallingServer stalling(Stage::lookingUp, 1);
  const auto before = entries("/proc/self/task");
  SessionManager session({});
  EXPECT_EQ(outcomeOf(call(session, "http://127.0.0.1:1")), refused);
  const auto pending = call(session, stalling.url());
  ASSERT_TRUE(eventually([] { return lookupsUnderWay == 1; }));
  int seen = 0;
  for (const std::string& thread : entries("/proc/self/task")) {
    if (before.count(thread) != 0) continue;
    std::ifstream status("/proc/self/task/" + thread + "/status");
    const std::string words(std::istreambuf_iterator<char>(status), {});
    const auto blocked = std::stoull(words.substr(words.find("SigBlk:") + 7), nullptr, 16);
    for (const int number : {SIGHUP, SIGINT, SIGTERM, SIGALRM, SIGCHLD, SIGPIPE, SIGUSR1, SIGPROF, SIGRTMAX})
      EXPECT_NE(blocked & 1ULL << (number - 1), 0) << number;
    EXPECT_EQ(blocked & 1ULL << (SIGSEGV - 1), 0);
    ++seen;
  }
  EXPECT_EQ(seen, 3);  // the threads for I/O, handlers and the lookup
}

TEST(Redirects, ToTheSameOriginAreFollowedAsTheStandardSays) {
  constexpr auto post = HTTPMethod::post, put = HTTPMethod::put;
  const std::vector<std::tuple<int, HTTPMethod, std::string>> rows = {
      {301, post, "GET"}, {302, post, "GET"}, {303, post, "GET"}, {307, post, "POST"}, {308, post, "POST"},
      {301, put, "PUT"},  {302, put, "PUT"},  {303, put, "GET"},  {308, put, "PUT"}};
  SessionManager session({});
  for (const auto& [status, method, followedBy] : rows) {
    SCOPED_TRACE(testing::Message() << status << ' ' << rawValue(method));
    ScriptedServer server({redirect(status, "/next?a=b"), json("{}")});
    EXPECT_EQ(outcomeOf(call(session, server.url() + "/first", "secret", method)), "success");
    ASSERT_EQ(server.requests().size(), 2);
    const Received second = server.requests()[1];
    const bool withBody = followedBy != "GET";
    EXPECT_EQ(second.line(), followedBy + " /next?a=b");
    EXPECT_EQ(second.body, withBody ? R"({"text":"secret"})" : "");
    EXPECT_EQ(second.header("Content-Type").has_value(), withBody);
    EXPECT_TRUE(second.header("Access-Token"));
  }
}

TEST(Redirects, ToAnotherOriginAreTheAnswerAndLoopsEnd) {
  ScriptedServer elsewhere({json("{}")});
  const std::string authority = elsewhere.authority();
  for (const std::string& target :
       {elsewhere.url(), "//" + authority, "https://" + authority, "ftp://" + authority, elsewhere.url("localhost"),
        "http://127.0.0.1@" + authority, std::string("http://127.0.0.1"), std::string("file:///etc/hostname"),
        std::string("http://[")}) {
    ScriptedServer server({redirect(307, target)});
    EXPECT_EQ(outcomeWith({}, server.url()), invalid) << target;
    EXPECT_EQ(server.requests().size(), 1);
  }
  EXPECT_EQ(elsewhere.connections(), 0);
  ScriptedServer endless({redirect(307, "/again")});
  EXPECT_EQ(outcomeWith({}, endless.url()), "network NSURLErrorDomain -1007");
  EXPECT_EQ(endless.requests().size(), 17);
}

// The folded line must not continue the last header of the previous answer of the same session.
TEST(HostileAnswers, ThatBeginWithAFoldedHeaderReachNoOtherAnswer) {
  const Answer folded =
      text("HTTP/1.1 200 OK\r\n folded: nothing\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
  ScriptedServer server({json("{}"), folded, redirect(307, "/"), folded, json("{}")});
  HttpApiService service(server.url(), {}, "key");
  for (const std::string& outcome : {std::string("success"), badAnswer, badAnswer, std::string("success")})
    EXPECT_EQ(outcomeOf(service.resendValidationEmail("token")), outcome);
}

}  // namespace
}  // namespace HalvernApi::Tests
