// Phone lines from the registry: one phone line for every B-channel of every running board port,
// with the port's directory numbers that apply to its channel, tied to its network line and
// registered in the object directory and with the remote connection manager.
//
// Threading: start-up calls InitPhoneLines once on its own thread, after the board manager has
// started the boards, holding the object directory's write lock.
#pragma once

#include "objects/interfaces/HPhoneLine.h"

#include <cstdint>
#include <string>
#include <vector>

class CNetCardMgr;
class CNetIsdnCard;
class CObjDirWriteLock;

namespace phone_line_setup {

// At most this many lines are made, and this many directory numbers of a port are used.
inline constexpr size_t kMaxLines = 384;
inline constexpr int32_t kMaxDirectoryNumbers = 99;
// A block of numbers ("100-150") holds at most this many.
inline constexpr int32_t kMaxBlock = 251;
// A port has at most this many channels.
inline constexpr int32_t kMaxChannels = 30;

// One B-channel found on a running port.
struct LineRecord {
    CNetIsdnCard* port = nullptr;
    int32_t board = 0;
    int32_t portNumber = 0;
    int32_t channel = 0;
    int32_t deviceIndex = -1;
};

// The numbers a number part stands for: the text itself, or every integer of a block
// "first-last" in plain decimal. A block it cannot read, or one that runs backwards or holds more
// than kMaxBlock numbers, gives none (each traced).
std::vector<std::string> ExpandNumberSpec(const char* spec);

// The number parts of a port's directory-number entries that apply to channel index
// `channel` (from 0): an entry alone applies to every channel, "number:n" to channel n only and
// "number:a-b" to channels a to b (counted from 1). A channel part that cannot be read applies the
// number to every channel. Empty entries are skipped.
std::vector<std::string> NumbersForChannel(const std::vector<std::string>& entries, int32_t channel);

// Adds the numbers of a number part to the line.
void AddPhoneNumberSpec(const HPhoneLine& line, const char* spec);

// Makes and registers the line of one channel.
void CreatePhoneLine(CObjDirWriteLock& directory, const LineRecord& record);

// Makes the lines of every running port of the card manager, in the "OutgoingScanOrder".
void InitPhoneLines(CObjDirWriteLock& directory, CNetCardMgr* manager);

}  // namespace phone_line_setup
