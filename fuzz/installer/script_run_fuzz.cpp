// Fuzz target for the setup-script language: any text is tokenised and run
// with the computing operators under a step limit, and must end with a run
// code and an empty stack, never a crash, a hang or unbounded memory.
#include "fuzz/FuzzFail.h"
#include "installer/operators/ComputingOperators.h"
#include "installer/script/Interpreter.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// A host that keeps nothing: output and messages are only counted.
class DiscardingHost final : public ryq::ScriptHost {
public:
    void WriteOutput(std::string_view text) override { m_written += text.size(); }
    void ShowMessage(std::string_view text, std::string_view) override {
        if (text.size() > 255)
            FuzzFail("a report longer than its buffer");
    }
    std::optional<std::string> ReadInputLine(std::size_t) override { return std::nullopt; }
    void Sleep(std::uint32_t) override {}

private:
    std::size_t m_written = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DiscardingHost host;
    ryq::Interpreter interpreter(host, ryq::Limits{.maxSteps = 20000});
    ryq::AddComputingOperators(interpreter);
    const int code = interpreter.Run(std::string_view(reinterpret_cast<const char*>(data), size));
    if (code < ryq::kGoOn || code > ryq::kQuit)
        FuzzFail("a run code outside 0 to 3");
    if (interpreter.StackSize() != 0)
        FuzzFail("values left on the stack after a run");
    return 0;
}
