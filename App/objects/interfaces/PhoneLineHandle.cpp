// The phone-line forwarders, instantiated for the interface handle; the proxy handle's
// instantiation lives with the proxy.
#include "objects/interfaces/PhoneLineForwarders.h"

template class TPhoneLineHandle<HPhoneLineBase, CPhoneLineBase>;
