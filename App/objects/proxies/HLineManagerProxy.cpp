// HLineManagerProxy: making its proxy body, and the line-manager forwarders for the proxy handle.
#include "objects/proxies/HLineManagerProxy.h"

#include "objects/interfaces/LineManagerForwarders.h"
#include "objects/proxies/LineManagerProxy.h"

void HLineManagerProxy::Create() { CreateBody<CLineManagerProxy>(); }

template class TLineManagerHandle<HLineManagerProxy, CLineManagerProxy>;
