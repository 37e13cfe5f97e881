// HLineManagerProxy: making its proxy body.
#include "objects/HLineManagerProxy.h"

#include "objects/LineManagerProxy.h"

void HLineManagerProxy::Create() { CreateBody<CLineManagerProxy>(); }
