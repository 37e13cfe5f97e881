// The lines of the hub's text configuration file, read into plain values: the host section's
// numbers, a studio with its hybrid count and number map, a desk console attached to a studio, a
// phone line's numbers and the simulated switching device. Nothing here creates hub objects; the
// configuration reader does that with what these functions return.
//
// A line's first character is its kind, the second is skipped and the fields start at the third.
// Every reader here is bounded: a field longer than its limit, a count or number out of range, or
// a malformed line is refused (false) and never overruns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace config_lines {

// The longest line, without its line end.
inline constexpr size_t kMaxLineLength = 1023;
// The longest name or password field.
inline constexpr size_t kMaxNameLength = 63;
// The longest phone number.
inline constexpr size_t kMaxNumberLength = 31;
// A studio has twelve lines: map positions run from 0 to 11.
inline constexpr int32_t kMaxStudioLines = 12;

// One entry of a studio's number map.
struct MappedNumber {
    std::string number;
    int32_t line = 0;
    bool canMakeBusy = false;  // 'S' entries; 'H' entries leave it clear
};

struct StudioLine {
    std::string name;
    std::string password;  // empty: none
    int32_t hybrids = 0;
    std::vector<MappedNumber> map;
};

struct DeskLine {
    std::string device;
    std::string studio;
    std::string password;  // empty: none
    std::string director;
    bool talent = false;
};

struct SimulatedVarix {
    uint32_t remoteHost = 0;
    int32_t remoteDevice = 0;
};

// A number of the host section or a port line: decimal digits only, within [low, high].
[[nodiscard]] bool ReadValue(const char* fields, int64_t low, int64_t high, int64_t* value);

// "S,name,spare,count[,password],{map}" from its third character. A map entry whose position
// lies beyond the studio's lines, or whose number is too long, ends the map there.
[[nodiscard]] bool ReadStudio(const char* fields, StudioLine* studio);

// "D,device,studio,password,director,mode" from its third character; mode 'T' or 'P'.
[[nodiscard]] bool ReadDesk(const char* fields, DeskLine* desk);

// "P,number,number..." from its third character: runs of digits separated by single commas; the
// list ends at the first character after a comma that is not a digit (an empty first number when
// the text after the comma is not a digit). False for a number longer than kMaxNumberLength.
[[nodiscard]] bool ReadPhoneNumbers(const char* fields, std::vector<std::string>* numbers);

// "T host device": the host in hexadecimal and the device in decimal.
[[nodiscard]] bool ReadSimulatedVarix(const char* line, SimulatedVarix* varix);

// Cuts the white space at the end of the text.
void TrimTrailingSpace(std::string& text);

}  // namespace config_lines
