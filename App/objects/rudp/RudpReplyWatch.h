// RudpReplyWatch: the process's late-reply watch: one thread that answers what has reached a
// requesting thread's reply socket between that thread's exchanges (CRudpReplySocket). A copy of
// a reply that comes after its exchange ended (the first acknowledgement was lost) comes within
// the replier's tries, so the watch looks every kLateReplyLookMs while an exchange ended less
// than kLateReplyWindowMs ago, and sleeps otherwise until the next exchange ends: an idle process
// costs it no wake-up. Looking by the clock rather than waiting on the sockets costs an exchange
// no system call and no switch of threads: the socket's thread only marks it busy, and tells the
// watch when an exchange ends (a wake only when the watch sleeps).
//
// Threading: started at the first reply socket and stopped when the process ends; reply sockets
// join and leave it from their own threads. The watch thread calls a socket only while it is
// joined, under the watch's lock, so a socket that leaves is no longer called once Leave returns.
#pragma once

#include <cstdint>

class CRudpReplySocket;

inline constexpr uint32_t kLateReplyLookMs = 5;
inline constexpr uint32_t kLateReplyWindowMs = 1500;

void RudpWatchJoin(CRudpReplySocket& socket);
void RudpWatchLeave(CRudpReplySocket& socket);
// An exchange of a reply socket ended: the watch looks for late copies from now on.
void RudpWatchExchangeEnded();
