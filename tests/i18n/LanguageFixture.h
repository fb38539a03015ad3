// Shared fixture of the catalogue tests: private data folders, a catalogue written to a
// temporary folder, and a fresh language state for every test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "i18n/Language.h"
#include "support/TestSupport.h"

namespace zotp::test {

// Converts text between encodings with glibc iconv; throws when the text does not convert.
std::string IconvConvert(const std::string& text, const char* to, const char* from);

// UTF-8 text as code page 936 bytes.
std::string Gbk(const std::string& utf8);

// UTF-8 text as UTF-16, through iconv (not through the program's own conversions).
std::u16string Utf16(const std::string& utf8);

class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the catalogue bytes as they stand (callers convert with Gbk when they want
    // the stored form).
    void WriteCatalogue(const std::string& bytes);
    void RemoveCatalogue();
    std::filesystem::path LanTypePath() const;
    void WriteLanTypeFile(const std::string& bytes);

    TempDir m_temp;
    std::filesystem::path m_catalogue;
    std::unique_ptr<ScopedEnv> m_xdg;
    std::unique_ptr<ScopedEnv> m_home;
};

}  // namespace zotp::test
