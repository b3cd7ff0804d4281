// Hosting against stand-ins that record every request: an Agones SDK sidecar
// that comes up late, one that fails, and webhook receivers that ask for a
// pause (429 with Retry-After), refuse (400), never answer, or speak TLS.
// The test thread plays the game thread: it runs the server's cycles and
// calls HOST_CYCLE after each, as the main loop does.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "clients/clients.hpp"
#include "hosting/hosting.hpp"
#include "process.hpp"
#include "standin.hpp"
#include "support/testserver.hpp"

using nlohmann::json;

static TREPLY ANSWEROK(const TCALL&) {
  return TREPLY{200, "", "{}"};
}

class THostingTest : public TServerTest {
protected:
  void SetUp() override {
    TServerTest::SetUp();
    HOST_RESET();
    START({"-name", "Test Server"});
  }
  void TearDown() override {
    HOST_STOP();
    HOST_RESET();
    unsetenv("AGONES_SDK_HTTP_PORT");
    unsetenv("SSL_CERT_FILE");
    TServerTest::TearDown();
  }
  // The main loop for MS milliseconds, or until OK holds: a cycle every
  // 30 ms, each followed by HOST_CYCLE.
  bool RUN(int MS, const std::function<bool()>& OK = nullptr) {
    long END = NOWMS() + MS;
    while (NOWMS() < END) {
      CYCLE();
      HOST_CYCLE();
      if (OK && OK()) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return !OK;
  }
  // HOST_STOP, timed.
  long STOPMS() {
    long T = NOWMS();
    HOST_STOP();
    return NOWMS() - T;
  }
  static std::string URL(const TSTANDIN& S, const std::string& HOST = "127.0.0.1") {
    return "http://" + HOST + ":" + std::to_string(S.PORT()) + "/hook";
  }
};

// The sidecar comes up a while after the server: Ready is tried until it is
// taken, then the label follows the humans (at most once a second). Health
// goes every 2 s while the loop cycles, and stops when the loop stalls.
// Shutdown comes at the stop.
TEST_F(THostingTest, AgonesLateSidecarReadyLabelHealthShutdown) {
  JOIN("10.0.0.1", 5000, "Alex");
  uint16_t PORT = FREEPORT();
  setenv("AGONES_SDK_HTTP_PORT", std::to_string(PORT).c_str(), 1);
  HOST_AGONES = 1;
  ASSERT_TRUE(HOST_START());
  EXPECT_EQ(LINES.back(), "Agones SDK initialized! http://127.0.0.1:" + std::to_string(PORT) + "/");
  RUN(1500);
  TSTANDIN SIDECAR(ANSWEROK, PORT);
  auto LABELS = [&] { return CALLSTO(SIDECAR.CALLS(), "/metadata/label"); };
  ASSERT_TRUE(RUN(5000, [&] { return LABELS().size() == 1; }));
  ASSERT_EQ(CALLSTO(SIDECAR.CALLS(), "/ready").size(), 1u);
  CONNECT("10.0.0.2", 5000, "Bob");
  ASSERT_TRUE(RUN(4000, [&] { return LABELS().size() == 2; }));
  std::vector<TCALL> L = LABELS();
  EXPECT_EQ(json::parse(L[0].BODY), json({{"key", "players"}, {"value", "1"}}));
  EXPECT_EQ(json::parse(L[1].BODY), json({{"key", "players"}, {"value", "2"}}));
  EXPECT_EQ(L[0].METHOD, "PUT");
  // The second starts a second after the first started; the first may have
  // taken a while to arrive on a busy machine.
  EXPECT_GE(L[1].ATMS - L[0].ATMS, 700);
  ASSERT_TRUE(RUN(5000, [&] { return CALLSTO(SIDECAR.CALLS(), "/health").size() >= 2; }));

  // The loop stalls: the pings stop within the 2 s the loop is given (and
  // the time a ping takes to arrive).
  long STALL = NOWMS();
  std::this_thread::sleep_for(std::chrono::milliseconds(6000));
  for (const TCALL& C : CALLSTO(SIDECAR.CALLS(), "/health")) {
    EXPECT_LE(C.ATMS, STALL + 3000);
  }
  EXPECT_LT(STOPMS(), 3000);
  std::vector<TCALL> ALL = SIDECAR.CALLS();
  ASSERT_EQ(CALLSTO(ALL, "/shutdown").size(), 1u);
  EXPECT_EQ(ALL.back().TARGET, "/shutdown");
  for (const TCALL& C : ALL) {
    EXPECT_EQ(C.METHOD, C.TARGET == "/metadata/label" ? "PUT" : "POST") << C.TARGET;
    EXPECT_EQ(C.CONTENTTYPE, "application/json");
    if (C.TARGET != "/metadata/label") {
      EXPECT_EQ(C.BODY, "{}");
    }
  }
}

// A sidecar that answers 500 to everything: Ready is tried again every
// second (the operator is told once), no label is set, and the stop still
// ends within its bound.
TEST_F(THostingTest, AgonesFailingSidecarNeverHoldsTheServer) {
  TSTANDIN SIDECAR([](const TCALL&) { return TREPLY{500, "", ""}; });
  setenv("AGONES_SDK_HTTP_PORT", std::to_string(SIDECAR.PORT()).c_str(), 1);
  HOST_AGONES = 1;
  ASSERT_TRUE(HOST_START());
  ASSERT_TRUE(RUN(5000, [&] { return CALLSTO(SIDECAR.CALLS(), "/ready").size() >= 3; }));
  EXPECT_TRUE(CALLSTO(SIDECAR.CALLS(), "/metadata/label").empty());
  long MS = STOPMS();
  EXPECT_LT(MS, 3000);
  EXPECT_FALSE(CALLSTO(SIDECAR.CALLS(), "/shutdown").empty());
  ASSERT_EQ(WARNS.size(), 1u);
  EXPECT_EQ(WARNS[0], "agones: the SDK sidecar did not take Ready (500 Internal Server Error); "
                      "trying again every second");
}

// Three receivers: one asks for a pause once (429, Retry-After: 1), one
// refuses (400), one never answers. Each gets every event in its own time;
// the pause is kept, a refusal is not tried again, a try without an answer
// ends at 5 s, and the stop's wait is bounded: what the silent receiver
// never took is counted as dropped.
TEST_F(THostingTest, WebhooksRetryRefuseAndTimeOut) {
  std::atomic<int> N{0};
  TSTANDIN LIMITED([&](const TCALL&) {
    return N++ == 0 ? TREPLY{429, "1", R"({"retry_after": 1.0})"} : TREPLY{204, "", ""};
  });
  TSTANDIN REFUSING([](const TCALL&) { return TREPLY{400, "", ""}; });
  TSTANDIN SILENT([](const TCALL&) { return TREPLY{0, "", ""}; });
  uint8_t ALEX = JOIN("10.0.0.1", 5000, "Alex");
  uint8_t BOB = JOIN("10.0.0.2", 5000, "Bob @everyone");
  HOST_WEBHOOKADD(URL(LIMITED) + "?wait=true");
  HOST_WEBHOOKADD(URL(REFUSING));
  HOST_WEBHOOKADD(URL(SILENT));
  ASSERT_TRUE(HOST_START());
  EXPECT_EQ(LINES.back(),
            "Webhooks initialized! http://127.0.0.1:" + std::to_string(LIMITED.PORT()) +
                ", http://127.0.0.1:" + std::to_string(REFUSING.PORT()) +
                ", http://127.0.0.1:" + std::to_string(SILENT.PORT()));
  ASSERT_TRUE(RUN(5000, [&] { return LIMITED.CALLS().size() == 2; }));
  std::vector<TCALL> C = LIMITED.CALLS();
  EXPECT_EQ(C[0].TARGET, "/hook?wait=true");
  EXPECT_GE(C[1].ATMS - C[0].ATMS, 950);
  EXPECT_EQ(C[0].BODY, C[1].BODY);
  json START = json::parse(C[1].BODY);
  EXPECT_EQ(START["event"], "start");
  EXPECT_EQ(START["content"],
            "Test Server: up on port 35700, map DefMap, 10 players at most, score limit 20");

  // A match ends the way the game ends one: the win line, scores in place.
  SV_CLIENTSLIST[ALEX].SCORE = 20;
  SV_CLIENTSLIST[BOB].SCORE = 7;
  HOST_ONLOG(SV_LOGLINE({LOGMESSID_SCORE, ALEX}));
  ASSERT_TRUE(RUN(3000, [&] { return LIMITED.CALLS().size() == 3; }));
  json END = json::parse(LIMITED.CALLS()[2].BODY);
  EXPECT_EQ(END["content"], "Test Server: match over on DefMap, Alex won with 20; Bob @everyone 7");
  EXPECT_EQ(END["allowed_mentions"], json({{"parse", json::array()}}));
  EXPECT_EQ(END["event"], "matchend");
  EXPECT_EQ(END["server"], "Test Server");
  EXPECT_EQ(END["map"], "DefMap");
  EXPECT_EQ(END["winner"], json({{"slot", ALEX}, {"name", "Alex"}, {"score", 20}}));
  EXPECT_EQ(END["scores"], json::parse(R"([{"slot":1,"name":"Alex","score":20,"bot":false},
                                           {"slot":2,"name":"Bob @everyone","score":7,"bot":false}])"));

  ASSERT_TRUE(
      RUN(8000, [&] { return !SILENT.CALLS().empty() && SILENT.CALLS()[0].CLOSEDMS >= 0; }));
  TCALL S = SILENT.CALLS()[0];
  EXPECT_GE(S.CLOSEDMS - S.ATMS, 4500);
  EXPECT_LE(S.CLOSEDMS - S.ATMS, 7000);
  EXPECT_LT(STOPMS(), 3000);

  EXPECT_EQ(json::parse(LIMITED.CALLS().back().BODY)["event"], "stop");
  ASSERT_EQ(LIMITED.CALLS().size(), 4u);
  ASSERT_EQ(REFUSING.CALLS().size(), 3u); // start, match end, stop: once each
  EXPECT_EQ(HOST_STATS.SENT, 3u);
  EXPECT_EQ(HOST_STATS.FAILED, 3u);
  EXPECT_EQ(HOST_STATS.DROPPED, 3u);
  ASSERT_FALSE(WARNS.empty());
  EXPECT_EQ(WARNS[0], "webhook http://127.0.0.1:" + std::to_string(REFUSING.PORT()) +
                          ": gave a delivery up after 1 try (400 Bad Request)");
}

// Over TLS the receiver's certificate must be signed by a trusted CA (here
// the test CA, through SSL_CERT_FILE) and name the URL's host, which is sent
// as the server name: "localhost" is taken, 127.0.0.1 is not in the
// certificate and is refused without a request and without a retry.
TEST_F(THostingTest, WebhooksOverTlsCheckTheCertificate) {
#ifndef BRASTOK_HOST_TLS
  GTEST_SKIP() << "built without TLS";
#endif
  setenv("SSL_CERT_FILE", TESTCAFILE().c_str(), 1);
  TSTANDIN RECEIVER([](const TCALL&) { return TREPLY{204, "", ""}; }, 0, true);
  std::string P = std::to_string(RECEIVER.PORT());
  HOST_WEBHOOKADD("https://localhost:" + P + "/hook");
  HOST_WEBHOOKADD("https://127.0.0.1:" + P + "/hook");
  ASSERT_TRUE(HOST_START());
  ASSERT_TRUE(RUN(5000, [&] { return HOST_STATS.SENT == 1 && HOST_STATS.FAILED == 1; }));
  std::vector<TCALL> C = RECEIVER.CALLS();
  ASSERT_EQ(C.size(), 1u);
  EXPECT_EQ(C[0].SNI, "localhost");
  EXPECT_EQ(json::parse(C[0].BODY)["event"], "start");
  RUN(100);
  ASSERT_EQ(WARNS.size(), 1u);
  EXPECT_TRUE(WARNS[0].starts_with("webhook https://127.0.0.1:" + P +
                                   ": gave a delivery up after 1 try (TLS handshake: "))
      << WARNS[0];
  // Nothing left to wait for: the stop is over as soon as both took it,
  // well before its 2 s bound (a TLS connection on a busy machine aside).
  EXPECT_LT(STOPMS(), 1500);
}

// Settings the server cannot work with stop the start, with one error line,
// before anything runs.
TEST_F(THostingTest, StartRefusesWhatItCannotUse) {
  struct {
    const char* URL;
    const char* AGONESPORT;
    const char* ERROR;
  } CASES[] = {
      {"discord.com/api/webhooks/1/x", nullptr, "option -webhook (not a URL): not an absolute URL"},
      {"ftp://example.org/hook", nullptr,
       "option -webhook ftp://example.org: not an http: or https: URL"},
      {"http://user:secret@example.org/hook", nullptr,
       "option -webhook http://example.org: a user name or password in the URL is "
       "not supported"},
      {"http://example.org:0/hook", nullptr,
       "option -webhook http://example.org:0: the port must be 1 to 65535"},
      {nullptr, "70000",
       "option -agones: AGONES_SDK_HTTP_PORT is not a port from 1 to 65535: "
       "\"70000\""},
  };
  for (const auto& C : CASES) {
    HOST_RESET();
    WARNS.clear();
    if (C.URL != nullptr) {
      HOST_WEBHOOKADD(C.URL);
    } else {
      HOST_AGONES = 1;
      setenv("AGONES_SDK_HTTP_PORT", C.AGONESPORT, 1);
    }
    EXPECT_FALSE(HOST_START());
    EXPECT_EQ(WARNS, std::vector<std::string>{C.ERROR});
    HOST_STOP(); // nothing to stop
  }
}
