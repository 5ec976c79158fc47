#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HalvernApi/Platform/Foundation/DispatchQueue.hpp"

namespace HalvernApi::Foundation {

// How a session connects: time limits, connections and trust. All fields have defaults, so designated initialisers read
// well: `{.timeoutIntervalForRequest = std::chrono::seconds(20)}`. Read once, when the session is made; a plain value
// until then.
struct URLSessionConfiguration {
  // Sent with every request that does not set a header of the same name itself, as all requests do with "Accept",
  // "Accept-Encoding", "Accept-Language", "User-Agent", "Api-Key" and, with an access token, "Access-Token". One that
  // HTTP cannot carry fails every call.
  std::map<std::string, std::string> httpAdditionalHeaders{};
  // The longest silence, after which a call fails with NSURLErrorTimedOut. It is counted from the start of a request,
  // waiting for a connection included, and anew from every header line and every piece of a body that arrives (and, for
  // a body of 64 KiB or more, that goes out).
  std::chrono::milliseconds timeoutIntervalForRequest = std::chrono::seconds(60);
  // The whole exchange, waiting for a free connection and redirects included; NSURLErrorTimedOut after it.
  std::chrono::milliseconds timeoutIntervalForResource = std::chrono::hours(24 * 7);
  // To one host; further requests wait for one of these to become free. At least 1.
  int httpMaximumConnectionsPerHost = 6;
  // In bytes, after decompression. An answer above it fails with NSURLErrorDataLengthExceedsMaximum, as does one whose
  // JSON values would take more than four times as much memory; all that an answer takes is at most eight times as
  // much.
  std::size_t maximumResponseSize = std::size_t{64} << 20;
  // A PEM file that replaces the system's trust store.
  std::optional<std::string> certificateAuthorityFile{};
  // SHA-256 hashes of public keys (the DER form of SubjectPublicKeyInfo), in Base64; several allow keys to change. A
  // server with any other key is refused before a request is sent, with NSURLErrorServerCertificateUntrusted, whoever
  // has signed its certificate, as is a URL with http, and every call if one of the texts is no such hash. The key of
  // an https proxy is not checked. Empty means that any trusted certificate will do.
  std::vector<std::string> pinnedPublicKeys{};
  // Such as http://user:password@proxy.example:3128; the scheme is http, https or one of SOCKS. Absent means none,
  // whatever the environment says; one that cannot be read fails every call with NSURLErrorBadURL.
  std::optional<std::string> proxyUrl{};
  // Where completion handlers run; shared with the application. Null means a thread that the session owns.
  std::shared_ptr<DispatchQueue> completionQueue{};
};

}  // namespace HalvernApi::Foundation

namespace HalvernApi {
using Foundation::URLSessionConfiguration;
}  // namespace HalvernApi
