#include <gtest/gtest.h>
#include <httplib.h>

#include "collector/Collector.h"

namespace tether {
namespace {

TEST(CollectorTest, ChecksEachBodyAndStoresEachEventOnce) {
    CollectorSettings settings;
    settings.maxBodyBytes = 1024;
    Collector collector(settings);
    std::string error;
    ASSERT_TRUE(collector.Start(error)) << error;
    httplib::Client client("127.0.0.1", collector.Port());
    struct Case {
        std::string body;
        std::string contentType;
        int status;
    };
    for (const Case& c : std::vector<Case>{
             {R"([{"id":"a","name":"app_open"},{"id":"b"}])", "application/json", 200},
             {R"([{"id":"b"},{"id":"c"}])", "application/json; charset=utf-8", 200},
             {R"([{"id":"d"}])", "text/plain", 415},
             {R"({"id":"e"})", "application/json", 400},
             {R"([{"id":"f"},3])", "application/json", 400},
             {R"([{"name":"no id"}])", "application/json", 400},
             {R"([{"id":"g"})", "application/json", 400},
             {R"([{"id":"h","score":1e999}])", "application/json", 400},
             {"[" + std::string(2000, ' ') + "]", "application/json", 413},
         }) {
        auto result = client.Post("/push-analytics", c.body, c.contentType.c_str());
        ASSERT_TRUE(result) << c.body;
        EXPECT_EQ(result->status, c.status) << c.body;
    }
    auto stats = collector.Stats();
    EXPECT_EQ(stats.requests, 9);
    EXPECT_EQ(stats.eventsAccepted, 3);
    EXPECT_EQ(stats.duplicates, 1);
    EXPECT_EQ(stats.rejected, 7);
    auto events = collector.Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].id, "a");
    EXPECT_EQ(events[0].name, "app_open");
    EXPECT_EQ(events[2].id, "c");
}

TEST(CollectorTest, FailsTheShareOfRequestsItIsToldTo) {
    CollectorSettings settings;
    settings.failRate = 0.3;
    Collector collector(settings);
    std::string error;
    ASSERT_TRUE(collector.Start(error)) << error;
    httplib::Client client("127.0.0.1", collector.Port());
    int failed = 0;
    for (int i = 0; i < 200; ++i) {
        auto result = client.Post("/push-analytics", "[{\"id\":\"" + std::to_string(i) + "\"}]",
                                  "application/json");
        ASSERT_TRUE(result);
        if (result->status == 503) ++failed;
    }
    EXPECT_GT(failed, 30);
    EXPECT_LT(failed, 90);
    EXPECT_EQ(collector.Stats().injectedFailures, failed);
    EXPECT_EQ(collector.Stats().eventsAccepted, 200 - failed);
}

}  // namespace
}  // namespace tether
