/*
 * Gives the catalogue tests their encoding conversions and a private, empty environment. SetUp
 * points the data folders and the catalogue path into a temporary folder and clears the shared
 * language state; TearDown clears that state again, so nothing passes from one test to the next.
 * No catalogue exists until a test writes one.
 */
#include "LanguageFixture.h"

#include <iconv.h>

#include <stdexcept>
#include <vector>

#include "storage/DataFolders.h"

namespace zotp::test {

std::string IconvConvert(const std::string& text, const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error("iconv_open failed");
    }
    std::vector<char> in(text.begin(), text.end());
    // Four output bytes for each input byte leave ample room; UTF-8 to UTF-16 at most doubles the
    // size.
    std::vector<char> out(text.size() * 4 + 16);
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    // Closed before the result is checked, so the descriptor is released on the throwing path too.
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1) || inLeft != 0) {
        throw std::runtime_error("text does not convert");
    }
    return std::string(out.data(), out.size() - outLeft);
}

std::string Gbk(const std::string& utf8) {
    return IconvConvert(utf8, "CP936", "UTF-8");
}

std::u16string Utf16(const std::string& utf8) {
    // Naming the byte order keeps iconv from writing a byte order mark, so every two bytes are one
    // unit of the text.
    const std::string bytes = IconvConvert(utf8, "UTF-16LE", "UTF-8");
    std::u16string wide(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < wide.size(); ++i) {
        // The low byte comes first: E4 4E becomes 0x4EE4. The casts to unsigned char matter, since
        // a negative char such as E4 would otherwise set all the upper bits.
        wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    return wide;
}

void LanguageTest::SetUp() {
    m_xdg = std::make_unique<ScopedEnv>("XDG_DATA_HOME", (m_temp.path() / "data").string());
    m_home = std::make_unique<ScopedEnv>("HOME", (m_temp.path() / "home").string());
    std::filesystem::create_directories(m_temp.path() / "data");
    std::filesystem::create_directories(m_temp.path() / "home");
    m_catalogue = m_temp.path() / "language.json";
    SetCataloguePathForTesting(m_catalogue);
    g_Language = CLanguage();
    SetLanType("");
}

void LanguageTest::TearDown() {
    // Goes back to the normal path, so that later tests in the same program do not look in this
    // test's folder.
    SetCataloguePathForTesting(std::nullopt);
    g_Language = CLanguage();
    SetLanType("");
}

void LanguageTest::WriteCatalogue(const std::string& bytes) {
    WriteFileBytes(m_catalogue, bytes);
}

void LanguageTest::RemoveCatalogue() {
    std::filesystem::remove(m_catalogue);
}

std::filesystem::path LanguageTest::LanTypePath() const {
    return std::filesystem::path(GetLocalDataFolder()) / "lanType.json";
}

void LanguageTest::WriteLanTypeFile(const std::string& bytes) {
    // The data folder need not exist yet when a test stores a choice before the first start.
    std::filesystem::create_directories(LanTypePath().parent_path());
    WriteFileBytes(LanTypePath(), bytes);
}

}  // namespace zotp::test
