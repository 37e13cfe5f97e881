// CNetLineAdapter: a phone line's view of a network line of the board layer (an ISDN B-channel
// or a simulated line), and the tie between the two.
#pragma once

#include "calls/NetLineLink.h"
#include "objects/interfaces/HPhoneLine.h"

class CNetLine;

class CNetLineAdapter final : public CNetLineLink {
public:
    // The network line lives for the whole run of the hub; the adapter does not own it.
    explicit CNetLineAdapter(CNetLine* line) : m_pLine(line) {}

    int32_t GetLineState() const override;
    const char* GetStateName() const override;
    bool IsIncoming() const override;
    // A line counts as enabled while it is in the global list of lines.
    bool IsEnabled() const override;
    const char* GetCalledNumber() const override;
    const char* GetCallingNumber() const override;
    Route64* GetRoute() override;
    // The board and channel are the line's node address; a line has no port of its own here.
    int32_t GetBoard() const override;
    int32_t GetPort() const override { return 0; }
    int32_t GetChannel() const override;
    int32_t Seize(const char* callingNumber) override;
    int32_t Accept(int32_t mode) override;
    int32_t Disconnect() override;
    int32_t BusyOut(bool on) override;
    int32_t DialDigit(char digit) override;

    CNetLine* GetLine() const { return m_pLine; }

private:
    CNetLine* const m_pLine;
};

// Ties the phone line to its network line both ways: the phone line works the network line, and
// the network line's events reach the phone line.
void SetPHTline(const HPhoneLine& phoneLine, CNetLine* line);
