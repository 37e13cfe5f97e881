// The end of an answer's header, and an answer collected in a string.
#include "webconfig/PageOutput.h"

#include <algorithm>

namespace webconfig {

std::string EndOfHeader(std::uint64_t bodyLength) {
    return "Content-Length: " + std::to_string(bodyLength) + "\r\n\r\n";
}

void StringPageOutput::WriteFile(OpenFile file, std::uint64_t size) {
    m_length += size;
    char piece[4096];
    for (std::uint64_t left = size; left > 0;) {
        const size_t count = std::fread(piece, 1, static_cast<size_t>(std::min<std::uint64_t>(left, sizeof piece)),
                                        file.get());
        if (count == 0)
            return;
        m_body.append(piece, count);
        left -= count;
    }
}

}  // namespace webconfig
