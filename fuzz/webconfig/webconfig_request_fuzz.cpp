// Fuzz target for the web server's request reader: any bytes, arriving in chunks of any size, are
// read or refused within the limits, and what is read passes the form decoder and the checks of
// requested names without breaking their promises.
#include "fuzz/FuzzFail.h"
#include "webconfig/DocumentRoot.h"
#include "webconfig/FormBody.h"
#include "webconfig/HttpRequest.h"
#include "webconfig/tests/ChunkedRequest.h"

#include <string>

namespace {

void CheckName(const std::string& path) {
    const std::optional<std::string> name = webconfig::DocumentRoot::CleanName(path);
    if (!name)
        return;
    if (name->size() > webconfig::kMaxRequestedName || name->find("..") != std::string::npos || name->front() == '.' ||
        name->front() == '/' || name->find('\\') != std::string::npos)
        FuzzFail("a cleaned name breaks the rules");
    for (const char c : *name) {
        if (static_cast<unsigned char>(c) < 0x20)
            FuzzFail("a cleaned name holds a control character");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t chunk = 1 + data[0] % 64;
    webconfig::RequestLimits limits;
    limits.maxLineLength = 256;
    limits.maxLines = 20;
    limits.maxBody = 4096;
    const webconfig_testing::ChunkedRequest read = webconfig_testing::ReadInChunks(
        std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), chunk, limits);
    if (read.status != webconfig::RequestStatus::kComplete)
        return 0;
    const webconfig::HttpRequest& request = read.request;
    if (request.body.size() > limits.maxBody)
        FuzzFail("a body beyond the limit was taken");
    if (request.cookie.size() > webconfig::kMaxCookieText)
        FuzzFail("a cookie beyond 128 characters was kept");
    if (request.path.find_first_of(" \t\r\n") != std::string::npos)
        FuzzFail("a path holds a blank or a line break");
    size_t decoded = 0;
    for (const auto& [name, value] : webconfig::DecodeForm(request.body))
        decoded += name.size() + value.size();
    if (decoded > request.body.size())
        FuzzFail("decoding a form made it longer");
    CheckName(request.path);
    return 0;
}
