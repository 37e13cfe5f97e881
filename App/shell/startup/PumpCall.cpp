// Runs a function on the "CApplication" thread and waits for it.
#include "shell/startup/PumpCall.h"

#include "calls/Application.h"

#include <future>

namespace {

// The message target that runs the function when the pump dispatches to it.
class CFunctionTarget final : public CMsgTarget {
public:
    explicit CFunctionTarget(const std::function<void()>& function) : m_function(function) {}

    bool Dispatch(CAppMsg*) override {
        m_function();
        m_done.set_value();
        return true;
    }

    std::future<void> Done() { return m_done.get_future(); }

private:
    const std::function<void()>& m_function;
    std::promise<void> m_done;
};

}  // namespace

void RunOnApplicationPump(const std::function<void()>& function) {
    CApplication* application = GetApplication();
    if (application == nullptr) {
        function();
        return;
    }
    CFunctionTarget target(function);
    std::future<void> done = target.Done();
    CAppMsg message(0);
    message.Set(0, &target);
    application->Post(&message);
    done.wait();
}
