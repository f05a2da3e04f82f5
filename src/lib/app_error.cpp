/*
 * Turns an AppError into the forms the rest of the program shows: a stable code string, a Chinese
 * sentence for the user, and a JSON object holding both. message() joins a fixed prefix with the
 * carried text where the kind has one. write_json draws on code_text() and message(), and
 * to_json() runs it on a fresh writer, so both JSON routes give the same object. io_step and
 * os_error_text build the text for failed file operations.
 */
#include "lib/app_error.hpp"

#include <system_error>

#include "lib/json_writer.hpp"

namespace kelvora {

// The view points at a string literal, so it stays valid after the AppError is gone.
std::string_view AppError::code_text() const noexcept {
  switch (code) {
    case ErrorCode::InvalidInput:
      return "INVALID_INPUT";
    case ErrorCode::InvalidSettings:
      return "INVALID_SETTINGS";
    case ErrorCode::MissingApiKey:
      return "MISSING_API_KEY";
    case ErrorCode::Unauthorized:
      return "UNAUTHORIZED";
    case ErrorCode::PrivateProfile:
      return "PRIVATE_PROFILE";
    case ErrorCode::RateLimited:
      return "RATE_LIMITED";
    case ErrorCode::Timeout:
      return "TIMEOUT";
    case ErrorCode::Network:
      return "NETWORK";
    case ErrorCode::SteamError:
      return "STEAM_ERROR";
    case ErrorCode::StorefrontError:
      // The wire code is STORE_ERROR, not the enumerator's name, so it cannot be derived from the
      // enum.
      return "STORE_ERROR";
    case ErrorCode::IoError:
      return "IO_ERROR";
    case ErrorCode::InvalidUrl:
      return "INVALID_URL";
    case ErrorCode::NotFound:
      return "NOT_FOUND";
  }
  // Reached only when code holds a value outside the enumerators listed above.
  return "IO_ERROR";
}

std::string AppError::message() const {
  switch (code) {
    case ErrorCode::InvalidInput:
    case ErrorCode::InvalidSettings:
      // These two kinds have no prefix, so the carried text must already be a full sentence.
      return text;
    case ErrorCode::MissingApiKey:
      return "尚未配置 Steam API Key，请先在设置中填写。";
    case ErrorCode::Unauthorized:
      return "Steam API Key 无效或已被吊销，请重新生成。";
    case ErrorCode::PrivateProfile:
      return "Steam 资料或游戏库不可见。请把「我的个人资料」与「游戏详情」设为公开后重试。";
    case ErrorCode::RateLimited:
      return "Steam 请求过于频繁，已自动退避。请稍后再试。";
    case ErrorCode::Timeout:
      return "访问 Steam 超时。请检查网络或设置本地代理后重试。";
    case ErrorCode::Network:
      return "无法连接 Steam：" + text;
    case ErrorCode::SteamError:
      return "Steam 返回了异常的响应：" + text;
    case ErrorCode::StorefrontError:
      return "商店数据暂时不可用：" + text;
    case ErrorCode::IoError:
      return "本地数据读写失败：" + text;
    case ErrorCode::InvalidUrl:
      return "链接校验失败：" + text;
    case ErrorCode::NotFound:
      return "未找到该游戏。";
  }
  return text;
}

void AppError::write_json(JsonWriter& w) const {
  w.begin_object();
  w.key("code");
  w.value(code_text());
  w.key("message");
  w.value(message());
  w.end_object();
}

std::string AppError::to_json() const {
  JsonWriter w;
  write_json(w);
  return w.take();
}

AppError AppError::io_step(std::string_view step, std::string_view osText) {
  // Step "open" and text "Permission denied" give "open: Permission denied", which message() then
  // puts after the IoError prefix.
  std::string t(step);
  t += ": ";
  t += osText;
  return io(std::move(t));
}

std::string os_error_text(int errnum) {
  // The C library's text for the errno value (strerror's, without its shared buffer).
  std::string text = std::generic_category().message(errnum);
  // An empty library text for 5 would become "error 5", so the result is never empty.
  return text.empty() ? std::string("error ") + std::to_string(errnum) : text;
}

}  // namespace kelvora
