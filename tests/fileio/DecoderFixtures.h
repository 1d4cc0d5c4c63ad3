#pragma once

// Small files of every route the import decodes by, each made by the format's usual writer or
// byte by byte where no writer makes the variant: the files the tests that hold every decoder to
// one rule walk.

#include <QByteArray>
#include <QImage>

#include <vector>

namespace velvik::fileio::testing {

struct DecoderFixture {
    const char* what;
    QByteArray bytes;  // empty where no encoder for it is here
    // False for a file cut or damaged on purpose, which is refused.
    bool opens = true;
};

// An opaque picture of noise, width x height, in format.
QImage noisePicture(int width, int height, QImage::Format format = QImage::Format_RGB32);
// The same with alphas of noise too, among them runs of clear and of opaque pixels.
QImage translucentNoisePicture(int width, int height);

// A file of each decoder's route: opaque, palette and translucent pictures of 64 x 48.
std::vector<DecoderFixture> decoderFixtures();

}  // namespace velvik::fileio::testing
