// CConfigReader: the host section and the body of the hub's text configuration file.
#include "shell/startup/ConfigReader.h"

#include "HubAudio/RemoteConMan.h"
#include "HubAudio/VarixMan.h"
#include "calls/PhoneLine.h"
#include "calls/Studio.h"
#include "foundation/Trace.h"
#include "objects/interfaces/PhoneNumber.h"
#include "shell/startup/HubConfiguration.h"

#include <cctype>
#include <cstring>

TRACE_MODULE_OF(trace_modules::kInitializeTovra);

namespace {

constexpr int64_t kMaxHostId = 0xFFFFFFFF;
constexpr int64_t kMaxPort = 65535;
// The base port's services run up to base + 8.
constexpr int64_t kMaxBasePort = kMaxPort - 8;

// Lines of two characters or fewer give empty fields, which every reader refuses.
const char* Fields(const std::string& line) { return line.size() > 2 ? line.c_str() + 2 : ""; }

// A line too long to read was skipped.
void TraceTooLong() {
    TRACE_ERROR("ParseConfig: Error: line longer than %d characters skipped\n",
                static_cast<int32_t>(config_lines::kMaxLineLength));
}

// An empty text stands for none.
const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

CConfigReader::~CConfigReader() { Close(); }

bool CConfigReader::SetFileName(const char* name) {
    // A null name is refused, as is a name whose length reaches kMaxFileName.
    if (name == nullptr || std::strlen(name) >= kMaxFileName) {
        TRACE_ERROR("ParseConfig: Error: file name too long!\n");
        return false;
    }
    m_fileName = name;
    return true;
}

bool CConfigReader::Open() {
    // Closing first means a second Open never leaves the earlier file open.
    Close();
    m_pFile = std::fopen(m_fileName.c_str(), "r");
    if (m_pFile == nullptr) {
        TRACE_ERROR("ParseConfig: Error: Unable to open file '%s'!\n", m_fileName.c_str());
        return false;
    }
    return true;
}

void CConfigReader::Close() {
    if (m_pFile != nullptr)
        std::fclose(m_pFile);
    m_pFile = nullptr;
}

bool CConfigReader::ReadLine(std::string& line) {
    line.clear();
    bool tooLong = false;
    for (int c = std::fgetc(m_pFile); c != EOF; c = std::fgetc(m_pFile)) {
        if (c != '\n') {
            // The one extra character leaves room for a '\r' that is removed at the line end, so
            // 1023 characters plus "\r\n" still fit.
            if (line.size() >= config_lines::kMaxLineLength + 1)
                tooLong = true;
            else
                line.push_back(static_cast<char>(c));
            continue;
        }
        if (!tooLong) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        // An overlong line is reported and discarded, and reading continues with the next line.
        TraceTooLong();
        line.clear();
        tooLong = false;
    }
    if (tooLong)
        TraceTooLong();
    // At end of file, a last line without a newline is returned only if it is not empty and not
    // too long.
    return !tooLong && !line.empty();
}

// Reads until H, B and A have all been seen or the file ends. Stopping early leaves the file at
// the body for ParseConfig. Missing values still return true.
bool CConfigReader::ParseHostInfo() {
    if (m_pFile == nullptr) {
        TRACE_ERROR("ParseConfig: Error: File not open!\n");
        return false;
    }
    bool seen[3] = {false, false, false};
    std::string line;
    while (!(seen[0] && seen[1] && seen[2]) && ReadLine(line)) {
        if (!HandleHostLine(line, seen))
            return false;
    }
    return true;
}

// An out-of-range value is logged and leaves that kind unseen without stopping. An unknown letter
// or digit ends the host section with false. Blank lines and lines starting with other characters,
// such as '#', are passed over.
bool CConfigReader::HandleHostLine(const std::string& line, bool seen[3]) {
    const char kind = line.empty() ? '\0' : line[0];
    struct Kind {
        char letter;
        int64_t low;
        int64_t high;
        const char* trace;
    };
    // The base port's ceiling leaves room for its services up to base + 8, giving 65527.
    static const Kind kKinds[] = {
        {'H', 1, kMaxHostId, "ParseHostInfo: Host Id=%d\n"},
        {'B', 1, kMaxBasePort, "ParseHostInfo: Base port=%d\n"},
        {'A', 1, kMaxPort, "ParseHostInfo: Advertise port=%d\n"},
    };
    for (size_t i = 0; i < std::size(kKinds); ++i) {
        if (kind != kKinds[i].letter)
            continue;
        int64_t value = 0;
        if (!config_lines::ReadValue(Fields(line), kKinds[i].low, kKinds[i].high, &value)) {
            TRACE_ERROR("ParseHostInfo: Error! Value out of range in '%s'\n", line.c_str());
            return true;
        }
        seen[i] = true;
        if (kind == 'H')
            m_configuration.m_hostId = static_cast<uint32_t>(value);
        else if (kind == 'B')
            m_configuration.m_basePort = static_cast<uint16_t>(value);
        else
            m_configuration.m_advertisePort = static_cast<uint16_t>(value);
        TRACE_INFO(kKinds[i].trace, static_cast<int32_t>(value));
        return true;
    }
    if (std::isalnum(static_cast<unsigned char>(kind)) != 0) {
        TRACE_ERROR("ParseHostInfo: Error! Unexpected line '%s'\n", line.c_str());
        return false;
    }
    return true;
}

// Lines are simulated unless an 'N' line appears. Every remaining line goes to HandleBodyLine,
// unknown kinds are ignored, and the file is closed afterwards.
bool CConfigReader::ParseConfig() {
    if (m_pFile == nullptr) {
        TRACE_ERROR("ParseConfig: Error: File not open!\n");
        return false;
    }
    m_configuration.m_bSimulatedLines = true;
    std::string line;
    while (ReadLine(line))
        HandleBodyLine(line);
    Close();
    return true;
}

void CConfigReader::HandleBodyLine(const std::string& line) {
    const char kind = line.empty() ? '\0' : line[0];
    switch (kind) {
    case 'D': {
        config_lines::DeskLine desk;
        if (config_lines::ReadDesk(Fields(line), &desk))
            CreateDesk(desk);
        return;
    }
    case 'N':
        // 'N' switches off simulated lines wherever it appears in the body.
        m_configuration.m_bSimulatedLines = false;
        return;
    case 'P': {
        std::vector<std::string> numbers;
        if (config_lines::ReadPhoneNumbers(Fields(line), &numbers))
            CreatePhoneLine(numbers);
        else
            TRACE_ERROR("ParseConfig: Error: phone number too long in '%s'\n", line.c_str());
        return;
    }
    case 'R':
        // 'R' lines are only traced; nothing is stored.
        TRACE_INFO("ParseConfig: storage manager path '%s' ignored; the hub's own path stands\n", Fields(line));
        return;
    case 'S': {
        config_lines::StudioLine studio;
        if (config_lines::ReadStudio(Fields(line), &studio))
            CreateStudio(studio);
        return;
    }
    case 'T': {
        config_lines::SimulatedVarix varix;
        // The whole line is passed because the sscanf format itself skips the 'T'.
        if (!config_lines::ReadSimulatedVarix(line.c_str(), &varix)) {
            TRACE_ERROR("ERROR: Syntax error parsing config file: 'T' token malformed for sim varix\n");
            return;
        }
        SetSimulatedVarix(true, varix.remoteHost, varix.remoteDevice);
        return;
    }
    case 'V': {
        int64_t port = 0;
        // Unlike the host section, port 0 is accepted here.
        if (!config_lines::ReadValue(Fields(line), 0, kMaxPort, &port)) {
            TRACE_ERROR("ParseConfig: Error: AP port out of range in '%s'\n", line.c_str());
            return;
        }
        m_configuration.m_apPort = static_cast<uint32_t>(port);
        return;
    }
    default:
        return;
    }
}

void CConfigReader::CreateStudio(const config_lines::StudioLine& line) {
    auto* body = new CStudio(line.name.c_str(), OrNull(line.password));
    HStudio studio(body);
    // The handle kept in m_studios holds the studio, so body is still used after this Release.
    body->Release();
    m_configuration.m_studios.push_back(studio);
    RemoteConMan* manager = RemoteConMan::Instance();
    for (int32_t i = 0; i < line.hybrids; ++i) {
        // Each hybrid is owned by the configuration's m_hybrids once moved there. A failed route
        // registration is only logged, and the hybrid stays added to the studio.
        auto hybrid = std::make_unique<CHybrid>("");
        body->AddHybrid(hybrid.get());
        if (manager == nullptr || !manager->RegisterRoute64(m_configuration.m_deviceIndex, hybrid.get()))
            TRACE_ERROR("ParseConfig: Error: cannot register hybrid %d of studio '%s'\n", i, line.name.c_str());
        m_configuration.m_hybrids.push_back(std::move(hybrid));
    }
    for (const config_lines::MappedNumber& entry : line.map)
        body->MapNumberToLine(CPhoneNumber(entry.number.c_str()), entry.line, entry.canMakeBusy);
}

void CConfigReader::CreatePhoneLine(const std::vector<std::string>& numbers) {
    HPhoneLine line(new CPhoneLine(false));
    // This releases the reference from new, leaving the handle that m_configuredLines keeps.
    line.GetBody()->Release();
    for (const std::string& number : numbers)
        PhoneLineOf(line)->AddDirectoryNumber(CPhoneNumber(number.c_str()));
    m_configuration.m_configuredLines.push_back(line);
}
