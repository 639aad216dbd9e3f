#include "PictureDifference.h"

#include <array>
#include <cstdlib>

namespace {

using Channels = std::array<int, 4>; // alpha, red, green, blue
const char* const channelNames[] = {"alpha", "red", "green", "blue"};

// The colour a pixel adds over any background. Compared unpremultiplied, a
// unit of coverage at a faint edge would move the colour by dozens.
Channels premultiplied(QRgb pixel) {
    const int a = qAlpha(pixel);
    const auto times = [a](int c) {
        return (c * a + 127) / 255;
    };
    return {a, times(qRed(pixel)), times(qGreen(pixel)), times(qBlue(pixel))};
}

QRgb packed(const Channels& c) {
    return qRgba(c[1], c[2], c[3], c[0]);
}

// A pixel whose neighbours all share its colour, clear or opaque, lies a whole
// pixel from any outline: no rounding of the outline reaches it. Every other
// pixel is an edge, blended from a coverage rounded to 1/255 with integer
// arithmetic: another CPU or Qt version may put the coverage a unit apart,
// which moves a premultiplied channel by at most 1; the blend and the round
// trip through the PNG's unpremultiplied colour may each round one more unit
// the other way: edgeRounding is 3.
bool isEdge(const QImage& image, int x, int y) {
    const QRgb centre = image.pixel(x, y);
    if (qAlpha(centre) != 0 && qAlpha(centre) != 255)
        return true;
    const Channels own = premultiplied(centre);
    for (int ny = y - 1; ny <= y + 1; ++ny) {
        for (int nx = x - 1; nx <= x + 1; ++nx) {
            if (image.valid(nx, ny) && premultiplied(image.pixel(nx, ny)) != own)
                return true;
        }
    }
    return false;
}

QString hex(QRgb pixel) {
    return QStringLiteral("#%1").arg(pixel, 8, 16, QLatin1Char('0'));
}

} // namespace

PictureDifference comparePictures(const QString& name, const QImage& committedImage,
                                  const QImage& drawnImage) {
    PictureDifference result;
    if (committedImage.isNull() || drawnImage.isNull()) {
        result.message = name + QStringLiteral(": cannot be decoded");
        return result;
    }
    const QImage committed = committedImage.convertToFormat(QImage::Format_ARGB32);
    const QImage drawn = drawnImage.convertToFormat(QImage::Format_ARGB32);
    if (committed.size() != drawn.size()) {
        result.message = QStringLiteral("%1: committed %2x%3, drawn %4x%5")
                             .arg(name)
                             .arg(committed.width())
                             .arg(committed.height())
                             .arg(drawn.width())
                             .arg(drawn.height());
        return result;
    }
    Channels worstCommitted{};
    Channels worstDrawn{};
    bool worstAtEdge = false;
    for (int y = 0; y < committed.height(); ++y) {
        for (int x = 0; x < committed.width(); ++x) {
            const Channels theirs = premultiplied(committed.pixel(x, y));
            const Channels mine = premultiplied(drawn.pixel(x, y));
            if (theirs == mine)
                continue;
            const bool edge = isEdge(committed, x, y);
            const int allowed = edge ? edgeRounding : 0;
            bool off = false;
            for (int c = 0; c < 4; ++c) {
                const int d = std::abs(theirs[c] - mine[c]);
                if (d <= allowed)
                    continue;
                off = true;
                if (d > result.difference) {
                    result.difference = d;
                    result.pixel = QPoint(x, y);
                    result.channel = QLatin1String(channelNames[c]);
                    worstCommitted = theirs;
                    worstDrawn = mine;
                    worstAtEdge = edge;
                }
            }
            result.pixelsOff += off ? 1 : 0;
        }
    }
    if (result.pixelsOff == 0) {
        result.sameDrawing = true;
        return result;
    }
    result.message = QStringLiteral("%1: %2 off the drawing; the most at pixel (%3,%4), %5 "
                                    "by %6 of 255 (premultiplied: committed %7, drawn %8; %9 allowed %10)")
                         .arg(name)
                         .arg(result.pixelsOff == 1 ? QStringLiteral("1 pixel")
                                                    : QStringLiteral("%1 pixels").arg(result.pixelsOff))
                         .arg(result.pixel.x())
                         .arg(result.pixel.y())
                         .arg(result.channel)
                         .arg(result.difference)
                         .arg(hex(packed(worstCommitted)), hex(packed(worstDrawn)))
                         .arg(worstAtEdge ? edgeRounding : 0)
                         .arg(worstAtEdge ? QStringLiteral("at an edge") : QStringLiteral("inside an area"));
    return result;
}
