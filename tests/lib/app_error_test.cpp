/*
 * Checks the text an AppError yields: code_text() for the short code, message() for the full
 * sentence, and to_json() for both together. One table runs the factories, and separate tests
 * cover JSON escaping and the joining of a file step with its system text. Expectations are exact,
 * so rewording a sentence fails here.
 */
#include "lib/app_error.hpp"

#include <gtest/gtest.h>

namespace kelvora {
namespace {

// message is the whole sentence, with any prefix the kind of error adds: network("connection
// refused") gains "无法连接 Steam：", while invalid_input passes its text through unchanged.
struct ErrorCase {
  AppError error;
  const char* code;
  const char* message;
};

TEST(AppError, EveryCodeHasItsTextAndSentence) {
  const ErrorCase cases[] = {
      {AppError::invalid_input("价格不能为负数。"), "INVALID_INPUT", "价格不能为负数。"},
      {AppError::invalid_settings("Steam64ID 应为 17 位数字。"), "INVALID_SETTINGS",
       "Steam64ID 应为 17 位数字。"},
      {AppError::missing_api_key(), "MISSING_API_KEY",
       "尚未配置 Steam API Key，请先在设置中填写。"},
      {AppError::unauthorized(), "UNAUTHORIZED", "Steam API Key 无效或已被吊销，请重新生成。"},
      {AppError::private_profile(), "PRIVATE_PROFILE",
       "Steam 资料或游戏库不可见。请把「我的个人资料」与「游戏详情」设为公开后重试。"},
      {AppError::rate_limited(), "RATE_LIMITED", "Steam 请求过于频繁，已自动退避。请稍后再试。"},
      {AppError::timeout(), "TIMEOUT", "访问 Steam 超时。请检查网络或设置本地代理后重试。"},
      {AppError::network("connection refused"), "NETWORK", "无法连接 Steam：connection refused"},
      {AppError::steam_error("HTTP 500"), "STEAM_ERROR", "Steam 返回了异常的响应：HTTP 500"},
      {AppError::storefront_error("HTTP 403"), "STORE_ERROR", "商店数据暂时不可用：HTTP 403"},
      {AppError::io("写入失败"), "IO_ERROR", "本地数据读写失败：写入失败"},
      {AppError::invalid_url("只允许 https"), "INVALID_URL", "链接校验失败：只允许 https"},
      {AppError::not_found(), "NOT_FOUND", "未找到该游戏。"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.code_text(), c.code);
    EXPECT_EQ(c.error.message(), c.message) << c.code;
  }
}

TEST(AppError, JsonHasCodeThenMessage) {
  EXPECT_EQ(AppError::network("超时 \"x\"").to_json(),
            R"({"code":"NETWORK","message":"无法连接 Steam：超时 \"x\""})");
  EXPECT_EQ(AppError::not_found().to_json(), R"({"code":"NOT_FOUND","message":"未找到该游戏。"})");
}

TEST(AppError, FileStepTextsJoinWithColonAndSpace) {
  const AppError e = AppError::io_step("读取本地数据失败", "Permission denied");
  EXPECT_EQ(e.code, ErrorCode::IoError);
  // text stops at the joined step; message() puts the general prefix before it.
  EXPECT_EQ(e.text, "读取本地数据失败: Permission denied");
  EXPECT_EQ(e.message(), "本地数据读写失败：读取本地数据失败: Permission denied");
}

}  // namespace
}  // namespace kelvora
