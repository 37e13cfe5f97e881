// Simulated lines: network lines with no board behind them. CSimLine answers
// seize, dial, accept and disconnect at once with fixed source addresses and
// the line events of a board line; CRemoteSimLine changes its state at once
// and hands each operation, as a tagged record, to the datagram link.
//
// Threading: a line is used by the thread that calls its operations (the
// phone-line layer's); it has no lock of its own.
#pragma once

#include "NetAccess/NetLine.h"
#include "foundation/RefString.h"

#include <cstdint>

class CDatagramLink;

class CSimLine : public CNetLine {
public:
    const char* GetCalledNumber() const override { return m_dialled; }

    std::int32_t call(const char*, const char*) override { return kLineDone; }
    std::int32_t seize(const char* ani) override;
    std::int32_t dial(char digit) override;
    std::int32_t accept(std::int32_t mode) override;
    std::int32_t disconnect() override;
    std::int32_t busyout(std::uint8_t) override { return kLineDone; }
    std::int32_t suspend() override { return kLineDone; }
    std::int32_t prepare(const char*) override { return kLineDone; }

private:
    // Stores the state and reports the change.
    void MoveTo(std::int32_t state);
    void SetSource(std::int32_t device, std::int32_t channel);

    CRefString m_dialled;
};

class CRemoteSimLine : public CNetLine {
public:
    // The operations' record ids.
    static constexpr std::uint32_t kCall = 0;
    static constexpr std::uint32_t kSeize = 1;
    static constexpr std::uint32_t kDial = 2;
    static constexpr std::uint32_t kAccept = 3;
    static constexpr std::uint32_t kDisconnect = 4;
    static constexpr std::uint32_t kBusyOut = 5;
    // The fixed calling number of every remote simulated line.
    static constexpr const char* kTestCallingNumber = "5550199";

    // Line lineNumber, whose records go to link. It is one of the hub's network lines from the
    // start: it joins the global list, where the consoles' line tables find it.
    CRemoteSimLine(std::int32_t lineNumber, CDatagramLink& link) : m_lineNumber(lineNumber), m_link(link) {
        Register();
    }

    const char* GetCallingNumber() const override { return kTestCallingNumber; }

    std::int32_t call(const char* called, const char* calling) override;
    std::int32_t seize(const char* ani) override;
    std::int32_t dial(char digit) override;
    std::int32_t accept(std::int32_t mode) override;
    std::int32_t disconnect() override;
    std::int32_t busyout(std::uint8_t flag) override;
    std::int32_t suspend() override { return kLineDone; }
    std::int32_t prepare(const char*) override { return kLineDone; }

    std::int32_t GetLineNumber() const { return m_lineNumber; }

    // Stores the state with no record and no event; states 4, 5 and 9 bind the line, all others
    // free it. The test receiver rings and idles a line this way.
    void SetLineState(std::int32_t state);

private:
    const std::int32_t m_lineNumber;
    CDatagramLink& m_link;
};
