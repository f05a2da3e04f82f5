#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kelvora {

class JsonWriter;

/// The thirteen kinds of failure a command can return.
enum class ErrorCode {
  InvalidInput,     // carries text
  InvalidSettings,  // carries text
  MissingApiKey,
  Unauthorized,
  PrivateProfile,
  RateLimited,
  Timeout,
  Network,          // carries text
  SteamError,       // carries text
  StorefrontError,  // carries text
  IoError,          // carries text
  InvalidUrl,       // carries text
  NotFound,
};

/// The one failure record of the back end. `text` is the carried text (empty for the
/// kinds that carry none); `message()` is the complete sentence shown to the user.
struct AppError {
  ErrorCode code = ErrorCode::IoError;
  std::string text;

  /// "INVALID_INPUT", "IO_ERROR", ...
  std::string_view code_text() const noexcept;
  /// The user-facing sentence: fixed text, or fixed prefix ending in "：" + carried text.
  std::string message() const;
  /// {"code":"…","message":"…"} (compact, in that order).
  std::string to_json() const;
  /// Writes the same object into an open writer.
  void write_json(JsonWriter& w) const;

  bool operator==(const AppError&) const = default;

  static AppError invalid_input(std::string text) {
    return {ErrorCode::InvalidInput, std::move(text)};
  }
  static AppError invalid_settings(std::string text) {
    return {ErrorCode::InvalidSettings, std::move(text)};
  }
  static AppError missing_api_key() { return {ErrorCode::MissingApiKey, {}}; }
  static AppError unauthorized() { return {ErrorCode::Unauthorized, {}}; }
  static AppError private_profile() { return {ErrorCode::PrivateProfile, {}}; }
  static AppError rate_limited() { return {ErrorCode::RateLimited, {}}; }
  static AppError timeout() { return {ErrorCode::Timeout, {}}; }
  static AppError network(std::string text) { return {ErrorCode::Network, std::move(text)}; }
  static AppError steam_error(std::string text) { return {ErrorCode::SteamError, std::move(text)}; }
  static AppError storefront_error(std::string text) {
    return {ErrorCode::StorefrontError, std::move(text)};
  }
  static AppError io(std::string text) { return {ErrorCode::IoError, std::move(text)}; }
  /// IO_ERROR whose carried text is `step` + ": " + `osText` (file-operation failures).
  static AppError io_step(std::string_view step, std::string_view osText);
  static AppError invalid_url(std::string text) { return {ErrorCode::InvalidUrl, std::move(text)}; }
  static AppError not_found() { return {ErrorCode::NotFound, {}}; }
};

/// Every fallible back-end operation returns its value or one AppError.
template <class T>
using Result = std::expected<T, AppError>;

/// The operating system's text for an errno value (strerror), e.g. "Permission denied".
std::string os_error_text(int errnum);

}  // namespace kelvora
