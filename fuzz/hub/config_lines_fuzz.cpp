// Fuzz target for the lines of the hub's text configuration file: any text goes through the
// readers of studios, desks, phone numbers, the simulated device and the host values; what they
// accept stays within the limits of the hub's objects.
#include "fuzz/FuzzFail.h"
#include "shell/startup/ConfigLines.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace config_lines;

namespace {

// Each check fails the run at its first breach: name or password past kMaxNameLength, a hybrid
// count outside 0 to 9, or a bad map entry.
void CheckStudio(const StudioLine& studio) {
    if (studio.name.size() > kMaxNameLength || studio.password.size() > kMaxNameLength)
        FuzzFail("a studio field passed its limit");
    if (studio.hybrids < 0 || studio.hybrids > 9)
        FuzzFail("a hybrid count outside 0 to 9");
    int32_t previous = -1;
    for (const MappedNumber& entry : studio.map) {
        if (entry.line <= previous || entry.line >= kMaxStudioLines)
            FuzzFail("a map position out of order or beyond the studio's lines");
        // find_first_not_of reports any non-digit, so "12a" fails at position 2.
        if (entry.number.empty() || entry.number.size() > kMaxNumberLength ||
            entry.number.find_first_not_of("0123456789") != std::string::npos)
            FuzzFail("a mapped number that is not 1 to 31 digits");
        previous = entry.line;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Longer inputs return at once and reach no reader.
    if (size > kMaxLineLength)
        return 0;
    const std::string line(reinterpret_cast<const char*>(data), size);
    // Every reader gets the same text, so one line may be accepted by several of them.
    const char* text = line.c_str();

    StudioLine studio;
    if (ReadStudio(text, &studio))
        CheckStudio(studio);
    DeskLine desk;
    if (ReadDesk(text, &desk) && (desk.device.size() > kMaxNameLength || desk.director.size() > kMaxNameLength))
        FuzzFail("a desk field passed its limit");
    std::vector<std::string> numbers;
    if (ReadPhoneNumbers(text, &numbers)) {
        if (numbers.empty())
            FuzzFail("a phone line without its first number");
        for (const std::string& number : numbers) {
            if (number.size() > kMaxNumberLength)
                FuzzFail("a phone number passed its limit");
        }
    }
    SimulatedVarix varix;
    if (ReadSimulatedVarix(text, &varix) && varix.remoteDevice < 0)
        FuzzFail("a negative device");
    int64_t value = 0;
    // The range passed to ReadValue is checked again on the value it accepts.
    if (ReadValue(text, 1, 65535, &value) && (value < 1 || value > 65535))
        FuzzFail("a value outside its range");
    std::string trimmed = line;
    TrimTrailingSpace(trimmed);
    // Trimming works on a copy, which must never end up longer than the line.
    if (trimmed.size() > line.size())
        FuzzFail("trimming grew the text");
    return 0;
}
