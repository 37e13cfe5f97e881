// A library that a test preloads into corvane: while the file that TOVRA_DROP_SPANS_WHILE names
// exists, every datagram the hub sends that asks another hub for a span (its record holds the tag
// "HSID", which only that request carries) is lost on the way, each try of it, as when the far
// hub cannot answer in time; every other datagram goes out as usual.
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace {

using SendTo = ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t);

constexpr char kSpanTag[] = {'H', 'S', 'I', 'D'};

bool IsSpanRequest(const void* bytes, size_t length) {
    const char* begin = static_cast<const char*>(bytes);
    const char* end = begin + length;
    return std::search(begin, end, std::begin(kSpanTag), std::end(kSpanTag)) != end;
}

bool DropsNow() {
    static const char* const path = std::getenv("TOVRA_DROP_SPANS_WHILE");
    return path != nullptr && access(path, F_OK) == 0;
}

}  // namespace

extern "C" ssize_t sendto(int socket, const void* bytes, size_t length, int flags, const sockaddr* to,
                          socklen_t toLength) {
    static const SendTo next = reinterpret_cast<SendTo>(dlsym(RTLD_NEXT, "sendto"));
    if (bytes != nullptr && IsSpanRequest(bytes, length) && DropsNow())
        return static_cast<ssize_t>(length);
    return next(socket, bytes, length, flags, to, toLength);
}
