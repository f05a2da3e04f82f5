// libcurl's result codes, named as curl.h names them, through the classification that
// failure_map keeps by number.

#include "steam/failure_map.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>

namespace kelvora {
namespace {

TEST(SendFailure, ClassifiesLibcurlCodes) {
  struct Case {
    CURLcode code;
    long osErrno;
    long connectCode;
    SendFailure expected;
  };
  const Case cases[] = {
      {CURLE_OPERATION_TIMEDOUT, 0, 0, SendFailure::Timeout},
      {CURLE_COULDNT_CONNECT, ETIMEDOUT, 0, SendFailure::Timeout},
      {CURLE_COULDNT_CONNECT, ECONNREFUSED, 0, SendFailure::Connect},
      {CURLE_COULDNT_RESOLVE_HOST, 0, 0, SendFailure::Connect},
      {CURLE_COULDNT_RESOLVE_PROXY, 0, 0, SendFailure::Connect},
      {CURLE_PROXY, 0, 0, SendFailure::Connect},
      {CURLE_RECV_ERROR, 0, 403, SendFailure::Connect},  // proxy refused the tunnel
      {CURLE_GOT_NOTHING, 0, 0, SendFailure::BrokenOff},
      {CURLE_RECV_ERROR, ECONNRESET, 0, SendFailure::BrokenOff},
      {CURLE_RECV_ERROR, 0, 200, SendFailure::BrokenOff},  // the tunnel stood
      {CURLE_SEND_ERROR, 0, 0, SendFailure::BrokenOff},
      {CURLE_PARTIAL_FILE, 0, 0, SendFailure::BrokenOff},
      {CURLE_HTTP2, 0, 0, SendFailure::BrokenOff},
      {CURLE_HTTP2_STREAM, 0, 0, SendFailure::BrokenOff},
      {CURLE_HTTP3, 0, 0, SendFailure::BrokenOff},
      {CURLE_SSL_SHUTDOWN_FAILED, 0, 0, SendFailure::BrokenOff},
      {CURLE_TOO_MANY_REDIRECTS, 0, 0, SendFailure::Other},
      {CURLE_WEIRD_SERVER_REPLY, 0, 0, SendFailure::Other},
      {CURLE_UNSUPPORTED_PROTOCOL, 0, 0, SendFailure::Other},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_curl_failure(c.code, c.osErrno, c.connectCode), c.expected) << c.code;
  }
  // Every failed TLS handshake or certificate check is a connect failure.
  for (CURLcode tls :
       {CURLE_SSL_CONNECT_ERROR, CURLE_PEER_FAILED_VERIFICATION, CURLE_SSL_CERTPROBLEM,
        CURLE_SSL_CIPHER, CURLE_SSL_CACERT_BADFILE, CURLE_SSL_ISSUER_ERROR,
        CURLE_SSL_PINNEDPUBKEYNOTMATCH, CURLE_SSL_INVALIDCERTSTATUS, CURLE_SSL_CRL_BADFILE,
        CURLE_SSL_ENGINE_NOTFOUND, CURLE_SSL_ENGINE_SETFAILED, CURLE_SSL_ENGINE_INITFAILED,
        CURLE_SSL_CLIENTCERT}) {
    EXPECT_EQ(classify_curl_failure(tls, 0, 0), SendFailure::Connect) << tls;
  }
}

TEST(BodyFailure, ClassifiesLibcurlCodesAndKeepsLibcurlsWords) {
  const std::pair<CURLcode, BodyFailure> cases[] = {
      {CURLE_OPERATION_TIMEDOUT, BodyFailure::Timeout},
      {CURLE_RECV_ERROR, BodyFailure::Reset},
      {CURLE_PARTIAL_FILE, BodyFailure::CutShort},
      {CURLE_BAD_CONTENT_ENCODING, BodyFailure::Undecodable},
      {CURLE_WRITE_ERROR, BodyFailure::Other},
  };
  for (const auto& [code, failure] : cases) {
    EXPECT_EQ(classify_curl_body_failure(code), failure) << code;
    // The fixed texts are libcurl's own descriptions of these codes.
    EXPECT_EQ(body_read_error("L", failure, curl_easy_strerror(code)),
              body_read_error("L", BodyFailure::Other, curl_easy_strerror(code)))
        << code;
  }
}

}  // namespace
}  // namespace kelvora
