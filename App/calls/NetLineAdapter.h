// CNetLineAdapter: a phone line's view of a network line of the board layer (an ISDN B-channel
// or a simulated line), and the tie between the two.
#pragma once

#include "calls/NetLineLink.h"
#include "objects/interfaces/HPhoneLine.h"

#include <memory>
#include <optional>

class CNetLine;
class CPhoneLine;

// Where a board's line is: the board index, the port number and the channel index (from 0).
struct LinePlace {
    int32_t board = 0;
    int32_t port = 0;
    int32_t channel = 0;
};

class CNetLineAdapter final : public CNetLineLink {
public:
    // The network line lives for the whole run of the hub; the adapter does not own it. A line
    // without a place (a simulated line) gives its node address's device and channel as board
    // and channel, and port 0.
    explicit CNetLineAdapter(CNetLine* line, std::optional<LinePlace> place = std::nullopt)
        : m_pLine(line), m_place(place) {}
    // An inside line's simulated line, owned by the adapter, which `owner` owns in turn. The
    // simulated line answers each operation at once, so it is tied to its phone line only while
    // an operation runs: a lasting tie would be a counted handle from the line back to the phone
    // line that owns it, and the pooled phone line would never go back to its pool.
    CNetLineAdapter(std::unique_ptr<CNetLine> line, CPhoneLine& owner);
    ~CNetLineAdapter() override;

    int32_t GetLineState() const override;
    const char* GetStateName() const override;
    bool IsIncoming() const override;
    // A line counts as enabled while it is in the global list of lines.
    bool IsEnabled() const override;
    const char* GetCalledNumber() const override;
    const char* GetCallingNumber() const override;
    Route64* GetRoute() override;
    int32_t GetBoard() const override;
    int32_t GetPort() const override;
    int32_t GetChannel() const override;
    int32_t Seize(const char* callingNumber) override;
    int32_t Accept(int32_t mode) override;
    int32_t Disconnect() override;
    int32_t BusyOut(bool on) override;
    int32_t DialDigit(char digit) override;

    CNetLine* GetLine() const { return m_pLine; }

private:
    // Runs a line operation, with the owned line tied to its phone line meanwhile.
    template <class Operation>
    int32_t Run(Operation operation);

    std::unique_ptr<CNetLine> m_pOwnedLine;
    CNetLine* const m_pLine;
    const std::optional<LinePlace> m_place;
    // The phone line that owns this adapter and its owned line; null for a board's line.
    CPhoneLine* const m_pOwner = nullptr;
};

// Ties the phone line to its network line both ways: the phone line works the network line, and
// the network line's events reach the phone line. A board's line gives its place.
void SetPHTline(const HPhoneLine& phoneLine, CNetLine* line, std::optional<LinePlace> place = std::nullopt);

// The network line of a new inside line: a simulated line owned by the phone line; the factory
// start-up installs in the line manager.
CNetLineLink* MakeInsideSimLine(CPhoneLine& owner);
