// CNetLineLink: what a phone line uses of the network line under it (an ISDN B-channel or a
// simulated line): its state, its numbers and the five line operations.
//
// Threading: the state and the numbers are written by the line's driver thread and read here as
// single values; the operations run on the "CApplication" thread.
#pragma once

#include "NetAccess/NetLineState.h"

#include <cstdint>

class CPhoneLine;
class Route64;

// The modes of Accept: clear the call as user busy, answer it, or send alerting.
enum AcceptMode : int32_t {
    kAcceptRefuse = 0,
    kAcceptAnswer = 1,
    kAcceptAlert = 2,
};

class CNetLineLink {
public:
    virtual ~CNetLineLink() = default;

    virtual int32_t GetLineState() const = 0;
    // The long name of the current state, for traces.
    virtual const char* GetStateName() const = 0;
    // True while the current call was offered by the network.
    virtual bool IsIncoming() const = 0;
    virtual bool IsEnabled() const = 0;
    // Null when the call has none.
    virtual const char* GetCalledNumber() const = 0;
    virtual const char* GetCallingNumber() const = 0;
    // The line's audio endpoint.
    virtual Route64* GetRoute() = 0;
    // Board, port and channel, for traces.
    virtual int32_t GetBoard() const = 0;
    virtual int32_t GetPort() const = 0;
    virtual int32_t GetChannel() const = 0;

    // The operations answer 0 when done, 1 for a bad argument, 2 when refused in the current state.
    virtual int32_t Seize(const char* callingNumber) = 0;
    virtual int32_t Accept(int32_t mode) = 0;
    virtual int32_t Disconnect() = 0;
    virtual int32_t BusyOut(bool on) = 0;
    virtual int32_t DialDigit(char digit) = 0;
};

// Makes the network line of a new inside line (a simulated line) for the phone line that will own
// it; null when none can be made.
using InsideNetLineFactory = CNetLineLink* (*)(CPhoneLine& owner);
void SetInsideNetLineFactory(InsideNetLineFactory factory);
InsideNetLineFactory GetInsideNetLineFactory();
