// The names the reports print: each is the name c++filt prints for the same
// symbol, for tricky names of the programs and for every function of this
// program and of the library, and the demangler never runs out of the stack
// it runs on.
#include "reporter/Demangle.h"
#include "reporter/ModuleReader.h"

#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using quibb::ModuleReader;

// The name the report prints for symbol.
std::string ReportName(const std::string& symbol) {
    std::vector<char> out(ModuleReader::kFunctionNameSize);
    quibb::ReadableName(symbol.c_str(), out.data(), out.size());
    return out.data();
}

// The lines command writes on its standard output.
std::vector<std::string> OutputLines(const std::string& command) {
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return lines;
    std::string line;
    for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    pclose(pipe);
    return lines;
}

// What c++filt prints for each symbol, one line each.
std::vector<std::string> Filtered(const std::vector<std::string>& symbols) {
    testing_support::TempRoot root;
    const std::string file = (root.Path() / "symbols").string();
    std::ofstream out(file);
    for (const std::string& symbol : symbols)
        out << symbol << '\n';
    out.close();
    return OutputLines("c++filt < '" + file + "'");
}

// Each name as c++filt prints it, cut where the report's buffer cuts it.
void ExpectNamesAsCxxFiltPrintsThem(const std::vector<std::string>& symbols) {
    const std::vector<std::string> filtered = Filtered(symbols);
    ASSERT_EQ(filtered.size(), symbols.size()) << "c++filt did not run";
    for (std::size_t i = 0; i < symbols.size(); ++i)
        EXPECT_EQ(ReportName(symbols[i]), filtered[i].substr(0, ModuleReader::kFunctionNameSize - 1)) << symbols[i];
}

TEST(ReadableName, IsWhatCxxFiltPrints) {
    ExpectNamesAsCxxFiltPrintsThem({
        // Pointers to functions, and a pointer to a member function, reached through substitutions.
        "_ZNSt17_Function_handlerIFvRN12test_objects10FakeNetObjER8CMessageEPS5_E9_M_invokeERKSt9_Any_dataS2_S4_",
        "_ZNSt17_Function_handlerIFjRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEEPS8_E10_M_managerERSt9_"
        "Any_dataRKSB_St18_Manager_operation",
        "_ZN7testing13PrintToStringIPFviPvS1_EEENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKT_",
        "_ZZNSt9once_flag18_Prepare_executionC4IZSt9call_onceIMSt6threadFvvEJPS3_EEvRS_OT_DpOT0_EUlvE_EERS8_ENUlvE_4_"
        "FUNEv",
        // Lambdas inside lambdas and templates, whose template parameters belong to an enclosing template.
        "_ZZN8platform6detail12PredicateRefC4IZN9TAskAgainINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEE10Wait"
        "ForDueEvEUlvE_EERT_ENUlPvE_4_FUNESE_",
        "_ZZN8platform6detail12PredicateRefC4IZZNS_12_GLOBAL__N_141ClockTest_TimedWaitEndsEarlyWhenDone_Test8TestBodyE"
        "vENKUlvE_clEvEUlvE_EERT_ENUlPvE_4_FUNES9_",
        "_ZNSt6thread11_State_implINS_8_InvokerISt5tupleIJZN8platform11StartThreadIRFvvEEESt6threadOT_EUlvE_EEEEE6_M_"
        "runEv",
        "_ZZN12_GLOBAL__N_13fooEvENKUlvE0_clEv",
        // Templates, packs, operators, constructors and destructors, arrays, tags and local names.
        "_ZN7testing6ValuesIJN12_GLOBAL__N_19RetryCaseES2_S2_S2_S2_S2_EEENS_8internal10ValueArrayIJDpT_EEES6_",
        "_ZN5quibb14NeverDestroyedINS_12ModuleReaderEED1Ev",
        "_ZNSt16_Sp_counted_baseILN9__gnu_cxx12_Lock_policyE2EE10_M_releaseEv",
        "_ZN1AltIiEEbRKS_",
        "_ZN1AcviEv",
        "_ZN3FooC2ERKS_",
        "_ZN5quibb12_GLOBAL__N_115ReadInstructionEmRA15_h",
        "_ZN15testing_support12ChildProcess8ReadLineB5cxx11Ev",
        "_ZZ1fvE1x",
        "_Z1fSs",
        "_ZTV1A",
        // Clones.
        "_ZN12_GLOBAL__N_112FarRequester3AskEt.isra.0.cold",
        "_Z41__static_initialization_and_destruction_0ii.constprop.0",
        "_ZN7testing13PrintToStringIDnEENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKT_.isra.0.cold",
        "_ZN12_GLOBAL__N_112ServicesTest10PeerStudioEit.constprop.0",
        // Names printed as they stand.
        "main",
        "_ZN5quibb10ReportLock5EnterEv$plt",
        "_Z1fv.",
        "_ZN1A",
    });
}

