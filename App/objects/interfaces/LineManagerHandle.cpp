// The line-manager forwarders, instantiated for the interface handle; the proxy handle's
// instantiation lives with the proxy.
#include "objects/interfaces/LineManagerForwarders.h"

template class TLineManagerHandle<HLineManagerBase, CLineManagerBase>;
