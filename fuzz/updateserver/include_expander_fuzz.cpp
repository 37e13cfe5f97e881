// Fuzzes the server-side include expansion: any page, read in pieces whose
// sizes the input chooses, expands without reading past the page and gives
// back every byte of the page when it knows no include.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/FuzzFail.h"
#include "updateserver/http/IncludeExpander.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace updateserver;
    if (size == 0)
        return 0;
    const size_t piece = data[0] % 64 + 1;
    const std::string page(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t position = 0;
    const PageSource source = [&](char* buffer, size_t length) {
        if (length > kIncludeWindow)
            FuzzFail("the expander asked for more than its window");
        const size_t count = std::min({length, piece, page.size() - position});
        std::memcpy(buffer, page.data() + position, count);
        position += count;
        return count;
    };
    const std::string out = ExpandIncludes(source, [](std::string_view) { return std::nullopt; });
    if (position != page.size())
        FuzzFail("the page was not read to its end");
    // With no known include nothing is dropped: markers are only added, and
    // a page without brackets comes out as it went in.
    if (out.size() < page.size())
        FuzzFail("bytes of the page went missing");
    if (page.find('[') == std::string::npos && out != page)
        FuzzFail("a page without includes was changed");
    return 0;
}
