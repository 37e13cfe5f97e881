// Object references in messages: writing them, and resolving them through the directory.
#include "objects/directory/ObjectRef.h"

#include "foundation/Message.h"
#include "objects/directory/GlobalObjDirectory.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"

namespace {

// Any of the three fields holding this value makes GetObjectRef treat the reference as empty;
// SetObjectRef writes it into all three for an empty handle.
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr size_t kReferenceLength = 3;

// Gives an object of this hub that has no index yet its place in the directory.
bool RegisterIfNew(const HNetObj& object) {
    // An object that already has an index is written without taking the directory lock.
    if (object.HasIndex())
        return true;
    // A thread that already holds either guard is refused here rather than deadlocking on the
    // exclusive lock below; SetObjectRef then reports failure and writes no field.
    if (!CheckNoDirectoryLockHeld())
        return false;
    CObjDirWriteLock directory;
    // Host 0 files the object as one of this hub's own. Without a directory the registration
    // fails, so no reference is written.
    return directory.IsValid() && directory->RegisterObj(object, 0);
}

}  // namespace

bool SetObjectRef(CMessage& message, uint32_t tag, const HHandleBase& handle) {
    const HNetObj object(handle.GetBody());
    if (!object.IsValid()) {
        const uint32_t none[kReferenceLength] = {kNone, kNone, kNone};
        return message.SetDwordArray(tag, kReferenceLength, none);
    }
    if (!RegisterIfNew(object))
        return false;
    // A receiving hub treats a reference whose host is 0 as its own object, so a remote object's
    // reference names that object when the message reaches its owner.
    const uint32_t host = object.IsLocal() ? GetHostId() : 0;
    // The index goes out as its bit pattern; GetObjectRef casts it back to a signed value.
    const uint32_t reference[kReferenceLength] = {host, object.GetType(), static_cast<uint32_t>(object.GetIndex())};
    return message.SetDwordArray(tag, kReferenceLength, reference);
}

HNetObj GetObjectRef(const CMessage& message, uint32_t tag) {
    // Checked before the field is read, so a thread that holds the lock gets an empty handle
    // without parsing anything.
    if (!CheckNoDirectoryLockHeld())
        return HNetObj();
    // Arrays longer than three values are accepted; only the first three are read.
    if (message.GetFieldType(tag) != kFieldDwordArray || message.GetFieldLength(tag) < kReferenceLength)
        return HNetObj();
    const uint32_t* reference = message.GetDwordArray(tag);
    if (reference == nullptr || reference[0] == kNone || reference[1] == kNone || reference[2] == kNone)
        return HNetObj();
    const uint32_t host = reference[0];
    const uint32_t type = reference[1];
    const auto index = static_cast<int32_t>(reference[2]);
    // Host 0 only looks up this hub's objects under the shared lock, so no proxy is ever made for
    // it.
    if (host == 0) {
        CObjDirReadLock directory;
        return directory.IsValid() ? directory->FindObject(0, type, index) : HNetObj();
    }
    // Another host needs the exclusive lock because ResolveObject may create and register a proxy
    // when none is filed at that reference.
    CObjDirWriteLock directory;
    return directory.IsValid() ? directory->ResolveObject(host, type, index) : HNetObj();
}
