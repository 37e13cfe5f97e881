// The audio system thread "AudioSysThread": the one message pump on which every change of the
// hub's audio connections runs (legs, spans, Varix switching, the ringing sound), and the
// wrappers through which callers on any thread post their requests to it.
//
// Threading: AudioSysStart and AudioSysStop run on the start-up thread (or a test's); the other
// wrappers may be called from any thread. The posting wrappers return at once and tell nothing
// of the outcome. AudioSysCall waits for its function to have run on the audio thread (it runs it
// at once when called there, or when the thread is not running); AudioSysPost does not wait. The
// pump, its message pool and the thread live from AudioSysStart to AudioSysStop.
#pragma once

#include "foundation/Message.h"
#include "foundation/MessagePump.h"
#include "foundation/MessageTarget.h"

#include <cstdint>
#include <functional>
#include <memory>

class Route64;

// The audio messages, type 13: ids 0 to 5 with up to four argument words.
class CAudioSysMsg final : public CAppMsg {
public:
    static constexpr int32_t kType = 13;
    enum : int32_t {
        kConnect = 0,
        kDisconnect = 1,
        kConnectRingSound = 2,
        kFindRingingSource = 3,
        kHostDied = 4,
        kRemoteRequest = 5,
    };

    CAudioSysMsg() : CAppMsg(kType) {}

    uintptr_t m_args[4] = {};
    // The copy of a remote request (id 5); dropped once dispatched.
    std::unique_ptr<CMessage> m_pRequest;
};

class AudioSysThread final : public CMessagePump, public CMsgTarget {
public:
    AudioSysThread();
    ~AudioSysThread() override;

    bool Dispatch(CAppMsg* message) override;
    // Takes a message from the pool, fills it and posts it to this thread.
    void PostAudio(int32_t id, uintptr_t a0 = 0, uintptr_t a1 = 0, std::unique_ptr<CMessage> request = nullptr);

private:
    class Pool;
    std::unique_ptr<Pool> m_pool;
};

// Makes and starts the audio thread (once) and installs it as the object layer's handler of
// hosts that died.
void AudioSysStart();
// Stops the audio thread, returns what was queued and destroys it.
void AudioSysStop();
// The running audio thread's pump, or null.
AudioSysThread* GetAudioSysThread();

void AudioSysConnect(Route64* a, Route64* b);
void AudioSysDisconnect(Route64* endpoint);
void AudioSysConnectRingSound(Route64* endpoint);
void AudioSysFindRingingSource();
void AudioSysHostDied(uint32_t host);
// Posts a copy of a remote connection manager request.
void AudioSysPostRemoteRequest(const CMessage& request);
// Synchronous: whether a Quorral link leads to the host.
bool AudioSysHasLinkToHost(uint32_t host);
// Runs the function on the audio thread and waits until it has run.
void AudioSysCall(const std::function<void()>& function);
// Posts the function to run on the audio thread and returns at once; false, with nothing run,
// when no audio thread runs (the function is then dropped unrun, as it is when the thread stops
// before it comes to it).
bool AudioSysPost(std::function<void()> function);
