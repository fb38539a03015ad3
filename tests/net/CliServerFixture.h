// Fixture for running zentrel-otp-cli as a process against the development server on
// loopback: a private data folder, the server with one user, and the ZOTP_* settings
// pointing at it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DevServer.h"
#include "cli/CliProcess.h"
#include "support/TestSupport.h"

namespace zotp::test {

class CliServerTest : public ::testing::Test {
protected:
    static constexpr char kClientKey[] = "6A1F0C9B3E7D2A5840F1B6C39D8E7A21";
    static constexpr char kLogin[] = "user01";
    static constexpr char kPassword[] = "Login-Passw0rd";

    void SetUp() override {
        devserver::DevServerOptions options;
        options.dataDir = m_dir.path() / "server";
        options.clientKey = kClientKey;
        m_server = std::make_unique<devserver::DevServer>(options);
        ASSERT_TRUE(m_server->Start()) << m_server->ErrorText();
        ASSERT_TRUE(m_server->AddUser(kLogin, kPassword, ""));
        m_serverEnv = std::make_unique<ScopedEnv>("ZOTP_SERVER",
                                                  "localhost:" + std::to_string(m_server->Port()));
        m_anchorEnv =
            std::make_unique<ScopedEnv>("ZOTP_TRUST_ANCHOR", m_server->CaPemPath().string());
    }

    void TearDown() override { m_server->Stop(); }

    // Runs zentrel-otp-cli with the arguments and standard input.
    ProcessResult Cli(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), BuildProgram("zentrel-otp-cli"));
        return RunProcess(args, input, m_scratch.path());
    }

    TempDir m_dir;
    TempDir m_scratch;
    ScopedEnv m_data{"XDG_DATA_HOME", (m_dir.path() / "data").string()};
    ScopedEnv m_home{"HOME", m_dir.path().string()};
    ScopedEnv m_key{"ZOTP_CLIENT_KEY", std::string(kClientKey)};
    std::unique_ptr<devserver::DevServer> m_server;
    std::unique_ptr<ScopedEnv> m_serverEnv;
    std::unique_ptr<ScopedEnv> m_anchorEnv;
};

}  // namespace zotp::test
