// CPhoneNumber: a phone number kept with its digits reversed, and the order used to sort numbers.
#pragma once

#include "foundation/RefString.h"

#include <cstdint>

// The text of a CPhoneNumber is its stored form, last digit first, so that numbers compare from
// their last digit. Phone numbers travel between hubs in that stored form as well. Two numbers
// are equal when their stored texts are equal (the string comparison).
class CPhoneNumber : public CRefString {
public:
    CPhoneNumber() = default;
    CPhoneNumber(const CPhoneNumber& other) = default;
    // Takes a number in reading order and stores it reversed; null gives the empty number.
    explicit CPhoneNumber(const char* plain);
    CPhoneNumber& operator=(const CPhoneNumber& other) = default;

    // Takes text that is already in stored form; null empties the number.
    void AssignStored(const char* stored);
    // Takes a number in reading order; null empties the number.
    void AssignPlain(const char* plain);
    // The number turned back into reading order, for printing.
    CRefString GetPlain() const;
};

// Difference of the first stored characters (as signed chars) that differ, 0 when both texts end
// together, -9999 when the first number is null. A null second number counts as empty.
int32_t ComparePhoneNumbers(const CPhoneNumber* first, const CPhoneNumber* second);
