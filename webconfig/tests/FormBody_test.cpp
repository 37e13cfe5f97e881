// Form bodies decoded into their pairs.
#include "webconfig/FormBody.h"

#include <gtest/gtest.h>

namespace webconfig {
namespace {

// Pairs keep their order and their duplicate keys. Each pair splits at its first '=', '+' becomes
// a space, and %XX decodes in either case in names and values. A broken escape stays as literal
// text, an empty pair between "&&" is skipped, and a bare key gets an empty value.
TEST(FormBody, DecodesPairs) {
    struct Case {
        std::string body;
        FormPairs expected;
    };
    const Case cases[] = {
        {"", {}},
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
        {"cmd=show+lines%0D%0A", {{"cmd", "show lines\r\n"}}},
        {"x=%3d%3D&y=%26", {{"x", "=="}, {"y", "&"}}},
        {"flag&&b=", {{"flag", ""}, {"b", ""}}},
        {"k=a=b", {{"k", "a=b"}}},
        {"bad=%zz%4&end=%", {{"bad", "%zz%4"}, {"end", "%"}}},
        {"n%61me=v", {{"name", "v"}}},
        {"nul=a%00b", {{"nul", std::string("a\0b", 3)}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.body);
        EXPECT_EQ(test.expected, DecodeForm(test.body));
    }
}

}  // namespace
}  // namespace webconfig
