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
// are convenient: `{.timeoutIntervalForRequest = std::chrono::seconds(20)}`. A session copies its settings when it is
// created. Time limits are clamped to between 0 and a year. A plain value: any thread.
struct URLSessionConfiguration {
  // Headers for all requests. If a request sets a header of the same name, the header of the request is sent. All
  // operations of the service set "Accept", "Accept-Encoding", "Accept-Language", "User-Agent", "Api-Key" and, with an
  // access token, "Access-Token". An invalid header makes every call fail with AFError::invalidHeader.
  std::map<std::string, std::string> httpAdditionalHeaders{};
  // The longest time without data. After it, a call fails with NSURLErrorTimedOut. The time begins when the request is
  // started, before it has a connection. It begins again with every header line and every piece of a body that is
  // received. If the request has a body of 64 KiB or more, the time also begins again with every piece that is sent.
  std::chrono::milliseconds timeoutIntervalForRequest = std::chrono::seconds(60);
  // The longest duration of a call, including the wait for a connection and all redirects. After it, the call fails
  // with NSURLErrorTimedOut.
  std::chrono::milliseconds timeoutIntervalForResource = std::chrono::hours(24 * 7);
  // The maximum number of connections to one host. Further requests wait for a free connection. Values below 1 mean 1.
  int httpMaximumConnectionsPerHost = 6;
  // The maximum size of a body in bytes, after decompression. If a body is larger, or if its JSON values need more than
  // four times this amount of memory, the call fails with NSURLErrorDataLengthExceedsMaximum. In total, an answer takes
  // at most eight times this amount.
  std::size_t maximumResponseSize = std::size_t{64} << 20;
  // A PEM file that replaces the system's trust store, also for an https proxy. If it cannot be read, https calls fail
  // with NSURLErrorSecureConnectionFailed.
  std::optional<std::string> certificateAuthorityFile{};
  // The public keys that a server may have: SHA-256 hashes of the DER form of SubjectPublicKeyInfo, in Base64. If a
  // server has another key, the call fails with NSURLErrorServerCertificateUntrusted before the request is sent, even
  // if the certificate is trusted. Calls to http URLs fail with the same error, and all calls fail if one of the texts
  // is not such a hash. The key of an https proxy is not checked. If the list is empty, every trusted certificate is
  // accepted.
  std::vector<std::string> pinnedPublicKeys{};
  // The proxy, for example http://user:password@proxy.example:3128. The scheme is http, https, socks4, socks4a, socks5
  // or socks5h. If absent, no proxy is used, even if environment variables name one. If the URL is invalid, every call
  // fails with NSURLErrorBadURL.
  std::optional<std::string> proxyUrl{};
  // The queue that runs completion handlers; shared with the application. If null, a thread of the session runs them.
  std::shared_ptr<DispatchQueue> completionQueue{};
};

}  // namespace HalvernApi::Foundation

namespace HalvernApi {
using Foundation::URLSessionConfiguration;
}  // namespace HalvernApi
