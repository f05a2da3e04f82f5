// WinHTTP's errors, named as winhttp.h and winerror.h name them, through the
// classification that failure_map keeps by number. Wine's WinHTTP reports Winsock errors
// where Windows reports its own, so both appear.

#include "steam/failure_map.hpp"

#include <gtest/gtest.h>
#include <windows.h>
#include <winhttp.h>

namespace kelvora {
namespace {

TEST(SendFailure, ClassifiesWinHttpErrors) {
  const std::pair<DWORD, SendFailure> cases[] = {
      {ERROR_WINHTTP_TIMEOUT, SendFailure::Timeout},
      {WSAETIMEDOUT, SendFailure::Timeout},
      {ERROR_WINHTTP_CANNOT_CONNECT, SendFailure::Connect},  // the server's or the proxy's
      {ERROR_WINHTTP_NAME_NOT_RESOLVED, SendFailure::Connect},
      {ERROR_WINHTTP_SECURE_FAILURE, SendFailure::Connect},
      {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, SendFailure::Connect},
      {ERROR_WINHTTP_SECURE_INVALID_CA, SendFailure::Connect},
      {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, SendFailure::Connect},
      {ERROR_WINHTTP_SECURE_CERT_CN_INVALID, SendFailure::Connect},
      {ERROR_WINHTTP_SECURE_CERT_REV_FAILED, SendFailure::Connect},
      {ERROR_WINHTTP_SECURE_INVALID_CERT, SendFailure::Connect},
      {ERROR_WINHTTP_SECURE_CERT_REVOKED, SendFailure::Connect},
      {ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE, SendFailure::Connect},
      {ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED, SendFailure::Connect},
      {ERROR_CONNECTION_REFUSED, SendFailure::Connect},
      {ERROR_NETWORK_UNREACHABLE, SendFailure::Connect},
      {ERROR_HOST_UNREACHABLE, SendFailure::Connect},
      {WSAECONNREFUSED, SendFailure::Connect},
      {WSAENETDOWN, SendFailure::Connect},
      {WSAENETUNREACH, SendFailure::Connect},
      {WSAEHOSTUNREACH, SendFailure::Connect},
      {WSAHOST_NOT_FOUND, SendFailure::Connect},
      {WSATRY_AGAIN, SendFailure::Connect},
      {WSANO_DATA, SendFailure::Connect},
      {ERROR_WINHTTP_CONNECTION_ERROR, SendFailure::BrokenOff},
      {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, SendFailure::BrokenOff},
      {ERROR_CONNECTION_ABORTED, SendFailure::BrokenOff},
      {WSAECONNRESET, SendFailure::BrokenOff},
      {WSAECONNABORTED, SendFailure::BrokenOff},
      {WSAENETRESET, SendFailure::BrokenOff},
      {ERROR_WINHTTP_REDIRECT_FAILED, SendFailure::Other},
      {ERROR_WINHTTP_OPERATION_CANCELLED, SendFailure::Other},
      {ERROR_WINHTTP_UNRECOGNIZED_SCHEME, SendFailure::Other},
      {ERROR_NOT_ENOUGH_MEMORY, SendFailure::Other},
  };
  for (const auto& [error, failure] : cases) {
    EXPECT_EQ(classify_winhttp_failure(error), failure) << error;
  }
}

TEST(BodyFailure, ClassifiesWinHttpReadErrors) {
  const std::pair<DWORD, BodyFailure> cases[] = {
      {ERROR_WINHTTP_TIMEOUT, BodyFailure::Timeout},
      {WSAETIMEDOUT, BodyFailure::Timeout},
      {ERROR_WINHTTP_CONNECTION_ERROR, BodyFailure::Reset},
      {ERROR_CONNECTION_ABORTED, BodyFailure::Reset},
      {WSAECONNRESET, BodyFailure::Reset},
      {WSAECONNABORTED, BodyFailure::Reset},
      {WSAENETRESET, BodyFailure::Reset},
      {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, BodyFailure::Other},
      {ERROR_NOT_ENOUGH_MEMORY, BodyFailure::Other},
  };
  for (const auto& [error, failure] : cases) {
    EXPECT_EQ(classify_winhttp_body_failure(error), failure) << error;
  }
}

}  // namespace
}  // namespace kelvora
