#include <gtest/gtest.h>

#include <httplib.h>

#include <optional>
#include <thread>

#include "collector/Collector.h"
#include "engine/Clocks.h"
#include "engine/http/CurlHttpClient.h"

namespace tether {
namespace {

class CurlHttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(collector.Start(error)) << error;
    }
    HttpResponse Post(const std::string& url, const std::string& body,
                      const std::string& contentType = "application/json") {
        std::optional<HttpResponse> answer;
        HttpRequest request;
        request.url = url;
        request.headers.emplace_back("Content-Type", contentType);
        request.body = body;
        http.Send(request, [&](const HttpResponse& response) { answer = response; });
        EXPECT_FALSE(answer) << "a completion must never run inside Send";
        EXPECT_TRUE(http.WaitUntilIdle(30.0));
        EXPECT_FALSE(answer) << "completions run on the main loop only";
        loop.RunDue();
        EXPECT_TRUE(answer);
        return answer.value_or(HttpResponse{});
    }

    Collector collector;
    ManualClock clock;
    MainLoop loop{clock};
    CurlHttpClient http{loop};
};

TEST_F(CurlHttpClientTest, SuccessHttpErrorAndNetworkErrorAreTold) {
    std::string url = collector.BaseUrl() + "/push-analytics";
    HttpResponse ok = Post(url, R"([{"id":"a"}])");
    EXPECT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.error, "");

    HttpResponse rejected = Post(url, "not json");
    EXPECT_FALSE(rejected.ok);
    EXPECT_EQ(rejected.status, 400);
    EXPECT_EQ(rejected.error, "HTTP 400");

    // Nothing listens on port 9 of the loopback address.
    HttpResponse refused = Post("http://127.0.0.1:9/push-analytics", "[]");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.status, 0);
    EXPECT_FALSE(refused.error.empty());
}

TEST_F(CurlHttpClientTest, RedirectIsAFailureNotAnAcceptedRequest) {
    httplib::Server moved;
    moved.set_keep_alive_max_count(1);  // stop() would wait out the idle connection otherwise
    moved.Post("/push-analytics", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("http://127.0.0.1:9/push-analytics", 307);
    });
    int port = moved.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { moved.listen_after_bind(); });
    HttpResponse redirected =
        Post("http://127.0.0.1:" + std::to_string(port) + "/push-analytics", "[]");
    moved.stop();
    serving.join();
    EXPECT_FALSE(redirected.ok);
    EXPECT_EQ(redirected.status, 307);
    EXPECT_EQ(redirected.error, "HTTP 307");
}

TEST_F(CurlHttpClientTest, PlainHttpOnlyToLoopbackAndOnlyHttpOrHttps) {
    struct Case {
        const char* url;
        bool allowed;
    };
    for (Case c : {Case{"https://gateway.example/push-analytics", true},
                   Case{"http://127.0.0.1:8080/x", true}, Case{"http://127.3.4.5/x", true},
                   Case{"http://[::1]:80/x", true}, Case{"http://localhost/x", true},
                   Case{"http://gateway.example/x", false}, Case{"http://10.0.0.1/x", false},
                   Case{"http://127.0.0.1.evil.example/x", false}, Case{"ftp://127.0.0.1/x", false},
                   Case{"file:///etc/passwd", false}, Case{"not a url", false}}) {
        EXPECT_EQ(CurlHttpClient::CheckUrl(c.url).empty(), c.allowed) << c.url;
    }
    // Refused before any connection is made, and still answered on the main loop.
    HttpResponse refused = Post("http://gateway.example/push-analytics", "[]");
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("loopback"), std::string::npos) << refused.error;
}

}  // namespace
}  // namespace tether
