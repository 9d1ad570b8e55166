// The application icon: what iconbake made of the XPM sources, what the program
// has compiled in, and whether the drawing still is what the icon is meant to be.

#include <QImage>
#include <QImageReader>
#include <QRect>
#include <QSet>
#include <QTest>
#include <QtMath>

namespace {

// The XPM sources are read from SOURCE_DIR and every baked or rendered file from ICON_DIR; both
// paths are fixed when the test is compiled.
const QString SourceDir = QStringLiteral(SOURCE_DIR);
const QString IconDir = QStringLiteral(ICON_DIR);

// The exact opaque colours that the 16 and 32 pixel drawings must use for the cover and the page's
// ruling; each is also in Vga16.
constexpr QRgb Red = 0xffff0000;
constexpr QRgb Blue = 0xff0000ff;
constexpr QRgb White = 0xffffffff;
constexpr QRgb Ruling = 0xff00ffff;

// The 16-colour VGA palette.
const QSet<QRgb> Vga16 = {0xff000000, 0xff800000, 0xff008000, 0xff808000, 0xff000080, 0xff800080,
    0xff008080, 0xffc0c0c0, 0xff808080, 0xffff0000, 0xff00ff00, 0xffffff00, 0xff0000ff, 0xffff00ff,
    0xff00ffff, 0xffffffff};

// Images from the XPM, PNG and ICO readers can come in different formats, so both sides are
// converted to ARGB32 before pixel() values are compared.
QImage argb(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

// For size 16 this reads SOURCE_DIR/dayvane-16.xpm; a missing or unreadable file gives a null
// image, which the callers check.
QImage source(int size)
{
    return argb(QImage(SourceDir + QStringLiteral("/dayvane-%1.xpm").arg(size)));
}

// Transparent pixels may carry any colour, so they only have to agree on being
// transparent.
bool samePixels(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size())
        return false;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb a = actual.pixel(x, y);
            const QRgb e = expected.pixel(x, y);
            // Where the drawing is transparent, any fully transparent pixel passes. Anywhere else,
            // all four channels must match exactly, so a recoloured or half-transparent pixel
            // fails.
            if (qAlpha(e) == 0 ? qAlpha(a) != 0 : a != e)
                return false;
        }
    }
    return true;
}

QSet<QRgb> colours(const QImage &image, const QRect &area)
{
    QSet<QRgb> result;
    // QRect's bottom() and right() are inclusive: QRect(1, 3, 1, 10) covers x = 1 and y = 3 to 12,
    // ten pixels.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            result.insert(image.pixel(x, y));
    return result;
}

int count(const QImage &image, const QRect &area, QRgb colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += image.pixel(x, y) == colour;
    return n;
}

#include "dayvane-16.xpm"
#include "dayvane-32.xpm"

} // namespace

class TestIcon : public QObject
{
    Q_OBJECT

private slots:
    // Both sizes() rows are used here, so every check runs once at 16 and once at 32 pixels.
    void bakedFilesMatchTheDrawing_data() { sizes(); }
    void bakedFilesMatchTheDrawing();
    void compiledInMatchesTheDrawing_data() { sizes(); }
    void compiledInMatchesTheDrawing();
    void icoHoldsBothSizes();
    void drawing_data();
    void drawing();
    void launcherSizes_data();
    void launcherSizes();

private:
    static void sizes();
};

void TestIcon::sizes()
{
    QTest::addColumn<int>("size");
    QTest::newRow("16") << 16;
    QTest::newRow("32") << 32;
}

void TestIcon::bakedFilesMatchTheDrawing()
{
    QFETCH(int, size);
    const QImage expected = source(size);
    QVERIFY(!expected.isNull());

    const QImage png(IconDir + QStringLiteral("/dayvane-%1.png").arg(size), "png");
    QVERIFY(!png.isNull());
    QVERIFY(samePixels(argb(png), expected));

    QImageReader ico(IconDir + QStringLiteral("/dayvane.ico"), "ico");
    QImage entry;
    // The loop stops at the first image of the wanted width, so an ICO with two images of one size
    // is not caught here; icoHoldsBothSizes catches it.
    for (int i = 0; i < ico.imageCount() && entry.isNull(); ++i) {
        QVERIFY(ico.jumpToImage(i));
        const QImage candidate = ico.read();
        if (candidate.width() == size)
            entry = candidate;
    }
    QVERIFY2(!entry.isNull(), "no image of this size in the ICO");
    QVERIFY(samePixels(argb(entry), expected));
}

// The window icon is the XPM data compiled in; it has to be the picture that
// is installed for the desktop to show.
void TestIcon::compiledInMatchesTheDrawing()
{
    QFETCH(int, size);
    // dayvane_16 and dayvane_32 are the XPM arrays included above. Any size other than 16 picks
    // the 32-pixel one.
    const QImage compiled(size == 16 ? dayvane_16 : dayvane_32);
    QVERIFY(!compiled.isNull());
    const QImage installed(IconDir + QStringLiteral("/dayvane-%1.png").arg(size), "png");
    QVERIFY(samePixels(argb(compiled), argb(installed)));
}

void TestIcon::icoHoldsBothSizes()
{
    QImageReader ico(IconDir + QStringLiteral("/dayvane.ico"), "ico");
    // iconbake writes one ICO image per XPM it is given, so a count of two means the build passed
    // exactly the two sources.
    QCOMPARE(ico.imageCount(), 2);
    QSet<int> sizes;
    for (int i = 0; i < ico.imageCount(); ++i) {
        QVERIFY(ico.jumpToImage(i));
        const QImage image = ico.read();
        QCOMPARE(image.width(), image.height());
        sizes.insert(image.width());
    }
    QCOMPARE(sizes, QSet<int>({16, 32}));
}

