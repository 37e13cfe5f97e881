// RudpReplyWatch: the process's late-reply watch: one thread that answers what reaches a
// requesting thread's reply socket between that thread's exchanges (CRudpReplySocket).
//
// Threading: started at the first reply socket and stopped when the process ends; reply sockets
// join and leave it from their own threads. The watch thread calls a socket only while it is
// joined, under the watch's lock, so a socket that leaves is no longer called once Leave returns.
#pragma once

#include "objects/net/InetSocket.h"

class CRudpReplySocket;

// Joins the socket to the watch, armed; false when the watch cannot take it.
[[nodiscard]] bool RudpWatchJoin(CRudpReplySocket& socket, const InetSocket& handle);
// Takes the socket out of the watch for good.
void RudpWatchLeave(CRudpReplySocket& socket, const InetSocket& handle);
// Puts the socket back in the watch (reported at once when it holds a datagram), or takes it out
// for a while.
void RudpWatchArm(CRudpReplySocket& socket, const InetSocket& handle);
void RudpWatchDisarm(CRudpReplySocket& socket, const InetSocket& handle);
