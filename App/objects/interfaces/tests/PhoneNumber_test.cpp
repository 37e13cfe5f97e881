// Tests of the phone number's stored form and the order that sorts numbers.
#include "objects/interfaces/PhoneNumber.h"
#include "testing/CaseNames.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

namespace {

// The number is stored with its digits reversed. Its conversion to const char*, which EXPECT_STREQ
// uses, gives that stored text, while GetPlain gives reading order.
TEST(PhoneNumberTest, KeepsDigitsReversedAndPrintsThemInReadingOrder) {
    const CPhoneNumber number("5551234");
    EXPECT_STREQ(number, "4321555");
    EXPECT_STREQ(number.GetPlain(), "5551234");

    CPhoneNumber stored;
    // AssignStored takes text that is already reversed, so "4321555" equals the number built from
    // the plain "5551234".
    stored.AssignStored("4321555");
    EXPECT_TRUE(stored == number);

    stored.AssignPlain("5551235");
    // Only the last plain digit changes, from 4 to 5, and it becomes the first stored character:
    // "5321555".
    EXPECT_STREQ(stored, "5321555");
}

TEST(PhoneNumberTest, NullTextGivesTheEmptyNumber) {
    CPhoneNumber number("123");
    // A null text gives the empty number through each of the three ways in: AssignStored,
    // AssignPlain and the constructor.
    number.AssignStored(nullptr);
    EXPECT_TRUE(number.IsEmpty());
    number.AssignPlain("1");
    number.AssignPlain(nullptr);
    EXPECT_TRUE(number.IsEmpty());
    EXPECT_TRUE(CPhoneNumber(nullptr).IsEmpty());
}

TEST(PhoneNumberTest, CopiesDoNotShareLaterChanges) {
    CPhoneNumber number("123");
    const CPhoneNumber copy(number);
    number.AssignPlain("999");
    // The copy keeps "321", the stored form of "123", after the original takes "999".
    EXPECT_STREQ(copy, "321");
}

struct CompareCase {
    const char* first;
    const char* second;
    int32_t expected;
};

void PrintTo(const CompareCase& c, std::ostream* out) { *out << '"' << c.first << "\" vs \"" << c.second << '"'; }

class ComparePhoneNumbersTest : public ::testing::TestWithParam<CompareCase> {};

// ComparePhoneNumbers works on the stored texts like strcmp, returning the difference of the first
// pair of characters that differ. Because storage is reversed, that compares the numbers from
// their last digit. For example, "21" against "321" differs at once, giving '2' - '3' = -1.
TEST_P(ComparePhoneNumbersTest, ComparesStoredTextsFromTheLastDigit) {
    const CompareCase& c = GetParam();
    CPhoneNumber first;
    first.AssignStored(c.first);
    CPhoneNumber second;
    second.AssignStored(c.second);
    EXPECT_EQ(ComparePhoneNumbers(&first, &second), c.expected);
}

// When one text runs out, the other's next character is compared with the terminator. So "321"
// against "32" gives '1' (49), and "" against "1" gives -'1'.
INSTANTIATE_TEST_SUITE_P(Orders, ComparePhoneNumbersTest,
                         ::testing::Values(CompareCase{"321", "321", 0}, CompareCase{"4321555", "4321666", '5' - '6'},
                                           CompareCase{"21", "321", '2' - '3'}, CompareCase{"321", "32", '1'},
                                           CompareCase{"", "", 0}, CompareCase{"", "1", -'1'},
                                           // Characters compare as signed: a byte above 127 sorts before the digits.
                                           CompareCase{"\xE9", "a", static_cast<signed char>('\xE9') - 'a'}),
                         [](const auto& info) {
                             return testing_support::CaseName(
                                 info.index, std::string(info.param.first) + " vs " + info.param.second);
                         });

TEST(ComparePhoneNumbersTest, NullOperands) {
    const CPhoneNumber number("12");
    // A null first operand gives -9999, even when the second is null as well.
    EXPECT_EQ(ComparePhoneNumbers(nullptr, &number), -9999);
    EXPECT_EQ(ComparePhoneNumbers(nullptr, nullptr), -9999);
    // A null second operand acts like empty text: the result is the first stored character of
    // "12", which is '2' from "21".
    EXPECT_EQ(ComparePhoneNumbers(&number, nullptr), '2');
}

}  // namespace
