// CHybrid: a telephone hybrid of a studio, the studio-side audio endpoint that calls are
// connected to. It may be joined with several endpoints at once (a hybrid endpoint).
//
// Threading: as every endpoint, connected and disconnected on the audio system thread; its
// studio creates and destroys it.
#pragma once

#include "HubAudio/Route64.h"
#include "foundation/RefString.h"

class CHybrid final : public Route64 {
public:
    explicit CHybrid(const char* name);
    // Leaves its connections.
    ~CHybrid() override;

    // Traces the start; a hybrid needs nothing more to start.
    void Start();
    bool Connect(Route64* other) override;
    void Disconnect() override;

    const CRefString& GetName() const { return m_name; }

private:
    CRefString m_name;
};
