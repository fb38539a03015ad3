/*
 * Runs the captcha fetch, the registration and plain delays on background workers and hands their
 * outcomes back through one shared State. A worker uses the server client under `gate`, stores its
 * outcome under `lock` and then calls `report`; the receiver picks the outcome up with TakeCaptcha
 * or TakeRegister. Workers hold the State by shared_ptr and never touch the RegistrationRequests
 * object itself.
 */
#include "enrol/RegistrationRequests.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "enrol/CaptchaPicture.h"
#include "net/BackgroundRequest.h"
#include "net/HttpUtil.h"
#include "storage/Wipe.h"

namespace zotp {

// `gate` is held for a whole server exchange, `lock` just long enough to copy an outcome or change
// the count. Where both are needed `gate` comes first; keep that order.
struct RegistrationRequests::State {
    Client client;
    Wait wait;
    // Captcha fetches and registrations take turns (see the header).
    std::mutex gate;
    // Fetches started and not yet taken, always changed under `lock` together with the
    // flag that mirrors it for lock-free reading.
    std::atomic<bool> captchaBusy{false};
    std::mutex lock;
    int captchaFetches = 0;
    CaptchaOutcome captcha;
    RegisterOutcome registration;

    void WaitFor(int delayMs) const {
        if (delayMs > 0) {
            wait(delayMs);
        }
    }
    void CountFetch(int step) {
        std::lock_guard<std::mutex> hold(lock);
        CountFetchLocked(step);
    }
    // The caller holds `lock`; the mutex is not recursive, so CountFetch must not be used there.
    // The count stops at 0, so a TakeCaptcha without a matching fetch cannot hide a later one.
    void CountFetchLocked(int step) {
        captchaFetches = std::max(0, captchaFetches + step);
        captchaBusy = captchaFetches > 0;
    }
};

RegistrationRequests::RegistrationRequests(Client client, Wait wait)
    : m_state(std::make_shared<State>()) {
    m_state->client = std::move(client);
    m_state->wait = std::move(wait);
}

RegistrationRequests::~RegistrationRequests() = default;

bool RegistrationRequests::StartCaptcha(int delayMs, Report report) {
    // Counted here rather than on the worker, so a double click right after the start
    // already finds the fetch running.
    m_state->CountFetch(+1);
    const std::shared_ptr<State> state = m_state;
    const bool started = BackgroundRequest::Start([state, delayMs, report] {
        // Waited out before the gate is taken, so a delayed fetch does not hold up a registration
        // meanwhile.
        state->WaitFor(delayMs);
        std::lock_guard<std::mutex> turn(state->gate);
        HttpUtil& http = state->client();
        std::string base64;
        CaptchaOutcome outcome;
        outcome.result = http.GetCaptcha(base64);
        auto picture = std::make_shared<CaptchaPicture>();
        if (outcome.result == u"OK" && DecodeCaptchaPicture(base64, *picture)) {
            outcome.picture = picture;
        }
        // Read after a failed fetch too, and still under the gate, so it is the session this fetch
        // left behind.
        outcome.session = http.SessionId();
        {
            // Released before `report`, which waits for the dialog: a TakeCaptcha made there needs
            // this lock and would otherwise deadlock.
            std::lock_guard<std::mutex> hold(state->lock);
            state->captcha = std::move(outcome);
        }
        report();
    });
    if (!started) {
        m_state->CountFetch(-1);
    }
    return started;
}

RegistrationRequests::CaptchaOutcome RegistrationRequests::TakeCaptcha() {
    std::lock_guard<std::mutex> hold(m_state->lock);
    m_state->CountFetchLocked(-1);
    // A copy, so the outcome stays readable; the picture itself is shared through its pointer.
    return m_state->captcha;
}

bool RegistrationRequests::IsCaptchaBusy() const {
    return m_state->captchaBusy.load();
}

bool RegistrationRequests::StartRegister(Entries entries, std::string expectedSession,
                                         Report report) {
    const std::shared_ptr<State> state = m_state;
    const bool started = BackgroundRequest::Start(
        [state, entries, expectedSession = std::move(expectedSession), report]() mutable {
            RegisterOutcome outcome;
            {
                std::lock_guard<std::mutex> turn(state->gate);
                HttpUtil& http = state->client();
                // Compared under the gate, so no fetch can replace the session between this check
                // and the request.
                if (http.SessionId() != expectedSession) {
                    outcome.stale = true;
                } else {
                    outcome.result = http.verifyPC64User(entries.login, entries.password,
                                                         entries.employeeNo, entries.captcha);
                    if (outcome.result == u"OK") {
                        std::string serverKeyCheck;
                        http.GetDeviceID(serverKeyCheck);
                    }
                }
            }
            // Reached on the stale path as well. The lambda is mutable so that it can wipe its own
            // copy.
            WipeString(entries.password);
            {
                std::lock_guard<std::mutex> hold(state->lock);
                state->registration = std::move(outcome);
            }
            // Neither mutex is held here, unlike in the captcha worker, so a new fetch can proceed
            // while the dialog handles the result.
            report();
        });
    // The lambda captured a copy, so the parameter is wiped separately, whether or not a worker
    // started.
    WipeString(entries.password);
    return started;
}

RegistrationRequests::RegisterOutcome RegistrationRequests::TakeRegister() {
    std::lock_guard<std::mutex> hold(m_state->lock);
    return m_state->registration;
}

bool RegistrationRequests::StartDelayed(int delayMs, Report report) {
    const std::shared_ptr<State> state = m_state;
    return BackgroundRequest::Start([state, delayMs, report] {
        state->WaitFor(delayMs);
        report();
    });
}

}  // namespace zotp
