/*
 * Runs the development HTTPS server: it prepares a data folder on first use, passes requests to
 * OtpService and remembers recent requests so that tests can inspect them. Impl holds the state
 * shared by the caller's threads and the worker threads, with separate mutexes for opening, error
 * text and records. Start opens the service, installs the routes, binds the port and runs the
 * accept loop on its own thread; Stop ends the loop and the open connections before it destroys
 * the server. Methods that need stored data go through Service(), so they work without Start.
 */
#include "DevServer.h"

#include <fcntl.h>
#include <httplib.h>
#include <json/json.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include "BuildSettings.h"
#include "CertificateMaker.h"
#include "GuardedHttpsServer.h"
#include "HelpPage.h"
#include "InstallerSigner.h"
#include "OtpService.h"
#include "RequestLimits.h"
#include "ServerCrypto.h"
#include "ServerStore.h"

namespace zotp::devserver {

namespace {

// The presence of this file marks a folder as initialised: InitDataFolder refuses when it exists,
// and Service() initialises when it does not.
constexpr char kDatabaseFile[] = "devserver.db";
// Written at initialisation and read by IsDevelopmentData; captcha answers are given out only
// while it holds the development value.
constexpr char kModeSetting[] = "data_mode";
constexpr char kDevelopmentMode[] = "development";
// Each connection holds a worker while it is open, however slowly its client sends; the
// connection limits (DevServerOptions::limits) keep any one client to a share of them.
constexpr std::size_t kWorkers = 32;
// A connection carries few requests and closes soon when idle, so no client keeps a
// worker for long between requests.
constexpr std::size_t kKeepAliveRequests = 2;
constexpr time_t kKeepAliveSeconds = 2;
constexpr char kDownloadFolder[] = "downloads";
constexpr char kDownloadPath[] = "/otp/download/";
// 512 MiB. Files are held in memory as a whole, so this also bounds what one read can allocate.
constexpr std::uintmax_t kMaxInstaller = 512ull * 1024 * 1024;

// Reads a regular file in one go. The size is taken first and the read must deliver exactly that
// many bytes, so a file that shrinks in between fails instead of giving part of its content. An
// empty file succeeds. After a failure bytes may hold leftovers, so callers must check the result.
bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || !std::filesystem::is_regular_file(path, ec) || size > kMaxInstaller)
        return false;
    std::ifstream in(path, std::ios::binary);
    bytes.assign(static_cast<std::size_t>(size), '\0');
    return in && in.read(bytes.data(), static_cast<std::streamsize>(size)) &&
           static_cast<std::uintmax_t>(in.gcount()) == size;
}

// Replaces a file by removing it and creating a new one, so the new file gets its own rights and a
// process reading the old one keeps the old content. The result of the removal is not checked,
// because O_EXCL makes the open fail if something is still there.
bool WriteNewFile(const std::filesystem::path& path, const std::string& bytes, mode_t mode) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may accept fewer bytes than asked, so each turn continues from done.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0;
}

