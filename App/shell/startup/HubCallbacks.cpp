// The host-change and R/UDP log callbacks of start-up.
#include "shell/startup/HubCallbacks.h"

#include "foundation/OutsideInputLine.h"
#include "foundation/Trace.h"
#include "objects/net/DottedHostId.h"

#include <cstdarg>
#include <cstdio>

TRACE_MODULE_OF(trace_modules::kInitializeTovra);

namespace {

constexpr size_t kRudpTextSize = 260;
// Lines about hosts that appear and die: anyone can forge fresh host ids without end, so all hosts
// share one budget for each line, whether or not a host took part in a bind or a call.
constexpr uint32_t kHostLinesPerMinute = 5;

}  // namespace

void MyHostCallback(const CObjDirectoryBase& directory, uint32_t hostId, const char*, HostEvent event) {
    const CDottedHostId dotted(hostId);
    // The directory's text adds the change's description to the name; the line names the host.
    const CRefString name = directory.GetHostName(hostId);
    if (event == HostEvent::Gone) {
        TRACE_ERROR_FEW_A_MINUTE(kHostLinesPerMinute, "MyHostCallback: HostName= '%s', HostId=%s, DEAD\n",
                                 static_cast<const char*>(name), dotted.Text());
        return;
    }
    TRACE_INFO_FEW_A_MINUTE(kHostLinesPerMinute, "MyHostCallback: HostName='%s', HostId=%s, NEW\n",
                            static_cast<const char*>(name), dotted.Text());
}

void HubRudpLog(uint32_t unit, int32_t line, const char* format, ...) {
    char text[kRudpTextSize];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    TRACE_INFO("RUDP(%d.%d): %s\n", static_cast<int32_t>(unit), line, text);
}
