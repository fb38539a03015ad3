// GoogleTest main for tests that drive widgets: one QApplication for the whole binary,
// except when the binary is only asked to list its tests (no display is needed then).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>
#include <memory>
#include <optional>

#include "i18n/Language.h"

namespace {

// Dialogs and the main window stop at a modal box when the catalogue beside the binary
// is missing or unreadable, and on the offscreen platform nobody can answer it: such a
// run fails here, before any test, instead of waiting for ever.
class CatalogueBesideTheBinary : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_EQ(zotp::EnsureCatalogueLoaded(), 0)
            << "language.json beside this test binary is missing or unreadable; "
               "build the zotp_language_json target";
        // Each test loads the catalogue it needs itself.
        zotp::SetCataloguePathForTesting(std::nullopt);
    }
};

}  // namespace

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) {
            listing = true;
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QApplication> app;
    if (!listing) {
        app = std::make_unique<QApplication>(argc, argv);
        ::testing::AddGlobalTestEnvironment(new CatalogueBesideTheBinary);
    }
    return RUN_ALL_TESTS();
}
