#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

// How a committed picture differs from what the generator draws now, told
// apart from the rounding of antialiased edges that differs between machines.
struct PictureDifference {
    bool sameDrawing = false;
    QString message;    // empty when sameDrawing
    int pixelsOff = 0;  // pixels beyond what rounding allows
    QPoint pixel;       // the one that is off the most (first in reading order)
    QString channel;    // "alpha", "red", "green" or "blue"
    int difference = 0; // of 255, premultiplied
};

// Each channel of a pixel may differ by this much where the committed picture
// has an edge (see PictureDifference.cpp); elsewhere pixels match exactly.
inline constexpr int edgeRounding = 3;

PictureDifference comparePictures(const QString& name, const QImage& committed, const QImage& drawn);