void TestIcon::drawing_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QRect>("coverBand"); // the cover as seen left of the left page
    QTest::addColumn<QRect>("leftPage"); // the left page, short of the spiral
    // At 16 pixels the band is x = 1, y = 3 to 12. The page is x = 3 to 5, y = 5 to 11: 21 pixels,
    // so at least 11 must be white.
    QTest::newRow("16") << 16 << QRect(1, 3, 1, 10) << QRect(3, 5, 3, 7);
    QTest::newRow("32") << 32 << QRect(1, 5, 2, 20) << QRect(4, 7, 8, 17);
}

void TestIcon::drawing()
{
    QFETCH(int, size);
    QFETCH(QRect, coverBand);
    QFETCH(QRect, leftPage);
    const QImage image = argb(QImage(IconDir + QStringLiteral("/dayvane-%1.png").arg(size)));
    QCOMPARE(image.size(), QSize(size, size));

    QSet<QRgb> opaque;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Only fully opaque or fully transparent pixels are allowed, since the drawing is
            // limited to the VGA palette plus transparency.
            QVERIFY2(qAlpha(pixel) == 0 || qAlpha(pixel) == 255,
                qPrintable(QStringLiteral("partly transparent pixel at %1,%2").arg(x).arg(y)));
            if (qAlpha(pixel) == 255)
                opaque.insert(pixel);
        }
    }
    QVERIFY(opaque.size() <= 16);
    for (QRgb colour : opaque)
        QVERIFY2(Vga16.contains(colour), qPrintable(QString::number(colour, 16)));

    for (const QPoint corner :
        {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)})
        QCOMPARE(qAlpha(image.pixel(corner)), 0);

    // The band must hold red and blue and nothing else; a transparent or third colour inside it
    // fails.
    QCOMPARE(colours(image, coverBand), QSet<QRgb>({Red, Blue}));

    const int pageArea = leftPage.width() * leftPage.height();
    // The division is integer: 21 / 2 is 10.
    QVERIFY(count(image, leftPage, White) > pageArea / 2);
    QVERIFY(count(image, leftPage, Ruling) > 0);
}

// The larger sizes are rendered from the scalable drawing, smoothed, so they
// are judged by kind of colour: a 32-unit grid scaled to the size places the
// cover band and the page as in dayvane-32.xpm.
void TestIcon::launcherSizes_data()
{
#ifndef LAUNCHER_SIZES
    // Skipping in the data function skips every row of launcherSizes.
    QSKIP("no launcher icons are rendered on this platform");
#endif
    QTest::addColumn<int>("size");
    QTest::newRow("48") << 48;
    QTest::newRow("64") << 64;
    QTest::newRow("128") << 128;
    QTest::newRow("256") << 256;
}

void TestIcon::launcherSizes()
{
    QFETCH(int, size);
    const QImage image = argb(QImage(IconDir + QStringLiteral("/dayvane-%1.png").arg(size)));
    QCOMPARE(image.size(), QSize(size, size));

    // The rectangle keeps only pixels wholly inside the scaled area. At size 48 the unit is 1.5,
    // so scaled(1.6, 8, 1.8, 16) gives x from ceil(2.4) = 3 to floor(5.1) - 1 = 4, and y from 12
    // to 35.
    const auto scaled = [size](qreal x, qreal y, qreal w, qreal h) {
        const qreal unit = size / 32.0;
        return QRect(QPoint(qCeil(x * unit), qCeil(y * unit)),
            QPoint(qFloor((x + w) * unit) - 1, qFloor((y + h) * unit) - 1));
    };
    const auto share = [&image](const QRect &area, auto kind) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += kind(image.pixel(x, y));
        // The result is the fraction of the area's pixels that pass kind, from 0 to 1.
        return double(n) / (area.width() * area.height());
    };
    const auto red = [](QRgb p) {
        return qRed(p) > 160 && qGreen(p) < 90 && qBlue(p) < 90;
    };
    const auto blue = [](QRgb p) {
        return qBlue(p) > 160 && qRed(p) < 90 && qGreen(p) < 90;
    };
    // Where a red and a blue square meet, a pixel blends the two.
    const auto chequer = [](QRgb p) {
        // With green low, red plus blue above 180 admits pure red, pure blue and their smoothed
        // mixtures alike.
        return qGreen(p) < 90 && qRed(p) + qBlue(p) > 180;
    };
    const auto white = [](QRgb p) {
        return qRed(p) > 235 && qGreen(p) > 235 && qBlue(p) > 235;
    };
    const auto ruling = [](QRgb p) {
        return qRed(p) < 100 && qGreen(p) > 150 && qBlue(p) > 200;
    };

    for (const QPoint corner :
        {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)})
        QCOMPARE(qAlpha(image.pixel(corner)), 0);

    const QRect coverBand = scaled(1.6, 8, 1.8, 16);
    QVERIFY(share(coverBand, chequer) > 0.8);
    QVERIFY(share(coverBand, red) > 0.2);
    QVERIFY(share(coverBand, blue) > 0.2);

    // At 48 pixels this is x = 8 to 15, y = 12 to 33, so about 5% of its 176 pixels must look like
    // ruling.
    const QRect leftPage = scaled(5, 8, 6, 15);
    QVERIFY(share(leftPage, white) > 0.5);
    QVERIFY(share(leftPage, ruling) > 0.05);
}

// No widgets are built, so the test runs on a QCoreApplication without a display.
QTEST_GUILESS_MAIN(TestIcon)
#include "tst_icon.moc"
