// Sorted maps keyed by phone number, and the list helpers the call-handling maps share: each
// list holds a handle at most once, in the order it was added.
#pragma once

#include "objects/interfaces/PhoneNumber.h"

#include <algorithm>
#include <map>
#include <vector>

// Orders numbers by their stored form, last digit first.
struct PhoneNumberLess {
    bool operator()(const CPhoneNumber& left, const CPhoneNumber& right) const {
        return ComparePhoneNumbers(&left, &right) < 0;
    }
};

template <class Value>
using TNumberMap = std::map<CPhoneNumber, std::vector<Value>, PhoneNumberLess>;

// Appends the value unless it is listed; true when appended.
template <class Value>
bool AddUnique(std::vector<Value>& list, const Value& value) {
    if (std::find(list.begin(), list.end(), value) != list.end())
        return false;
    list.push_back(value);
    return true;
}

// Removes every entry equal to the value; true when one was removed.
template <class Value>
bool RemoveValue(std::vector<Value>& list, const Value& value) {
    const auto end = std::remove(list.begin(), list.end(), value);
    const bool removed = end != list.end();
    list.erase(end, list.end());
    return removed;
}

template <class Value>
bool Contains(const std::vector<Value>& list, const Value& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}
