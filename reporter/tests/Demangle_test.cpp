// The reports' demangler: the readable forms of the names a program's
// functions carry (as the toolchain's own demangler writes them), and the
// names it leaves as they stand.
#include "reporter/Demangle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using quibb::Demangle;

TEST(Demangle, ReadsTheNamesOfFunctions) {
    const struct {
        const char* mangled;
        const char* readable;
    } cases[] = {
        {"_ZN12_GLOBAL__N_17RecurseEPVi", "(anonymous namespace)::Recurse(int volatile*)"},
        {"_ZL3barv", "bar()"},
        {"_Z1fPKcz", "f(char const*, ...)"},
        {"_ZN1A1xE", "A::x"},
        {"_ZN3FooC2ERKS_", "Foo::Foo(Foo const&)"},
        {"_ZN1AD1Ev", "A::~A()"},
        {"_ZN5quibb14NeverDestroyedINS_12ModuleReaderEED1Ev",
         "quibb::NeverDestroyed<quibb::ModuleReader>::~NeverDestroyed()"},
        {"_ZN1AcviEv", "A::operator int()"},
        {"_ZN1AltIiEEbRKS_", "bool A::operator< <int>(A const&)"},
        {"_ZNKSt6vectorIiSaIiEE4sizeEv", "std::vector<int, std::allocator<int> >::size() const"},
        {"_ZNSt6vectorIiSaIiEEixEm", "std::vector<int, std::allocator<int> >::operator[](unsigned long)"},
        {"_Z1fIiEvPT_", "void f<int>(int*)"},
        {"_ZNK1A1fIiEEvv", "void A::f<int>() const"},
        {"_Z1fILi3EEvv", "void f<3>()"},
        {"_Z1fPVKi", "f(int const volatile*)"},
        {"_Z1fSs", "f(std::basic_string<char, std::char_traits<char>, std::allocator<char> >)"},
        {"_ZN5tovra1fERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
         "tovra::f(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&)"},
        {"_ZN15testing_support12ChildProcess8ReadLineB5cxx11Ev",
         "testing_support::ChildProcess::ReadLine[abi:cxx11]()"},
        {"_ZNSt16_Sp_counted_baseILN9__gnu_cxx12_Lock_policyE2EE10_M_releaseEv",
         "std::_Sp_counted_base<(__gnu_cxx::_Lock_policy)2>::_M_release()"},
        {"_ZZ4mainENKUlvE_clEv", "main::{lambda()#1}::operator()() const"},
        {"_ZZN12_GLOBAL__N_13fooEvENKUlvE0_clEv", "(anonymous namespace)::foo()::{lambda()#2}::operator()() const"},
        {"_ZZ1fvE1x", "f()::x"},
        {"_ZNSt6thread11_State_implINS_8_InvokerISt5tupleIJZN8platform11StartThreadIRFvvEEESt6threadOT_EUlvE_EEEEE6_"
         "M_runEv",
         "std::thread::_State_impl<std::thread::_Invoker<std::tuple<platform::StartThread<void (&)()>(void (&)())::{"
         "lambda()#1}> > >::_M_run()"},
        {"_Z3foov.cold", "foo() [clone .cold]"},
        {"_Z3foov.constprop.0.isra.0", "foo() [clone .constprop.0] [clone .isra.0]"},
    };
    for (const auto& c : cases) {
        char out[512];
        ASSERT_TRUE(Demangle(c.mangled, out, sizeof out)) << c.mangled;
        EXPECT_STREQ(out, c.readable) << c.mangled;
    }
}

// What it does not read, it refuses, so that the report prints the name as
// it stands: C names, special names, forms it does not write, and names cut
// short or damaged.
TEST(Demangle, RefusesWhatItDoesNotRead) {
    for (const char* name : {"main", "", "_Z", "_ZN", "_ZN1A", "_ZN3FooE3", "_Z1fv$plt", "_ZTV1A", "_ZThn8_N1A1fEv",
                             "_Z1fRA15_h", "_Z1fM1AFvvE", "_Z1fIiEvRKT0_", "_Z1fS0_", "_Z99f", "_Z1fv.",
                             "_ZN7testing13PrintToStringIPFviPvS1_EEEvRKT_"}) {
        char out[512];
        EXPECT_FALSE(Demangle(name, out, sizeof out)) << name;
    }
}

TEST(Demangle, CutsAFormLongerThanItsBufferAndBoundsItsRecursion) {
    char small[8];
    ASSERT_TRUE(Demangle("_ZN12_GLOBAL__N_17RecurseEPVi", small, sizeof small));
    EXPECT_STREQ(small, "(anonym");

    // Pointers to pointers to ... deeper than any real name.
    std::string deep = "_Z1f" + std::string(200, 'P') + "i";
    char out[512];
    EXPECT_FALSE(Demangle(deep.c_str(), out, sizeof out));
}

}  // namespace
