// At double pixel density (QT_SCALE_FACTOR=2) the unlock dialog and the OTP page are drawn at
// twice the pixels, laid out as at scale 1, and sharp: their pictures and caption are drawn
// again at the higher density, not blown up from the scale-1 bitmaps.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <cmath>
#include <cstdlib>

#include "support/TestSupport.h"

namespace zotp {
namespace {

struct Rendering {
    test::TempDir dir;
    QImage Image(const char* name) const {
        return QImage(QString::fromStdString((dir.path() / name).string()))
            .convertToFormat(QImage::Format_RGB32);
    }
};

// Runs the renderer at `scale` into a fresh folder.
void Render(const char* scale, Rendering& out) {
    QProcess renderer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(out.dir.path().string()));
    env.insert(QStringLiteral("HOME"), QString::fromStdString(out.dir.path().string()));
    renderer.setProcessEnvironment(env);
    renderer.start(QStringLiteral(ZOTP_BINARY_DIR "/bin/zotp_test_scale_render"),
                   {QString::fromStdString(out.dir.path().string())});
    ASSERT_TRUE(renderer.waitForFinished(60000));
    ASSERT_EQ(renderer.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(renderer.exitCode(), 0) << renderer.readAllStandardError().toStdString();
}

int Colours(const QImage& image) {
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            seen.insert(image.pixel(x, y));
        }
    }
    return static_cast<int>(seen.size());
}

// Mean squared grey-level step between neighbouring pixels. An edge drawn at the higher density
// stays one step high; an enlarged bitmap spreads it over two half steps, which halves this
// (the plain mean step would not tell them apart).
double EdgeStrength(const QImage& image) {
    double sum = 0;
    long count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 1; x < image.width(); ++x) {
            const double step = qGray(image.pixel(x, y)) - qGray(image.pixel(x - 1, y));
            sum += step * step;
            ++count;
        }
    }
    return count > 0 ? sum / static_cast<double>(count) : 0;
}

// Mean difference per channel between two images of one size.
double MeanDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * a.width() * a.height());
}

TEST(ScaleTest, DialogsAtScaleTwoAreTwiceAsLargeLaidOutTheSameAndSharp) {
    Rendering one;
    Rendering two;
    ASSERT_NO_FATAL_FAILURE(Render("1", one));
    ASSERT_NO_FATAL_FAILURE(Render("2", two));
    for (const char* name : {"unlock.png", "main.png", "unlock-logo.png", "otp-copy.png"}) {
        SCOPED_TRACE(name);
        const QImage small = one.Image(name);
        const QImage large = two.Image(name);
        ASSERT_FALSE(small.isNull());
        ASSERT_FALSE(large.isNull());
        EXPECT_EQ(large.size(), small.size() * 2);
        EXPECT_GT(Colours(large), 16) << "looks blank";
        // Laid out the same: shrunk back, the scale-2 drawing matches the scale-1 one closely.
        const QImage shrunk =
            large.scaled(small.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_LT(MeanDifference(shrunk, small), 12.0);
        // Sharp: clearly crisper than the scale-1 drawing enlarged.
        const QImage enlarged =
            small.scaled(large.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_GT(EdgeStrength(large), 1.25 * EdgeStrength(enlarged))
            << EdgeStrength(large) << " vs " << EdgeStrength(enlarged);
    }
    // The caption bar alone (title and close button), at the top of the unlock dialog.
    const QImage small = one.Image("unlock.png");
    const QImage large = two.Image("unlock.png");
    const int captionRows = 30;
    const QImage caption = large.copy(0, 0, large.width(), captionRows * 2);
    const QImage enlarged =
        small.copy(0, 0, small.width(), captionRows)
            .scaled(caption.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_GT(EdgeStrength(caption), 1.25 * EdgeStrength(enlarged));
}

}  // namespace
}  // namespace zotp