// The file of the loaded module that holds address.
std::string ModuleOf(const void* address) {
    Dl_info info{};
    return dladdr(address, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
}

// The symbols a file defines, as nm lists them.
std::vector<std::string> SymbolsOf(const std::string& file) {
    std::vector<std::string> symbols;
    for (const std::string& line : OutputLines("nm --defined-only '" + file + "'")) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name)
            symbols.push_back(name);
    }
    return symbols;
}

TEST(ReadableName, IsWhatCxxFiltPrintsForEveryFunctionOfTheProgramAndTheLibrary) {
    std::vector<std::string> symbols = SymbolsOf(std::filesystem::read_symlink("/proc/self/exe").string());
    const std::vector<std::string> library = SymbolsOf(ModuleOf(reinterpret_cast<void*>(&quibb::ReadableName)));
    ASSERT_GT(symbols.size(), 1000u);
    ASSERT_GT(library.size(), 100u);
    symbols.insert(symbols.end(), library.begin(), library.end());
    ExpectNamesAsCxxFiltPrintsThem(symbols);
}

TEST(ReadableName, IsCutToItsBufferAndLeavesANameTooLongAsItStands) {
    char small[8];
    quibb::ReadableName("_ZN12_GLOBAL__N_17RecurseEPVi", small, sizeof small);
    EXPECT_STREQ(small, "(anonym");
    quibb::ReadableName("main", small, 3);
    EXPECT_STREQ(small, "ma");

    // A name of one identifier, 1018 and 1019 characters long.
    const std::string longest = "_Z1018" + std::string(1018, 'x');
    ASSERT_EQ(longest.size(), quibb::kMaxDemangledName);
    EXPECT_EQ(ReportName(longest), std::string(1018, 'x'));
    const std::string tooLong = "_Z1019" + std::string(1019, 'x');
    EXPECT_EQ(ReportName(tooLong), tooLong);
}

// The symbol the signal handler below names, and what it expects on success.
const char* g_symbol = nullptr;

// Names g_symbol on the stack the signal came on, and ends the process: 0
// when it is readable, 1 when it is left as it stands.
void NameAndExit(int) {
    static char out[ModuleReader::kFunctionNameSize];
    quibb::ReadableName(g_symbol, out, sizeof out);
    _exit(std::strcmp(out, g_symbol) == 0 ? 1 : 0);
}

// Names symbol in a signal handler on an alternate stack of size bytes, with
// a guard page below it so that running past its end ends the process.
void NameOnAlternateStack(std::size_t size, const char* symbol) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* mapping = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED || mprotect(mapping, page, PROT_NONE) != 0)
        _exit(3);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mapping) + page;
    stack.ss_size = size;
    struct sigaction action {};
    action.sa_handler = NameAndExit;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (sigaltstack(&stack, nullptr) != 0 || sigaction(SIGUSR1, &action, nullptr) != 0)
        _exit(4);
    g_symbol = symbol;
    raise(SIGUSR1);
    _exit(5);
}

// The deepest name the demangler reads within the bound: every character
// nests one level further.
const std::string kDeepest = "_Z1f" + std::string(quibb::kMaxDemangledName - 6, 'P') + "i";

TEST(ReadableName, FitsTheStackItIsGivenForTheDeepestName) {
    GTEST_FLAG_SET(death_test_style, "fast");
    // Room for the handler's own frames and the signal's frame beside the demangler's.
    const std::size_t size = quibb::DemanglerStack(kDeepest.size()) + 16 * 1024;
    EXPECT_EXIT(NameOnAlternateStack(size, kDeepest.c_str()), ::testing::ExitedWithCode(0), "");
}

TEST(ReadableName, OnAnAlternateStackTooSmallForItTheNameStandsAsItIs) {
    GTEST_FLAG_SET(death_test_style, "fast");
    constexpr std::size_t kSmall = 64 * 1024;
    EXPECT_EXIT(NameOnAlternateStack(kSmall, kDeepest.c_str()), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(NameOnAlternateStack(kSmall, "_ZN12_GLOBAL__N_17RecurseEPVi"), ::testing::ExitedWithCode(0), "");
}

}  // namespace
