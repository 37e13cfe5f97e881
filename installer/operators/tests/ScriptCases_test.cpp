// Every script case of tests/cases runs with the computing operators and must
// show its expected transcript and end with its expected run code.
#include "installer/operators/ComputingOperators.h"
#include "installer/script/Interpreter.h"
#include "installer/testing/ScriptCase.h"

#include <gtest/gtest.h>

namespace {

const std::filesystem::path kCaseFolder = TOVRA_SOURCE_DIR "/installer/operators/tests/cases";

// Enough for every case; a case that loops forever meets it.
constexpr std::uint64_t kStepLimit = 1'000'000;

class ScriptCases : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(ScriptCases, ShowsItsTranscriptAndCode) {
    const ryq::testing::ScriptCase scriptCase = ryq::testing::ReadScriptCase(GetParam());
    ASSERT_FALSE(scriptCase.script.empty()) << GetParam();
    ryq::testing::TranscriptHost host(scriptCase.input);
    ryq::Interpreter interpreter(host, ryq::Limits{.maxSteps = kStepLimit});
    ryq::AddComputingOperators(interpreter);
    const int code = interpreter.Run(scriptCase.script);
    EXPECT_EQ(host.Transcript(), scriptCase.expectedTranscript);
    EXPECT_EQ(code, scriptCase.expectedCode);
    EXPECT_EQ(interpreter.StackSize(), 0u) << "a finished run leaves nothing on the stack";
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptCases, ::testing::ValuesIn(ryq::testing::CaseFiles(kCaseFolder)),
                         [](const ::testing::TestParamInfo<std::filesystem::path>& info) {
                             return info.param.stem().string();
                         });

}  // namespace
