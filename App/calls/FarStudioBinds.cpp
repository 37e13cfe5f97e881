// CFarStudioBinds: far studios' numbers asked off the pump until they come back.
#include "calls/FarStudioBinds.h"

#include "calls/Application.h"
#include "objects/proxies/StudioProxy.h"

#include <algorithm>

CFarStudioBinds::CFarStudioBinds() : m_pAsking(MakeAsking()) {}

std::unique_ptr<CFarStudioBinds::Asking> CFarStudioBinds::MakeAsking() {
    Asking::Functions functions{[this](const HStudioBase& studio) { return AskFar(studio); },
                                [](const HStudioBase& studio) {
                                    if (CApplication* application = GetApplication())
                                        application->PhLineEvent(studio, MSG_FAR_STUDIO_NUMBERS);
                                },
                                [](const HStudioBase& studio) { return studio.GetBody()->GetHostId(); }};
    return std::make_unique<Asking>("FarStudioBinds", std::move(functions), kPeriodMs);
}

void CFarStudioBinds::Ask(const HStudioBase& studio) {
    if (IsWaiting(studio))
        return;
    m_waiting.push_back(studio);
    {
        // What an earlier ask of a studio forgotten meanwhile stored is not this ask's answer.
        std::lock_guard hold(m_answersLock);
        m_answers.erase(studio.GetBody());
    }
    m_pAsking->Add(studio);
}

void CFarStudioBinds::Forget(const HStudioBase& studio) {
    std::erase(m_waiting, studio);
    m_pAsking->RemoveIf([&studio](const HStudioBase& each) { return each == studio; });
    std::lock_guard hold(m_answersLock);
    m_answers.erase(studio.GetBody());
}

std::optional<std::vector<StudioNumber>> CFarStudioBinds::TakeNumbers(const HStudioBase& studio) {
    if (!IsWaiting(studio))
        return std::nullopt;
    std::lock_guard hold(m_answersLock);
    const auto found = m_answers.find(studio.GetBody());
    if (found == m_answers.end())
        return std::nullopt;
    std::vector<StudioNumber> numbers = std::move(found->second);
    m_answers.erase(found);
    std::erase(m_waiting, studio);
    return numbers;
}

bool CFarStudioBinds::IsWaiting(const HStudioBase& studio) const {
    return std::find(m_waiting.begin(), m_waiting.end(), studio) != m_waiting.end();
}

void CFarStudioBinds::Stop() {
    m_pAsking = MakeAsking();
    m_waiting.clear();
    std::lock_guard hold(m_answersLock);
    m_answers.clear();
}

bool CFarStudioBinds::AskFar(const HStudioBase& studio) {
    auto* proxy = static_cast<CStudioProxy*>(studio.GetBody());
    const std::optional<int32_t> count = proxy->FetchPhoneNumberCount();
    if (!count)
        return false;
    std::vector<StudioNumber> numbers = ReadStudioNumbers(*proxy, *count);
    std::lock_guard hold(m_answersLock);
    m_answers[studio.GetBody()] = std::move(numbers);
    return true;
}
