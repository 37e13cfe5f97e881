// RudpReplyWatch: the process's late-reply watch: one thread that answers, every kLateReplyLookMs,
// what has reached a requesting thread's reply socket between that thread's exchanges
// (CRudpReplySocket). Looking by the clock rather than waiting on the sockets costs an exchange
// no system call and no switch of threads: the socket's thread only marks it busy.
//
// Threading: started at the first reply socket and stopped when the process ends; reply sockets
// join and leave it from their own threads. The watch thread calls a socket only while it is
// joined, under the watch's lock, so a socket that leaves is no longer called once Leave returns.
#pragma once

#include <cstdint>

class CRudpReplySocket;

inline constexpr uint32_t kLateReplyLookMs = 5;

void RudpWatchJoin(CRudpReplySocket& socket);
void RudpWatchLeave(CRudpReplySocket& socket);
