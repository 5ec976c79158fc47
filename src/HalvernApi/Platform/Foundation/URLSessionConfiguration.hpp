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

// The settings of a session: time limits, connections and trust. All fields have defaults, so designated initialisers
// are convenient: `{.timeoutIntervalForRequest = std::chrono::seconds(20)}`. A session reads its settings once, when it
// is created. A plain value: any thread.
struct URLSessionConfiguration {
  // Sent with every request that does not set a header of the same name itself. All requests set "Accept",
  // "Accept-Encoding", "Accept-Language", "User-Agent", "Api-Key" and, with an access token, "Access-Token". A header
  // that HTTP cannot carry makes every call fail.
  std::map<std::string, std::string> httpAdditionalHeaders{};
  // The longest time without any data. After it, a call fails with NSURLErrorTimedOut. The time is counted from the
  // start of a request, including the wait for a connection. It starts again with every header line and every piece of
  // a body that arrives and, for a body of 64 KiB or more, with every piece that is sent.
  std::chrono::milliseconds timeoutIntervalForRequest = std::chrono::seconds(60);
  // The limit for the whole exchange, including the wait for a free connection and all redirects. After it, a call
  // fails with NSURLErrorTimedOut.
  std::chrono::milliseconds timeoutIntervalForResource = std::chrono::hours(24 * 7);
  // The number of connections to one host. Further requests wait for one of them to become free. Values below 1 mean 1.
  int httpMaximumConnectionsPerHost = 6;
  // In bytes, after decompression. A larger answer fails with NSURLErrorDataLengthExceedsMaximum. So does an answer
  // whose JSON values would take more than four times as much memory. In total, an answer takes eight times as much
  // memory at most.
  std::size_t maximumResponseSize = std::size_t{64} << 20;
  // A PEM file that replaces the system's trust store, also for an https proxy.
  std::optional<std::string> certificateAuthorityFile{};
  // SHA-256 hashes of public keys (the DER form of SubjectPublicKeyInfo), in Base64. Several hashes allow keys to
  // change. A server with any other key is refused before a request is sent, with NSURLErrorServerCertificateUntrusted,
  // even if a trusted authority has signed its certificate. URLs with http are refused, too, and all calls if one of
  // the texts is not such a hash. The key of an https proxy is not checked. If the list is empty, every trusted
  // certificate is accepted.
  std::vector<std::string> pinnedPublicKeys{};
  // For example http://user:password@proxy.example:3128. The scheme is http, https or one of SOCKS. If absent, no proxy
  // is used, even if environment variables name one. If the URL is invalid, every call fails with NSURLErrorBadURL.
  std::optional<std::string> proxyUrl{};
  // Runs completion handlers; shared with the application. If null, the session runs them on a thread of its own.
  std::shared_ptr<DispatchQueue> completionQueue{};
};

}  // namespace HalvernApi::Foundation

namespace HalvernApi {
using Foundation::URLSessionConfiguration;
}  // namespace HalvernApi
