#include "steam/failure_map.hpp"

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using namespace std::chrono_literals;

TEST(StatusText, RegisteredPhrasesAndUnknownCodes) {
  const std::pair<int, const char*> cases[] = {{503, "503 Service Unavailable"},
                                               {404, "404 Not Found"},
                                               {500, "500 Internal Server Error"},
                                               {302, "302 Found"},
                                               {102, "102 Processing"},
                                               {418, "418 I'm a teapot"},
                                               {599, "599 <unknown status code>"},
                                               {299, "299 <unknown status code>"},
                                               {420, "420 <unknown status code>"}};
  for (const auto& [status, text] : cases) EXPECT_EQ(status_text(status), text) << status;
}

TEST(RetryAfter, OnlyPlainDecimalSecondsCount) {
  const std::pair<const char*, std::uint64_t> cases[] = {{"1", 1},
                                                         {"120", 120},
                                                         {"+5", 5},
                                                         {" 7 ", 7},
                                                         {"", 0},
                                                         {"+", 0},
                                                         {"-3", 0},
                                                         {"1.5", 0},
                                                         {"5s", 0},
                                                         {"++5", 0},
                                                         {"Wed, 21 Oct 2015 07:28:00 GMT", 0},
                                                         {"99999999999999999999999", UINT64_MAX}};
  for (const auto& [value, seconds] : cases) EXPECT_EQ(parse_retry_after(value), seconds) << value;
}

TEST(RetryAfter, WaitIsClampedToTwoToTenSeconds) {
  EXPECT_EQ(rate_limit_wait(0), 2000ms);
  EXPECT_EQ(rate_limit_wait(1), 2000ms);
  EXPECT_EQ(rate_limit_wait(3), 3000ms);
  EXPECT_EQ(rate_limit_wait(10), 10000ms);
  EXPECT_EQ(rate_limit_wait(120), 10000ms);
  EXPECT_EQ(rate_limit_wait(UINT64_MAX), 10000ms);
}

TEST(Backoff, DoublesPerAttemptWithWallClockJitter) {
  EXPECT_EQ(backoff_delay(0, 1'700'000'000'000), 600ms);  // ...000 mod 250 = 0
  EXPECT_EQ(backoff_delay(1, 1'700'000'000'249), 1449ms);
  EXPECT_EQ(backoff_delay(0, 1'700'000'000'250), 600ms);
  EXPECT_EQ(backoff_delay(4, 1), 9601ms);
  EXPECT_EQ(backoff_delay(9, 0), 9600ms);  // the exponent stops at 4
}

TEST(DecideStatus, TableOfStatusesByKindAndAttempt) {
  using A = StatusDecision::Action;
  struct Case {
    int status;
    ServiceKind kind;
    int attempt;
    A action;
    const char* message;  // "" when no error is expected
  };
  const Case cases[] = {
      {200, ServiceKind::WebApi, 0, A::ReturnBody, ""},
      {204, ServiceKind::Storefront, 2, A::ReturnBody, ""},
      {429, ServiceKind::WebApi, 2, A::RateLimited, "Steam 请求过于频繁，已自动退避。请稍后再试。"},
      {401, ServiceKind::WebApi, 0, A::Fail, "Steam API Key 无效或已被吊销，请重新生成。"},
      {403, ServiceKind::WebApi, 1, A::Fail, "Steam API Key 无效或已被吊销，请重新生成。"},
      {403, ServiceKind::Storefront, 0, A::Fail,
       "商店数据暂时不可用：商店接口拒绝了本次请求（可能被限流或区域限制）。"},
      {503, ServiceKind::WebApi, 0, A::Retry,
       "Steam 返回了异常的响应：L 返回 HTTP 503 Service Unavailable"},
      {500, ServiceKind::Storefront, 1, A::Retry,
       "商店数据暂时不可用：L 返回 HTTP 500 Internal Server Error"},
      {503, ServiceKind::Storefront, 2, A::Fail,
       "商店数据暂时不可用：L 返回 HTTP 503 Service Unavailable"},
      {404, ServiceKind::WebApi, 0, A::Fail, "Steam 返回了异常的响应：L 返回 HTTP 404 Not Found"},
      {404, ServiceKind::Storefront, 0, A::Fail, "商店数据暂时不可用：L 返回 HTTP 404 Not Found"},
      {302, ServiceKind::WebApi, 0, A::Fail, "Steam 返回了异常的响应：L 返回 HTTP 302 Found"},
      {101, ServiceKind::WebApi, 0, A::Fail,
       "Steam 返回了异常的响应：L 返回 HTTP 101 Switching Protocols"},
      {600, ServiceKind::Storefront, 0, A::Fail,
       "商店数据暂时不可用：L 返回 HTTP 600 <unknown status code>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const StatusDecision d = decide_status(c.status, c.kind, c.attempt, "L");
    EXPECT_EQ(d.action, c.action);
    if (*c.message) {
      EXPECT_EQ(d.error.message(), c.message);
    }
  }
}

TEST(SendFailure, MessagesCarryLabelReasonAndProxyNote) {
  EXPECT_EQ(send_failure_error(SendFailure::Timeout, "Steam 游戏库", true), AppError::timeout());
  EXPECT_EQ(send_failure_error(SendFailure::Connect, "Steam 游戏库", false).message(),
            "无法连接 Steam：Steam 游戏库: 无法建立连接（网络或代理不可用）（未使用代理）");
  EXPECT_EQ(send_failure_error(SendFailure::BrokenOff, "Steam 游戏库", true).message(),
            "无法连接 Steam：Steam 游戏库: 请求未完成（已使用代理）");
  EXPECT_EQ(send_failure_error(SendFailure::Other, "商店 AppID 570", false).message(),
            "无法连接 Steam：商店 AppID 570: 网络请求失败（未使用代理）");
}

// Each class reads the same whichever HTTP stack saw it; only the unclassified rest
// carries the stack's own words.
TEST(BodyFailure, MessagesByClass) {
  const std::pair<BodyFailure, const char*> cases[] = {
      {BodyFailure::Timeout, "Timeout was reached"},
      {BodyFailure::Reset, "Failure when receiving data from the peer"},
      {BodyFailure::CutShort, "Transferred a partial file"},
      {BodyFailure::Undecodable, "Unrecognized or bad HTTP Content or Transfer-Encoding"},
      {BodyFailure::Other, "stack text"},
  };
  for (const auto& [failure, reason] : cases) {
    const AppError e = body_read_error("Steam 游戏库", failure, "stack text");
    EXPECT_EQ(e.code, ErrorCode::Network);
    EXPECT_EQ(e.message(), std::string("无法连接 Steam：读取 Steam 游戏库 响应失败: ") + reason);
  }
}

}  // namespace
}  // namespace kelvora