// Names of stored downloads: letters, digits, ".", "-" and "_", not starting with a dot.
bool IsDownloadName(const std::string& name) {
    // Together with the character check, this keeps the joined path inside the download folder: a
    // slash is not accepted, and ".." already fails on its first character.
    if (name.empty() || name.size() > 100 || name.front() == '.')
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// Form decoding: "+" is a space and "%XY" a byte; a malformed escape stays as it is.
std::string FormDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            // For "%26" this gives 2 * 16 + 6 = 38, an ampersand.
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            // Skips the two hex digits; the loop's own increment skips the percent sign.
            i += 2;
        } else {
            // A cut-off escape ends up here too: in "a%4" the percent sign is at index 1, and 1 +
            // 2 is not below the size 3, so the text passes through unchanged.
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

// Splits the body at "&" and "=" first and decodes each part afterwards, so an encoded "&" or "="
// inside a value does not split it. Order and repeated keys are kept and empty pairs are dropped:
// "a=1&&b" gives a with "1" and b with an empty value.
FormFields ParseForm(const std::string& body) {
    FormFields fields;
    std::size_t start = 0;
    // The last pair sets start to the size plus one, which ends the loop. For "a=1&" start first
    // equals the size, which gives one more, empty pair that is dropped.
    while (start <= body.size() && !body.empty()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        std::string pair = body.substr(start, end - start);
        if (!pair.empty()) {
            // Only the first "=" separates, so "k=a=b" has the value "a=b". Without one, eq is
            // npos and the substr below takes the whole pair as the key.
            std::size_t eq = pair.find('=');
            std::string key = FormDecode(pair.substr(0, eq));
            std::string value =
                eq == std::string::npos ? std::string() : FormDecode(pair.substr(eq + 1));
            fields.emplace_back(std::move(key), std::move(value));
        }
        start = end + 1;
    }
    return fields;
}

namespace {

// The Date header of an answer: the fixed HTTP form, English names whatever the locale.
std::string HttpDate(std::int64_t utcSeconds) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t time = static_cast<std::time_t>(utcSeconds);
    std::tm parts{};
    // gmtime_r fills our own struct, so worker threads do not share a static buffer. An empty
    // result tells the caller to leave the header unset.
    if (gmtime_r(&time, &parts) == nullptr) {
        return {};
    }
    char text[64];
    // Zero seconds gives "Thu, 01 Jan 1970 00:00:00 GMT". tm_wday counts from Sunday and tm_mon
    // from January, both from zero, as the tables do.
    std::snprintf(text, sizeof(text), "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[parts.tm_wday],
                  parts.tm_mday, kMonths[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour,
                  parts.tm_min, parts.tm_sec);
    return text;
}

// Refuses, before any body is read, a request whose body could not be counted as it
// arrives (see BodyRefusalStatus). The connection closes after the answer, as the body
// is left unread.
httplib::Server::HandlerResponse RefuseUncountableBody(const httplib::Request& req,
                                                       httplib::Response& res) {
    const int status =
        BodyRefusalStatus(req.has_header("Content-Encoding"), req.has_header("Content-Length"),
                          req.get_header_value("Content-Length"), kMaxRequestBody);
    // Unhandled lets the library go on to routing; Handled makes it send res as it stands, without
    // calling a route.
    if (status == 0)
        return httplib::Server::HandlerResponse::Unhandled;
    res.status = status;
    return httplib::Server::HandlerResponse::Handled;
}

// Reads a request body as it arrives, up to kMaxRequestBody bytes of content (chunked,
// with a length or up to the end of the connection); 0 when it was read whole, else the
// HTTP status that refuses it.
int ReadCappedBody(const httplib::ContentReader& reader, std::string& body) {
    // Tells the two failures apart: stopping from the callback also makes reader return false, and
    // only this flag shows that the size was the cause.
    bool tooLong = false;
    const bool whole = reader([&](const char* data, std::size_t size) {
        // body never grows past the limit, so the subtraction cannot wrap, whereas adding the two
        // sizes might overflow. With 10 bytes of room left, a piece of 10 is taken and one of 11
        // is refused.
        if (size > kMaxRequestBody - body.size()) {
            tooLong = true;
            return false;
        }
        body.append(data, size);
        return true;
    });
    if (tooLong)
        return 413;
    return whole ? 0 : 400;
}

std::string AnswerJson(const ServiceAnswer& answer) {
    Json::Value root(Json::objectValue);
    root["return_code"] = answer.returnCode;
    root["return_message"] = answer.returnMessage;
    root["errnum"] = answer.errnum;
    root["data"] = Json::Value(Json::arrayValue);
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, root);
}

// The client key the program is built with, or its ZOTP_CLIENT_KEY override, as the
// program itself reads it.
std::string DeploymentClientKey() {
    // An empty variable counts as unset. The result can still be empty if the built-in key is,
    // which Service() reports as an error.
    const char* overridden = std::getenv("ZOTP_CLIENT_KEY");
    return overridden != nullptr && *overridden != '\0' ? std::string(overridden)
                                                        : std::string(build::kClientKey);
}

}  // namespace

