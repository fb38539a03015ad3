// The registration dialog's server requests, each on a worker of its own: the captcha
// fetches and the registration itself. They take turns on the server client, so a
// registration is sent only with the session of the picture on the screen, never with one a
// fetch just replaced. A worker leaves what it got here and then reports to the dialog; the
// state is shared with the workers, so it outlives a closed dialog.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace zotp {

class HttpUtil;
struct CaptchaPicture;

class RegistrationRequests {
public:
    // The server client, reached on the worker that makes the request.
    using Client = std::function<HttpUtil&()>;
    // How a worker waits out a delay before its work, in milliseconds.
    using Wait = std::function<void(int delayMs)>;
    // Runs on the worker once its outcome can be taken; it returns when the dialog has
    // handled the report (a synchronous message).
    using Report = std::function<void()>;

    struct CaptchaOutcome {
        std::u16string result;                    // "OK", or the text to show
        std::string session;                      // the client's session after the fetch
        std::shared_ptr<CaptchaPicture> picture;  // null unless "OK" and decoded
    };
    struct RegisterOutcome {
        std::u16string result;
        // The answered picture was replaced before the request could be sent: nothing was.
        bool stale = false;
    };
    // The four entries as sent (UTF-8).
    struct Entries {
        std::string login;
        std::string password;
        std::string employeeNo;
        std::string captcha;
    };

    RegistrationRequests(Client client, Wait wait);
    ~RegistrationRequests();
    RegistrationRequests(const RegistrationRequests&) = delete;
    RegistrationRequests& operator=(const RegistrationRequests&) = delete;

    // Fetches a captcha after delayMs. The fetch counts as running from this call until
    // its outcome was taken (TakeCaptcha), so whoever finds no fetch running reads the
    // picture on the screen. `report` runs while the registration waits its turn, so the
    // picture is on the screen before a registration can be sent. False when no worker
    // could be started (nothing then counts as running for it).
    bool StartCaptcha(int delayMs, Report report);
    // The last fetch's outcome; the fetch it reported stops counting as running.
    CaptchaOutcome TakeCaptcha();
    bool IsCaptchaBusy() const;

    // Sends the registration, and on success asks for the device's key check as the
    // server's confirmation, unless the client's session is no longer expectedSession. The
    // password is wiped from every copy once sent.
    bool StartRegister(Entries entries, std::string expectedSession, Report report);
    RegisterOutcome TakeRegister();

    // Runs `report` on a worker after delayMs.
    bool StartDelayed(int delayMs, Report report);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace zotp
