// The test tools' option parsing and command loop.
#include "testing/ToolCommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace testing_support {

bool ParseNumber(const char* text, uint32_t& value, uint32_t limit) {
    // Signs are refused up front because strtoull accepts a leading minus and negates the result,
    // so "-1" would otherwise parse as the largest value.
    if (text == nullptr || *text == '\0' || *text == '-' || *text == '+')
        return false;
    char* end = nullptr;
    // errno is cleared first because strtoull sets it only on failure, and a stale value would
    // reject a good number.
    errno = 0;
    const unsigned long long parsed = std::strtoull(text, &end, 0);
    // end == text means no digits were read, and a non-zero *end means trailing text such as
    // "12x"; either one, or overflow, or a value above limit, fails.
    if (errno != 0 || end == text || *end != '\0' || parsed > limit)
        return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

bool ParseAddress(const char* text, uint32_t& address) {
    unsigned octets[4] = {};
    char tail = 0;
    if (std::sscanf(text, "%u.%u.%u.%u%c", &octets[0], &octets[1], &octets[2], &octets[3], &tail) != 4)
        return false;
    address = 0;
    for (unsigned octet : octets) {
        if (octet > 255)
            return false;
        address = (address << 8) | octet;
    }
    return true;
}

bool ParsePort(const char* text, uint16_t& port) {
    uint32_t value = 0;
    if (!ParseNumber(text, value, 0xFFFF) || value == 0)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

bool ParseOptionPairs(int argc, char** argv, const OptionParsers& parsers) {
    // The argument count must match the parsers exactly; with two parsers, argc must be 5.
    if (argc != 1 + 2 * static_cast<int>(parsers.size()))
        return false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const auto parser = parsers.find(argv[i]);
        if (parser == parsers.end() || !parser->second(argv[i + 1]))
            return false;
    }
    return true;
}

void RunCommandLoop(const std::function<bool(const std::string& command)>& answer) {
    // Each line is passed whole, without trimming; std::endl flushes, so a process reading over a
    // pipe sees each answer at once.
    for (std::string command; std::getline(std::cin, command);) {
        if (!answer(command))
            std::cout << "unknown " << command << std::endl;
    }
}

}  // namespace testing_support
