// Phone lines from the registry: the channel records, their directory numbers and the lines.
#include "shell/startup/PhoneLineSetup.h"

#include "HubAudio/RemoteConMan.h"
#include "NetAccess/NetCardMgr.h"
#include "NetAccess/NetIsdnCard.h"
#include "NetAccess/NetPHTline.h"
#include "RegistryAccess/NetRegCommon.h"
#include "RegistryAccess/NetRegParam.h"
#include "calls/NetLineAdapter.h"
#include "calls/PhoneLine.h"
#include "foundation/Trace.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/interfaces/PhoneNumber.h"

#include <cstdio>
#include <cstring>

// Every trace of this file goes to the start-up module kInitializeTovra.
TRACE_MODULE_OF(trace_modules::kInitializeTovra);

namespace phone_line_setup {

namespace {

// The OutgoingScanOrder value for ascending creation; any other value makes InitPhoneLines create
// the lines in reverse.
constexpr uint32_t kScanUp = 1;
// Directory-number entries are cut to this many characters, even when the stored text is longer.
constexpr size_t kEntrySize = 32;

// Reads a whole decimal number (with an optional sign) from the text; false when it holds
// anything else.
bool ReadNumber(const std::string& text, int32_t* value) {
    // %n records how many characters %d used, so trailing text fails: "12a" stops at 2 and text[2]
    // is 'a', not the end; leading spaces still pass, as %d skips them.
    int consumed = 0;
    return std::sscanf(text.c_str(), "%d%n", value, &consumed) == 1 && text[static_cast<size_t>(consumed)] == '\0';
}

// Whether the channel part of an entry ("3" or "2-5", channels from 1) takes the channel; a part
// that cannot be read takes every channel.
bool ChannelPartTakes(const std::string& part, const std::string& number, int32_t channel) {
    // Example: part "2-5" for number 301 takes channels 2 to 5, so channel 3 gives true and
    // channel 6 false; "x" or "2-" cannot be read and takes every channel.
    int32_t first = 0;
    int32_t last = 0;
    const size_t dash = part.find('-');
    if (dash != std::string::npos) {
        if (!ReadNumber(part.substr(0, dash), &first) || !ReadNumber(part.substr(dash + 1), &last)) {
            TRACE_INFO("Error parsing channel range delimiter '%s' for number %s! Applying to all channels\n",
                       part.c_str(), number.c_str());
            return true;
        }
    } else {
        if (!ReadNumber(part, &first)) {
            TRACE_INFO("Error parsing single channel specifier '%s' for number %s! Applying to all channels\n",
                       part.c_str(), number.c_str());
            return true;
        }
        last = first;
    }
    if (channel < first || channel > last)
        return false;
    TRACE_INFO("Applying channel specific number %s to channel %d\n", number.c_str(), channel);
    return true;
}

// The port's directory-number entries, at most kMaxDirectoryNumbers of them.
std::vector<std::string> PortEntries(CNetIsdnCard* port, int32_t board, int32_t channel) {
    std::vector<std::string> entries;
    CNetRegParam* params = port->GetParams();
    // A port without parameters has no entries, so its lines get no directory numbers.
    int32_t used = params == nullptr ? 0 : static_cast<int32_t>(params->GetDirectoryNumberCount());
    if (used > kMaxDirectoryNumbers) {
        TRACE_INFO("Warning: Limiting number of directory numbers to %d for board,port,li = %d,%d,%d\n",
                   kMaxDirectoryNumbers, board, static_cast<int32_t>(port->GetPortNumber()), channel);
        used = kMaxDirectoryNumbers;
    }
    for (int32_t i = 0; i < used; ++i) {
        const char* entry = params->GetDirectoryNumber(static_cast<uint32_t>(i));
        // A null entry becomes an empty string, which NumbersForChannel later skips.
        entries.emplace_back(entry != nullptr ? std::string(entry, strnlen(entry, kEntrySize)) : std::string());
    }
    return entries;
}

// Adds the records of one running port, as long as the table has room.
void CollectPort(CNetIsdnCard* port, int32_t board, int32_t slot, std::vector<LineRecord>& records) {
    const int32_t count = port->GetLineCount();
    // A port whose count lies outside 0 to kMaxChannels adds no records at all.
    if (count < 0 || count > kMaxChannels) {
        TRACE_INFO("Illegal number of lines for board,port = %d,%d\n", board, slot);
        return;
    }
    RemoteConMan* manager = RemoteConMan::Instance();
    if (manager == nullptr) {
        TRACE_ERROR("Assert failed!\n");
        return;
    }
    // One device is allocated per port and shared by all its channels' records; CreatePhoneLine
    // routes each channel's network line to it.
    const int32_t device = manager->AllocDevice();
    for (int32_t channel = 0; channel < count; ++channel) {
        // The cap counts the records of all boards so far; once it is reached every later channel
        // is dropped, each port tracing the error once.
        if (records.size() >= kMaxLines) {
            TRACE_ERROR("ERROR: Detected more than %d lines! Increment max line count!\n",
                        static_cast<int32_t>(kMaxLines));
            return;
        }
        records.push_back({port, board, static_cast<int32_t>(port->GetPortNumber()), channel, device});
    }
}

std::vector<LineRecord> CollectRecords(CNetCardMgr& manager) {
    std::vector<LineRecord> records;
    // Records come out in board order, then slot order, then channel order; InitPhoneLines walks
    // them forward or backward.
    for (uint32_t index = 0; index < manager.GetBoardCount(); ++index) {
        CNetBoards* board = manager.GetBoard(index);
        if (board == nullptr || !board->IsEnabled()) {
            TRACE_INFO("WARNING: InitPhoneLines: Board is disabled from registry %d\n", static_cast<int32_t>(index));
            continue;
        }
        for (int32_t slot = 0; slot < CNetBoards::kPortSlots; ++slot) {
            if (CNetIsdnCard* port = board->GetPort(slot))
                CollectPort(port, static_cast<int32_t>(index), slot, records);
        }
    }
    return records;
}

}  // namespace

std::vector<std::string> ExpandNumberSpec(const char* spec) {
    const std::string text = spec != nullptr ? spec : "";
    const size_t dash = text.find('-');
    // Text without a dash, an empty spec included, is returned as the only number.
    if (dash == std::string::npos)
        return {text};
    int32_t first = 0;
    int32_t last = 0;
    // %d reads only the leading digits of each side, so "100x-102" still reads 100 and 102; an
    // empty side, such as the one before the dash in "-5", gives no numbers.
    if (std::sscanf(text.substr(0, dash).c_str(), "%d", &first) != 1) {
        TRACE_INFO("Problem parsing first phone number in '%s'\n", text.c_str());
        return {};
    }
    if (std::sscanf(text.substr(dash + 1).c_str(), "%d", &last) != 1) {
        TRACE_INFO("Problem parsing second phone number in '%s'\n", text.c_str());
        return {};
    }
    // The 64-bit difference cannot overflow; with kMaxBlock 251, "100-350" (251 numbers) passes
    // and "100-351" fails.
    if (last < first || static_cast<int64_t>(last) - first >= kMaxBlock) {
        TRACE_INFO("Problem: Illegal number range in '%s'\n", text.c_str());
        return {};
    }
    std::vector<std::string> numbers;
    // The numbers are rewritten in plain decimal, so "007-009" gives "7", "8" and "9".
    for (int64_t value = first; value <= last; ++value)
        numbers.push_back(std::to_string(value));
    return numbers;
}

std::vector<std::string> NumbersForChannel(const std::vector<std::string>& entries, int32_t channel) {
    // Channel parts count from 1 while records count from 0, so channel index 0 matches ":1".
    const int32_t fromOne = channel + 1;
    std::vector<std::string> parts;
    for (const std::string& entry : entries) {
        if (entry.empty())
            continue;
        // Only the first colon splits: "301:2-5" gives number "301" and part "2-5"; "301:" has an
        // empty part, which cannot be read and so applies to every channel.
        const size_t colon = entry.find(':');
        if (colon == std::string::npos) {
            TRACE_INFO("Applying unrestricted number %s to channel %d\n", entry.c_str(), fromOne);
            parts.push_back(entry);
            continue;
        }
        const std::string number = entry.substr(0, colon);
        if (ChannelPartTakes(entry.substr(colon + 1), number, fromOne))
            parts.push_back(number);
    }
    return parts;
}

void AddPhoneNumberSpec(const HPhoneLine& line, const char* spec) {
    // The dash only picks the trace text; ExpandNumberSpec decides what the numbers are.
    const bool block = std::strchr(spec, '-') != nullptr;
    for (const std::string& number : ExpandNumberSpec(spec)) {
        TRACE_INFO(block ? "Adding block number %s\n" : "Adding single number %s\n", number.c_str());
        PhoneLineOf(line)->AddDirectoryNumber(CPhoneNumber(number.c_str()));
    }
}

void CreatePhoneLine(CObjDirWriteLock& directory, const LineRecord& record) {
    CNetLine* netLine = record.port->GetLine(record.channel);
    if (netLine == nullptr) {
        TRACE_ERROR("Assert failed!\n");
        return;
    }
    const std::vector<std::string> entries = PortEntries(record.port, record.board, record.channel);
    HPhoneLine line(new CPhoneLine(false));
    line.GetBody()->Release();
    // Numbers are added before the line is tied to its network line and registered.
    for (const std::string& part : NumbersForChannel(entries, record.channel))
        AddPhoneNumberSpec(line, part.c_str());
    SetPHTline(line, netLine, LinePlace{record.board, record.portNumber, record.channel});
    PhoneLineOf(line)->SetPosition(-1);
    // A failed registration is traced, but the route and the busyout call still run.
    if (!directory->RegisterObj(line, 0))
        TRACE_ERROR("InitPhoneLines: cannot register the line of board,port,li = %d,%d,%d\n", record.board,
                    record.portNumber, record.channel);
    RemoteConMan* manager = RemoteConMan::Instance();
    if (manager == nullptr || !manager->RegisterRoute64(record.deviceIndex, netLine))
        TRACE_ERROR("Assert failed!\n");
    static_cast<void>(netLine->busyout(0));
}

void InitPhoneLines(CObjDirWriteLock& directory, CNetCardMgr* manager) {
    TRACE_INFO("InitPhoneLines: Started \n");
    if (manager == nullptr) {
        TRACE_ERROR("Assert failed!\n");
        return;
    }
    CNetRegCommon settings;
    const bool up = settings.GetOutgoingScanOrder() == kScanUp;
    TRACE_INFO("OutgoingScanOrder = %s\n", up ? "Up" : "Down");
    const std::vector<LineRecord> records = CollectRecords(*manager);
    if (up) {
        for (const LineRecord& record : records)
            CreatePhoneLine(directory, record);
        return;
    }
    // Down creates the lines from the last record back: with records for channels 0 and 1 of one
    // port, the line of channel 1 is made and registered first.
    for (auto record = records.rbegin(); record != records.rend(); ++record)
        CreatePhoneLine(directory, *record);
}

}  // namespace phone_line_setup