// openMutex guards the opening of the service and the clock option, errorMutex the error text and
// recordMutex the records. server and thread have no lock, so Start and Stop must not run at the
// same time.
struct DevServer::Impl {
    DevServerOptions options;
    mutable std::mutex openMutex;
    ServerStore store;
    // Built on store and used by the handlers in server, so the declaration order matters: members
    // are destroyed in reverse, server first, then service, then store.
    std::unique_ptr<OtpService> service;
    std::unique_ptr<GuardedHttpsServer> server;
    std::thread thread;
    // Zero while stopped. Atomic because a version request may read it while another thread sets
    // it.
    std::atomic<int> port{0};
    mutable std::mutex errorMutex;
    std::string error;
    mutable std::mutex recordMutex;
    std::deque<RecordedRequest> records;  // oldest first, one per path

    // The server's clock: the one set for tests, else the system clock.
    std::int64_t Now() {
        // The clock is copied under the lock but called outside it, so a clock that is slow or
        // calls back into this object does not block openMutex.
        ServerClock clock;
        {
            std::lock_guard lock(openMutex);
            clock = options.clock;
        }
        if (clock) {
            return clock();
        }
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    // Needs a mutex of its own, because Service() calls this while it holds openMutex.
    void SetError(std::string text) {
        std::lock_guard lock(errorMutex);
        error = std::move(text);
    }

    // Opens the store and the operations on first use, initialising a missing folder.
    OtpService* Service() {
        // Held for the whole opening, so threads that arrive together open the store once. After a
        // failure service stays null and the next call tries again.
        std::lock_guard lock(openMutex);
        if (service)
            return service.get();
        std::string why;
        const std::filesystem::path db = options.dataDir / kDatabaseFile;
        std::error_code ec;
        if (!std::filesystem::exists(db, ec) && !InitDataFolder(options.dataDir, why)) {
            SetError(why);
            return nullptr;
        }
        if (!store.Open(db, why)) {
            SetError(why);
            return nullptr;
        }
        // The key in the options wins, then the environment, then the built-in one. Without a key
        // no service is made.
        std::string clientKey = options.clientKey;
        if (clientKey.empty())
            clientKey = DeploymentClientKey();
        if (clientKey.empty()) {
            SetError("no client key is set");
            return nullptr;
        }
        // openMutex is already held here, so options.clock is read directly; calling Now() would
        // lock it twice.
        service = std::make_unique<OtpService>(store, clientKey, options.clock,
                                               options.captchaLifetimeSeconds);
        if (options.captchaPicture)
            service->SetCaptchaPicture(options.captchaPicture);
        return service.get();
    }

    // Handlers call this before they build the answer, so a test that has received its response
    // can count on finding the record.
    void Record(const httplib::Request& req, const std::string& body = {}) {
        RecordedRequest record{req.method, req.path, body, {}, ParseForm(body)};
        for (const auto& [name, value] : req.headers) {
            // The server library adds its own bookkeeping headers; keep what the client sent.
            if (name != "LOCAL_ADDR" && name != "LOCAL_PORT" && name != "REMOTE_ADDR" &&
                name != "REMOTE_PORT") {
                record.headers.emplace_back(name, value);
            }
        }
        std::lock_guard lock(recordMutex);
        // Removing the old record and appending the new one keeps the deque in order of last use,
        // so the pop_front below drops the path that has gone unrequested longest.
        std::erase_if(records, [&](const RecordedRequest& old) { return old.path == req.path; });
        records.push_back(std::move(record));
        // Clients choose the names in download paths, so without this limit the list could grow
        // with each new name.
        if (records.size() > kMaxRecordedPaths)
            records.pop_front();
    }

    // Only a 200 answer carries JSON; for any other status the return code and message are not
    // sent.
    void Reply(httplib::Response& res, const ServiceAnswer& answer) {
        res.status = answer.httpStatus;
        if (answer.httpStatus == 200)
            res.set_content(AnswerJson(answer), "application/json");
    }

    void Log(const httplib::Request& req, const httplib::Response& res) {
        if (!options.logRequests)
            return;
        // Stays "-" when the status is not 200 or the body is not a JSON object, as with the help
        // page.
        std::string code = "-";
        Json::Value root;
        Json::CharReaderBuilder builder;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        if (res.status == 200 &&
            reader->parse(res.body.data(), res.body.data() + res.body.size(), &root, &errors) &&
            root.isObject()) {
            code = root["return_code"].asString();
        }
        // Path, status and return code only: form values may hold passwords and answers.
        std::cerr << req.method << " " << req.path << " " << res.status << " return_code=" << code
                  << std::endl;
    }

    // Installs the handlers on server, which must exist and not be listening yet. The handlers
    // keep this and some keep svc by reference, so both must outlive the server.
    void Route(OtpService& svc) {
        server->Get(kVersionPath,
                    [this, &svc](const httplib::Request& req, httplib::Response& res) {
                        Record(req);
                        ServiceAnswer answer = svc.CheckVersion();
                        // A path that starts with "/", such as the one PublishInstaller announces,
                        // gets the host and port the client itself used put in front, so the link
                        // works under whichever name reached this server. Other values go out
                        // unchanged.
                        if (!answer.errnum.empty() && answer.errnum.front() == '/') {
                            std::string host = req.get_header_value("Host");
                            if (host.empty())
                                host = "localhost:" + std::to_string(port.load());
                            answer.errnum = "https://" + host + answer.errnum;
                        }
                        Reply(res, answer);
                    });
        server->Get(std::string(kDownloadPath) + "([^/]+)",
                    [this](const httplib::Request& req, httplib::Response& res) {
                        Record(req);
                        // The route pattern only rules out slashes, so the name is checked further
                        // before it is joined to the folder. A refused name and an unreadable file
                        // both give 404.
                        const std::string name = req.matches[1];
                        std::string bytes;
                        if (!IsDownloadName(name) ||
                            !ReadWholeFile(options.dataDir / kDownloadFolder / name, bytes)) {
                            res.status = 404;
                            return;
                        }
                        res.set_content(std::move(bytes), "application/octet-stream");
                    });
        server->Get(kHelpPath, [this](const httplib::Request& req, httplib::Response& res) {
            Record(req);
            res.set_content(kHelpPage, "text/html; charset=utf-8");
        });
        using Operation = ServiceAnswer (OtpService::*)(const FormFields&);
        // These operations share one signature, so a table of member pointers lets a single loop
        // give them the same body limit, recording and reply.
        const std::pair<const char*, Operation> posts[] = {
            {kCaptchaPath, &OtpService::GetCaptcha},   {kVerifyUserPath, &OtpService::VerifyUser},
            {kDeviceIdPath, &OtpService::GetDeviceId}, {kSyncTimePath, &OtpService::SyncTime},
            {kCancelPath, &OtpService::Cancel},
        };
        for (const auto& [path, op] : posts) {
            // op is copied into the handler because posts is gone once Route returns. Taking a
            // ContentReader leaves reading the body to ReadCappedBody, so the limit applies while
            // the data arrives.
            server->Post(path,
                         [this, &svc, op = op](const httplib::Request& req, httplib::Response& res,
                                               const httplib::ContentReader& reader) {
                             std::string body;
                             if (const int refusal = ReadCappedBody(reader, body); refusal != 0) {
                                 res.status = refusal;
                                 return;
                             }
                             Record(req, body);
                             Reply(res, (svc.*op)(ParseForm(body)));
                         });
        }
        server->set_pre_routing_handler(RefuseUncountableBody);
        // Every answer carries the server clock's date, as a real server's does.
        server->set_post_routing_handler([this](const httplib::Request&, httplib::Response& res) {
            const std::string date = HttpDate(Now());
            if (!date.empty()) {
                res.set_header("Date", date);
            }
        });
        server->set_logger(
            [this](const httplib::Request& req, const httplib::Response& res) { Log(req, res); });
    }
};

// Only stores the options; no folder, database or port is touched until Start or a method that
// needs the service.
DevServer::DevServer(DevServerOptions options) : m_impl(std::make_unique<Impl>()) {
    m_impl->options = std::move(options);
}

// The accept thread must be joined before Impl goes, as destroying a joinable std::thread ends the
// process.
DevServer::~DevServer() {
    Stop();
}

bool DevServer::InitDataFolder(const std::filesystem::path& dir, std::string& error) {
    std::error_code ec;
    if (std::filesystem::exists(dir / kDatabaseFile, ec)) {
        error = "already initialised: " + dir.string();
        return false;
    }
    std::filesystem::create_directories(dir, ec);
    // create_directories leaves the rights of an existing folder alone, so chmod sets them in both
    // cases. The folder holds private keys, hence owner only.
    if (ec || ::chmod(dir.c_str(), 0700) != 0) {
        error = "cannot make the data folder " + dir.string();
        return false;
    }
    ServerStore store;
    // The database comes last, because its file marks the folder as initialised; a failure while
    // making certificates must not leave that mark.
    if (!MakeDevCertificates(dir, error) || !MakeCodeSigningCertificates(dir, error) ||
        !store.Create(dir / kDatabaseFile, error)) {
        return false;
    }
    if (!store.SetSetting(kModeSetting, kDevelopmentMode)) {
        error = "cannot write the database";
        return false;
    }
    return true;
}

// Does nothing if the server already runs. A failure to load the certificate or to bind destroys
// the new server again, so a later call starts from scratch.
bool DevServer::Start() {
    if (IsRunning())
        return true;
    OtpService* svc = m_impl->Service();
    if (svc == nullptr)
        return false;
    const std::filesystem::path dir = m_impl->options.dataDir;
    m_impl->server = std::make_unique<GuardedHttpsServer>(
        (dir / kServerCertFile).c_str(), (dir / kServerKeyFile).c_str(), m_impl->options.limits);
    GuardedHttpsServer& server = *m_impl->server;
    if (!server.is_valid()) {
        m_impl->SetError("cannot load the server certificate or key from " + dir.string());
        m_impl->server.reset();
        return false;
    }
    server.set_tcp_nodelay(true);
    server.set_payload_max_length(kMaxRequestBody);
    // The library takes ownership of the returned pool and deletes it, so a bare new is right
    // here.
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server.set_keep_alive_max_count(kKeepAliveRequests);
    server.set_keep_alive_timeout(kKeepAliveSeconds);
    // Only SO_REUSEADDR: the library's default SO_REUSEPORT would let a second server start
    // on a port already in use and silently share its connections.
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // Routes and hooks are in place before the port is bound, so no request can meet a
    // half-configured server.
    m_impl->Route(*svc);

    const std::string& host = m_impl->options.bindAddress;
    int port = m_impl->options.port;
    // Port 0 asks for any free port and returns the one chosen, or a negative number on failure. A
    // failed fixed bind becomes -1, so one check covers both.
    if (port == 0) {
        port = server.bind_to_any_port(host);
    } else if (!server.bind_to_port(host, port)) {
        port = -1;
    }
    if (port <= 0) {
        m_impl->SetError("cannot listen on " + host + ":" + std::to_string(m_impl->options.port));
        m_impl->server.reset();
        return false;
    }
    // Listening blocks, so it gets its own thread, while binding happened above so that its
    // failure can be returned. The captured reference stays valid because Stop joins this thread
    // before it destroys the server.
    m_impl->thread = std::thread([&server] { server.listen_after_bind(); });
    // Stop() only reaches a server whose accept loop runs, so wait for it (bounded).
    for (int i = 0; i < 5000 && !server.is_running(); ++i) {
        // 5000 sleeps of at least a millisecond each, so it waits about five seconds or more
        // before giving up.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_impl->port = port;
    return server.is_running();
}

// The order matters. stop() ends the accept loop, then CloseConnections wakes workers that wait on
// slow clients; the listening thread waits for its workers, so join could otherwise hang on such a
// client. Only then may the server be destroyed. A second call finds no server and returns.
void DevServer::Stop() {
    if (!m_impl->server)
        return;
    m_impl->server->stop();
    m_impl->server->CloseConnections();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
    m_impl->server.reset();
    m_impl->port = 0;
}

bool DevServer::IsRunning() const {
    return m_impl->server && m_impl->server->is_running();
}

// Zero unless started. When the options ask for port 0, this is how a caller learns the real one.
int DevServer::Port() const {
    return m_impl->port;
}

std::filesystem::path DevServer::CaPemPath() const {
    return m_impl->options.dataDir / kCaFile;
}

// Returns a copy, as another thread may replace the text. A later success does not clear it, so it
// means something only after a failed call.
std::string DevServer::ErrorText() const {
    std::lock_guard lock(m_impl->errorMutex);
    return m_impl->error;
}

// The clock is kept twice: the service has its own, and options.clock feeds Now() for the Date
// header. Service() locks openMutex itself, so it must be called before the lock below. If the
// service cannot open, the option is still set and a later opening uses it.
void DevServer::SetClock(ServerClock clock) {
    if (OtpService* svc = m_impl->Service())
        svc->SetClock(clock);
    std::lock_guard lock(m_impl->openMutex);
    m_impl->options.clock = std::move(clock);
}

bool DevServer::AddUser(const std::string& login, const std::string& password,
                        const std::string& employeeNo) {
    OtpService* svc = m_impl->Service();
    return svc != nullptr && svc->AddUser(login, password, employeeNo);
}

bool DevServer::Announce(const std::string& version, const std::string& downloadUrl) {
    OtpService* svc = m_impl->Service();
    return svc != nullptr && svc->Announce(version, downloadUrl);
}

std::filesystem::path DevServer::CodeSigningCaPath() const {
    return m_impl->options.dataDir / kCodeSigningCaFile;
}

// Signs a file with the folder's code-signing key and writes the result to out, replacing what was
// there. Reading and signing finish in memory first, so a failure in either leaves out untouched,
// and out may even be the same path as file.
bool DevServer::SignInstallerFile(const std::filesystem::path& file, const std::string& version,
                                  const std::filesystem::path& out) {
    // Called for its side effect: it initialises a missing folder, which also makes the signing
    // key used below.
    if (m_impl->Service() == nullptr)
        return false;
    const std::filesystem::path& dir = m_impl->options.dataDir;
    std::string error;
    std::error_code ec;
    // Covers a folder that has a database but no signing key. The files are created exclusively,
    // so this works only if none of the three code-signing files is there.
    if (!std::filesystem::exists(dir / kCodeSigningKeyFile, ec) &&
        !MakeCodeSigningCertificates(dir, error)) {
        m_impl->SetError(error);
        return false;
    }
    std::string payload;
    if (!ReadWholeFile(file, payload)) {
        m_impl->SetError("cannot read " + file.string());
        return false;
    }
    std::string signedFile;
    if (!SignInstallerWithFiles(payload, version, dir / kCodeSigningCertFile,
                                dir / kCodeSigningKeyFile, signedFile, error)) {
        m_impl->SetError(error);
        return false;
    }
    if (!WriteNewFile(out, signedFile, 0644)) {
        m_impl->SetError("cannot write " + out.string());
        return false;
    }
    return true;
}

// Signs and stores the installer before announcing it, so clients are not pointed to a file that
// is not there yet. urlPath is set even if the announcement then fails.
bool DevServer::PublishInstaller(const std::filesystem::path& file, const std::string& version,
                                 std::string& urlPath) {
    // Checked before anything else because the version becomes part of the file name: 1.2.3 gives
    // a name ending in "-1.2.3.bin". That name must also pass IsDownloadName, or the download
    // route would answer 404.
    if (!IsDottedVersion(version)) {
        m_impl->SetError("not a dotted version: " + version);
        return false;
    }
    const std::filesystem::path folder = m_impl->options.dataDir / kDownloadFolder;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || ::chmod(folder.c_str(), 0700) != 0) {
        m_impl->SetError("cannot make " + folder.string());
        return false;
    }
    const std::string name = "ZentrelOtp64SetUp-" + version + ".bin";
    if (!SignInstallerFile(file, version, folder / name))
        return false;
    // Has no host on purpose; the version route adds the one each client used.
    urlPath = kDownloadPath + name;
    return Announce(version, urlPath);
}

// The service must open first, since the setting is read from its store. A missing or different
// value counts as not development.
bool DevServer::IsDevelopmentData() const {
    return m_impl->Service() != nullptr &&
           m_impl->store.GetSetting(kModeSetting) == kDevelopmentMode;
}

// Returns an empty string alike for a service that did not open, data that is not marked as
// development and a session without an answer. It passes the service's own time, so a clock set
// for tests applies here too.
std::string DevServer::CaptchaAnswer(const std::string& sessionId) const {
    OtpService* svc = m_impl->Service();
    if (svc == nullptr || !IsDevelopmentData())
        return {};
    return m_impl->store.PeekCaptcha(sessionId, svc->Now()).value_or("");
}

std::string DevServer::NewestCaptchaAnswer() const {
    OtpService* svc = m_impl->Service();
    if (svc == nullptr || !IsDevelopmentData())
        return {};
    return m_impl->store.PeekNewestCaptcha(svc->Now()).value_or("");
}

// Empty when the service cannot open or no enrolment matches; TokenSeed and LastClientTime behave
// the same way.
std::string DevServer::TokenKey(const std::string& login, const std::string& deviceId) const {
    if (m_impl->Service() == nullptr)
        return {};
    auto enrolment = m_impl->store.FindEnrolment(login, deviceId);
    return enrolment ? enrolment->tokenKey : std::string();
}

std::string DevServer::TokenSeed(const std::string& login, const std::string& deviceId) const {
    if (m_impl->Service() == nullptr)
        return {};
    auto enrolment = m_impl->store.FindEnrolment(login, deviceId);
    return enrolment ? enrolment->seed : std::string();
}

std::string DevServer::LastClientTime(const std::string& login, const std::string& deviceId) const {
    if (m_impl->Service() == nullptr)
        return {};
    auto enrolment = m_impl->store.FindEnrolment(login, deviceId);
    return enrolment ? enrolment->clientTime : std::string();
}

bool DevServer::MakeEnrolmentStale(const std::string& login) {
    OtpService* svc = m_impl->Service();
    return svc != nullptr && svc->MakeEnrolmentStale(login);
}

// The time comes from the caller and not from the server's clock, so a code can be checked for any
// moment.
bool DevServer::VerifyCode(const std::string& login, const std::string& code,
                           std::int64_t utcSeconds) const {
    OtpService* svc = m_impl->Service();
    return svc != nullptr && svc->VerifyCode(login, code, utcSeconds);
}

// Copies the record under the lock, because a worker may drop it right afterwards. Record keeps
// one entry per path, so the first match is the latest request.
std::optional<RecordedRequest> DevServer::LastRequest(const std::string& path) const {
    std::lock_guard lock(m_impl->recordMutex);
    for (const RecordedRequest& record : m_impl->records) {
        if (record.path == path)
            return record;
    }
    return std::nullopt;
}

// LastRequest does the locking, so this must not hold recordMutex itself. An empty result means
// that the path has no record or that its last request had no form fields.
std::vector<std::pair<std::string, std::string>> DevServer::LastFields(
    const std::string& path) const {
    std::optional<RecordedRequest> record = LastRequest(path);
    return record ? record->fields : std::vector<std::pair<std::string, std::string>>();
}

}  // namespace zotp::devserver
