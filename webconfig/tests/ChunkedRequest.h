// ReadInChunks: a request read from memory for tests and fuzzing, its bytes given to the
// request reader a few at a time as a connection would, then ended as a client that stops
// sending ends it.
#pragma once

#include "webconfig/HttpRequest.h"

#include <algorithm>
#include <string_view>

namespace webconfig_testing {

struct ChunkedRequest {
    webconfig::RequestStatus status = webconfig::RequestStatus::kFailed;
    webconfig::HttpRequest request;
};

inline ChunkedRequest ReadInChunks(std::string_view bytes, size_t chunk, const webconfig::RequestLimits& limits = {}) {
    webconfig::RequestReader reader(limits);
    std::optional<webconfig::RequestStatus> status;
    while (!status && !bytes.empty()) {
        const size_t count = std::min(chunk, bytes.size());
        status = reader.Take(bytes.substr(0, count));
        bytes.remove_prefix(count);
    }
    return {status ? *status : reader.End(), reader.Request()};
}

}  // namespace webconfig_testing
