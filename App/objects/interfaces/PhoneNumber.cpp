// CPhoneNumber: reversal into and out of the stored form, and the phone-number order.
#include "objects/interfaces/PhoneNumber.h"

namespace {

// Returned only when first is null, whatever second is.
constexpr int32_t kNullFirstNumber = -9999;

}  // namespace

CPhoneNumber::CPhoneNumber(const char* plain) { AssignPlain(plain); }

void CPhoneNumber::AssignStored(const char* stored) { CRefString::operator=(stored); }

void CPhoneNumber::AssignPlain(const char* plain) {
    CRefString::operator=(plain);
    // The text is reversed after it is assigned: "5551234" is stored as "4321555".
    MakeReverse();
}

CRefString CPhoneNumber::GetPlain() const {
    CRefString plain(*this);
    plain.MakeReverse();
    return plain;
}

int32_t ComparePhoneNumbers(const CPhoneNumber* first, const CPhoneNumber* second) {
    if (first == nullptr)
        return kNullFirstNumber;
    const char* left = *first;
    // A null second number counts as empty, so a non-empty first number compares above it.
    const char* right = second != nullptr ? static_cast<const char*>(*second) : "";
    for (;; ++left, ++right) {
        const auto a = static_cast<signed char>(*left);
        const auto b = static_cast<signed char>(*right);
        // Example: stored "43" against "45" stops at the second character and returns '3'-'5' =
        // -2, and "4" against "45" returns 0-'5' = -53.
        if (a != b)
            return a - b;
        if (a == 0)
            return 0;
    }
}
