// The JPEG quarter turn and the header reading it builds on: which turns are lossless, four
// lossless turns giving back the same pixels, turns that encode once keeping the quality, the
// subsampling, the coding and the size, metadata segments in both ways, damaged and oversized
// files; the quality estimate of IJG and other tables.
#include "JpegHeader.h"
#include "JpegTurn.h"
#include "picture_test_support.h"
#include "jpeg_samples.h"

#include "cVeldora.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <filesystem>
#include <numeric>

namespace lumeret {
namespace {

using testing::Bytes;
using testing::JpegSample;
using Way = JpegTurnResult::Way;
constexpr QuarterTurn kCw = QuarterTurn::Clockwise;
constexpr QuarterTurn kCcw = QuarterTurn::Anticlockwise;

Bytes turned(const Bytes& file, QuarterTurn turn, Way expected)
{
    JpegTurnResult result = turnJpeg(file, turn);
    EXPECT_EQ(result.way, expected) << result.error;
    return std::move(result.bytes);
}

JpegHeader headerOf(const Bytes& file)
{
    const std::optional<JpegHeader> header = readJpegHeader(file);
    EXPECT_TRUE(header.has_value());
    return header.value_or(JpegHeader{});
}

// Where the first marker `marker` lies in the file.
std::size_t markerAt(const Bytes& file, unsigned char marker)
{
    for (std::size_t i = 0; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == marker)
            return i;
    ADD_FAILURE() << "no marker " << int(marker);
    return 0;
}

int pixelFormatOf(const JpegSample& s) { return s.cmyk ? TJPF_CMYK : s.subsampling == TJSAMP_GRAY ? TJPF_GRAY : TJPF_RGB; }

// ---- which turns are lossless ------------------------------------------------------------------

struct WayCase {
    int width, height, subsampling;
    QuarterTurn turn;
    Way way;
};

TEST(JpegTurn, ATurnIsLosslessWhenNoPartOfAnMcuComesToTheTopOrTheLeft)
{
    const WayCase cases[] = {
        // 4:2:0 (MCU 16 x 16) at a phone's 4:3: the height 300 is not whole MCUs, the width 400 is.
        {400, 300, TJSAMP_420, kCw, Way::Reencoded},  {400, 300, TJSAMP_420, kCcw, Way::Lossless},
        {300, 400, TJSAMP_420, kCw, Way::Lossless},   {300, 400, TJSAMP_420, kCcw, Way::Reencoded},
        {401, 304, TJSAMP_444, kCw, Way::Lossless},   {401, 304, TJSAMP_444, kCcw, Way::Reencoded},
        {400, 304, TJSAMP_422, kCw, Way::Lossless},   {408, 300, TJSAMP_422, kCcw, Way::Reencoded},
        {400, 300, TJSAMP_440, kCcw, Way::Lossless},  {400, 300, TJSAMP_440, kCw, Way::Reencoded},
        {404, 300, TJSAMP_GRAY, kCw, Way::Reencoded}, {400, 304, TJSAMP_GRAY, kCcw, Way::Lossless},
    };
    for (const WayCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " sampling " << c.subsampling
                                          << (c.turn == kCw ? " cw" : " ccw"));
        const Bytes file = turned(testing::makeJpeg({c.width, c.height, c.subsampling, 85}), c.turn, c.way);
        const JpegHeader header = headerOf(file);
        EXPECT_EQ(header.width, c.height);
        EXPECT_EQ(header.height, c.width);
    }
}

// ---- lossless turns --------------------------------------------------------------------------

struct FourTurnsCase {
    const char* name;
    JpegSample sample;
    QuarterTurn turn;
};

class FourTurns : public ::testing::TestWithParam<FourTurnsCase> {};

TEST_P(FourTurns, GiveBackTheOriginalPixelsAndKeepTheSize)
{
    const FourTurnsCase& c = GetParam();
    const Bytes original = testing::makeJpeg(c.sample);
    Bytes file = original;
    for (int k = 0; k < 4; ++k) {
        file = turned(file, c.turn, Way::Lossless);
        ASSERT_FALSE(file.empty());
        EXPECT_GE(file.size(), original.size() * 95 / 100) << "turn " << k + 1;
        EXPECT_EQ(headerOf(file).progressive, c.sample.progressive);
    }
    const int format = pixelFormatOf(c.sample);
    const testing::Decoded before = testing::decodeJpeg(original, format);
    const testing::Decoded after = testing::decodeJpeg(file, format);
    EXPECT_EQ(after.width, c.sample.width);
    EXPECT_EQ(after.height, c.sample.height);
    EXPECT_EQ(after.subsampling, c.sample.subsampling);
    EXPECT_TRUE(after.pixels == before.pixels) << "four turns changed the pixels";
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, FourTurns,
    ::testing::Values(FourTurnsCase{"Photo4000x3000At444Clockwise", {4000, 3000, TJSAMP_444, 88}, kCw},
                      FourTurnsCase{"Photo1600x1200At422Clockwise", {1600, 1200, TJSAMP_422, 88}, kCw},
                      FourTurnsCase{"Grey1600x1200Anticlockwise", {1600, 1200, TJSAMP_GRAY, 88}, kCcw},
                      FourTurnsCase{"Progressive444Anticlockwise", {640, 480, TJSAMP_444, 75, true}, kCcw},
                      FourTurnsCase{"Cmyk444Clockwise", {640, 480, TJSAMP_444, 90, false, true}, kCw}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JpegTurn, ALosslessTurnMovesEveryPixelAsItIs)
{
    const Bytes original = testing::makeJpeg({1600, 1200, TJSAMP_444, 88});
    const testing::Decoded before = testing::decodeJpeg(original, TJPF_RGB);
    const testing::Decoded after = testing::decodeJpeg(turned(original, kCw, Way::Lossless), TJPF_RGB);
    // The blocks are the same numbers, turned; decoding them differs only by the rounding of the
    // inverse DCT, whose two passes meet a turned block the other way round (a few pixels off by
    // up to 3 levels after the colour conversion; an encode at the same quality moves every
    // pixel, by 1 level on the average).
    const testing::Bytes expected = testing::turnedClockwise(before.pixels, 1600, 1200, 3);
    EXPECT_LT(testing::meanDifference(after.pixels, expected), 0.1);
    EXPECT_LE(testing::largestDifference(after.pixels, expected), 3);
    // The phone's 4000 x 3000 at 4:2:0 turns anticlockwise losslessly; back clockwise too.
    const Bytes phone = testing::makeJpeg({4000, 3000, TJSAMP_420, 88});
    const Bytes there = turned(phone, kCcw, Way::Lossless);
    const Bytes back = turned(there, kCw, Way::Lossless);
    EXPECT_TRUE(testing::decodeJpeg(back, TJPF_RGB).pixels == testing::decodeJpeg(phone, TJPF_RGB).pixels);
}

// ---- turns that encode once ------------------------------------------------------------------

struct ReencodeCase {
    const char* name;
    JpegSample sample;
    int turnedSubsampling;
};

class Reencoding : public ::testing::TestWithParam<ReencodeCase> {};

TEST_P(Reencoding, KeepsTheQualityTheSubsamplingTheCodingAndTheSize)
{
    const ReencodeCase& c = GetParam();
    const Bytes original = testing::makeJpeg(c.sample);
    const Bytes file = turned(original, kCw, Way::Reencoded);
    ASSERT_FALSE(file.empty());
    const JpegQuality before = estimateJpegQuality(headerOf(original));
    const JpegQuality after = estimateJpegQuality(headerOf(file));
    EXPECT_EQ(before.quality, c.sample.quality);
    EXPECT_GE(after.quality, before.quality);
    EXPECT_LE(after.quality, before.quality + 2);
    EXPECT_TRUE(after.exact);
    EXPECT_EQ(headerOf(file).progressive, c.sample.progressive);
    EXPECT_GE(file.size(), original.size() * 95 / 100);

    const int format = pixelFormatOf(c.sample);
    const testing::Decoded old = testing::decodeJpeg(original, format);
    const testing::Decoded now = testing::decodeJpeg(file, format);
    EXPECT_EQ(now.width, c.sample.height);
    EXPECT_EQ(now.height, c.sample.width);
    EXPECT_EQ(now.subsampling, c.turnedSubsampling);
    const double difference = testing::meanDifference(
        now.pixels, testing::turnedClockwise(old.pixels, old.width, old.height, tjPixelSize[format]));
    // One encode at the same quality moves the pixels by 1 to 2 levels on the average; one at
    // quality 50, as the turn did before, by 3 to 4 (and keeps a quarter to two fifths of the bytes).
    EXPECT_LT(difference, 2.0);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, Reencoding,
    ::testing::Values(ReencodeCase{"Phone4001x3001At420", {4001, 3001, TJSAMP_420, 88}, TJSAMP_420},
                      ReencodeCase{"Photo4001x3001At444", {4001, 3001, TJSAMP_444, 88}, TJSAMP_444},
                      ReencodeCase{"Progressive422TurnsInto440", {401, 301, TJSAMP_422, 75, true}, TJSAMP_440},
                      ReencodeCase{"At440TurnsInto422", {401, 301, TJSAMP_440, 92}, TJSAMP_422},
                      ReencodeCase{"At411TurnsIntoTheFiner440", {401, 301, TJSAMP_411, 88}, TJSAMP_440},
                      ReencodeCase{"Grey", {401, 301, TJSAMP_GRAY, 90}, TJSAMP_GRAY},
                      ReencodeCase{"Cmyk", {401, 301, TJSAMP_444, 88, false, true}, TJSAMP_444}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- metadata segments ---------------------------------------------------------------------

// EXIF data holding one entry, the orientation 6 ("turn clockwise to show"), big-endian.
constexpr std::string_view kExifTurnedSideways("Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 32);
constexpr std::size_t kOrientationAt = 4 + 6 + 8 + 2 + 8 + 1;  // in the segment: its low byte

// A camera's file: JFIF with 300 dots per inch (unless `jfif` is false, as many cameras write),
// EXIF, an ICC profile, a Photoshop segment and a comment.
Bytes cameraFile(const JpegSample& sample, bool jfif)
{
    Bytes file = testing::makeJpeg(sample);
    EXPECT_EQ(file[3], 0xE0);  // the encoder's JFIF segment follows the SOI
    if (jfif) {
        const unsigned char density[] = {1, 0x01, 0x2C, 0x01, 0x2C};  // dots per inch, 300 x 300
        std::copy(std::begin(density), std::end(density), file.begin() + 13);
    } else {
        file.erase(file.begin() + 2, file.begin() + 4 + (file[4] << 8 | file[5]));
    }
    using namespace std::string_view_literals;
    return testing::withSegments(
        file, {testing::segment(0xE1, kExifTurnedSideways),
               testing::segment(0xE2, "ICC_PROFILE\0\x01\x01profile bytes \xff\xd9 inside"sv),
               testing::segment(0xED, "Photoshop 3.0\0" "8BIM"sv), testing::segment(0xFE, "taken on the pier"sv)});
}

TEST(JpegTurn, EveryMetadataSegmentSurvivesBothWaysOfTurning)
{
    const struct {
        JpegSample sample;
        Way way;
    } ways[] = {{{400, 304, TJSAMP_444, 88}, Way::Lossless}, {{400, 300, TJSAMP_420, 88}, Way::Reencoded}};
    for (const auto& w : ways)
        for (bool jfif : {true, false}) {
            SCOPED_TRACE(::testing::Message() << (w.way == Way::Lossless ? "lossless" : "encoded once")
                                              << (jfif ? ", JFIF" : ", no JFIF"));
            const Bytes original = cameraFile(w.sample, jfif);
            std::vector<Bytes> expected = testing::metadataOf(original);
            ASSERT_EQ(expected.size(), jfif ? 5u : 4u);
            // The one change: the EXIF orientation, now that the pixels are turned, is upright.
            Bytes& exif = expected[jfif ? 1 : 0];
            ASSERT_EQ(exif[kOrientationAt], 6);
            exif[kOrientationAt] = 1;
            std::vector<Bytes> got = testing::metadataOf(turned(original, kCw, w.way));
            // A file without JFIF gets the encoder's in front; the rest come as they were.
            if (!jfif && !got.empty() && got.front()[1] == 0xE0)
                got.erase(got.begin());
            EXPECT_TRUE(got == expected);
        }
}

TEST(JpegTurn, ALittleEndianExifOrientationBecomesUprightToo)
{
    // Two entries: the maker (ASCII, 4 bytes in place), then the orientation 8.
    const std::string_view exif("Exif\0\0II*\0\x08\0\0\0\x02\0\x0f\x01\x02\0\x04\0\0\0Abc\0"
                                "\x12\x01\x03\0\x01\0\0\0\x08\0\0\0\0\0\0\0",
                                44);
    const Bytes original = testing::withSegments(testing::makeJpeg({64, 48, TJSAMP_444, 88}), {testing::segment(0xE1, exif)});
    std::vector<Bytes> expected = testing::metadataOf(original);
    ASSERT_EQ(expected[1][4 + 6 + 8 + 2 + 12 + 8], 8);
    expected[1][4 + 6 + 8 + 2 + 12 + 8] = 1;
    EXPECT_TRUE(testing::metadataOf(turned(original, kCcw, Way::Lossless)) == expected);
}

// ---- damaged, oversized and foreign files --------------------------------------------------

TEST(JpegTurn, ACutFileIsLeftUnturnedAndJunkBetweenSegmentsIsNoDamage)
{
    for (const JpegSample& sample : {JpegSample{400, 304, TJSAMP_444, 88}, JpegSample{400, 300, TJSAMP_420, 88}}) {
        const Bytes whole = testing::makeJpeg(sample);
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 6 / 10));
        for (QuarterTurn turn : {kCw, kCcw}) {
            const JpegTurnResult result = turnJpeg(cut, turn);
            EXPECT_EQ(result.way, Way::Failed);
            EXPECT_TRUE(result.bytes.empty());
            EXPECT_FALSE(result.error.empty());
        }
        Bytes junk = whole;
        junk.insert(junk.end() - 2, {0x00, 0x11, 0x22});  // before the end-of-image marker
        EXPECT_NE(turnJpeg(junk, kCw).way, Way::Failed) << turnJpeg(junk, kCw).error;
        EXPECT_NE(turnJpeg(junk, kCcw).way, Way::Failed) << turnJpeg(junk, kCcw).error;
    }
}

TEST(JpegTurn, APictureAboveThePixelBudgetIsRefusedFromItsHeader)
{
    Bytes file = testing::makeJpeg({64, 48, TJSAMP_444, 88});
    // The frame header claims 65000 x 65000; the data behind it stays that of 64 x 48.
    const std::size_t sof = markerAt(file, 0xC0);
    const unsigned char huge[] = {0xFD, 0xE8, 0xFD, 0xE8};
    std::copy(std::begin(huge), std::end(huge), file.begin() + static_cast<std::ptrdiff_t>(sof + 5));
    ASSERT_EQ(headerOf(file).width, 65000);
    const JpegTurnResult result = turnJpeg(file, kCw);
    EXPECT_EQ(result.way, Way::Failed);
    EXPECT_NE(result.error.find("pixel budget"), std::string::npos) << result.error;
}

TEST(JpegTurn, WhatIsNotAJpegIsRefused)
{
    for (const std::string& bytes : {std::string(), std::string("GIF89a"), std::string("\xff\xd8\xff\xd9", 4),
                                     std::string("\xff\xd8\xff\xe0\x00\x10JFIF", 10)}) {
        const JpegTurnResult result = turnJpeg(Bytes(bytes.begin(), bytes.end()), kCw);
        EXPECT_EQ(result.way, Way::Failed);
    }
}

// ---- the header reader -----------------------------------------------------------------------

TEST(JpegHeader, ReadsSizeSamplingCodingTablesAndSegments)
{
    const Bytes file = cameraFile({401, 301, TJSAMP_420, 75, true}, true);
    const JpegHeader header = headerOf(file);
    EXPECT_EQ(header.width, 401);
    EXPECT_EQ(header.height, 301);
    EXPECT_TRUE(header.progressive);
    ASSERT_EQ(header.components.size(), 3u);
    EXPECT_EQ(header.components[0].horizontal, 2);
    EXPECT_EQ(header.components[0].vertical, 2);
    EXPECT_EQ(header.components[1].horizontal, 1);
    EXPECT_EQ(header.components[2].table, 1);
    EXPECT_EQ(*header.tables[0], ijgScaledTable(false, 75));
    EXPECT_EQ(*header.tables[1], ijgScaledTable(true, 75));
    ASSERT_EQ(header.metadata.size(), 5u);
    EXPECT_EQ(header.metadata[0].offset, 2u);
    EXPECT_EQ(header.metadata[1].marker, 0xE1);
    EXPECT_EQ(file[header.metadata[1].offset + 4], 'E');
    EXPECT_EQ(header.metadata[4].marker, 0xFE);
}

TEST(JpegHeader, RefusesWhatItCannotFollowWithoutReadingPastTheEnd)
{
    const Bytes file = testing::makeJpeg({64, 48, TJSAMP_420, 88});
    const JpegHeader header = headerOf(file);
    // Every cut before the scan header: nothing to read.
    for (std::size_t end = 0; end < markerAt(file, 0xDA) + 4; ++end)
        EXPECT_FALSE(readJpegHeader(std::span(file).first(end)).has_value()) << end;
    // The frame header: FF C0, length, precision, height, width, count, then per component its
    // id, sampling factors and table.
    const std::size_t sof = markerAt(file, 0xC0);
    const struct {
        const char* what;
        std::size_t at;
        std::vector<unsigned char> bytes;
    } damages[] = {
        {"height 0", sof + 5, {0, 0}},
        {"sampling factor 0", sof + 11, {0x02}},
        {"an undefined table", sof + 15, {3}},
        {"a segment longer than the file", 4, {0xFF}},
        {"no marker where one belongs", 2, {0x00}},
    };
    for (const auto& d : damages) {
        Bytes damaged = file;
        std::copy(d.bytes.begin(), d.bytes.end(), damaged.begin() + static_cast<std::ptrdiff_t>(d.at));
        EXPECT_FALSE(readJpegHeader(damaged).has_value()) << d.what;
    }
    EXPECT_EQ(header.width, 64);
}

// ---- the quality estimate --------------------------------------------------------------------

TEST(JpegQuality, AFileOfAnIjgEncoderGivesItsQualityExactly)
{
    for (int subsampling : {TJSAMP_GRAY, TJSAMP_420})
        for (int quality : {1, 2, 10, 24, 25, 49, 50, 51, 75, 88, 95, 99, 100}) {
            const JpegQuality q = estimateJpegQuality(headerOf(testing::makeJpeg({32, 32, subsampling, quality})));
            EXPECT_EQ(q.quality, quality) << "sampling " << subsampling;
            EXPECT_TRUE(q.exact) << quality;
        }
}

unsigned sumOf(const QuantTable& t) { return std::accumulate(t.begin(), t.end(), 0u); }

TEST(JpegQuality, OtherTablesGiveAQualityThatQuantisesAtLeastAsFinely)
{
    // A camera's own tables: quality 80's, with the low frequencies finer and the high coarser.
    JpegHeader header;
    header.components = {{1, 2, 2, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}};
    QuantTable luminance = ijgScaledTable(false, 80), chrominance = ijgScaledTable(true, 90);
    for (std::size_t i = 0; i < 64; ++i)
        luminance[i] = static_cast<std::uint16_t>(i < 20 ? std::max(1, luminance[i] / 2) : luminance[i] + 3);
    header.tables[0] = luminance;
    header.tables[1] = chrominance;
    const JpegQuality q = estimateJpegQuality(header);
    EXPECT_FALSE(q.exact);
    EXPECT_GE(q.quality, 90);  // the finer of the two: chrominance's
    EXPECT_LE(sumOf(ijgScaledTable(false, q.quality)), sumOf(luminance));
    EXPECT_LE(sumOf(ijgScaledTable(true, q.quality)), sumOf(chrominance));
    EXPECT_GT(sumOf(ijgScaledTable(true, q.quality - 1)), sumOf(chrominance));
}

// What the album writes: FreeImage's normal JPEG save (flags 512) is quality 50 at 4:2:0.
class FreeImageSave : public testing::World {};

TEST_F(FreeImageSave, NormalQualityIsIjgQuality50At420)
{
    const std::string bmp = folder("save") + "/a.bmp", jpeg = folder("save") + "/a.jpg";
    testing::makePicture(bmp, 64, 48, testing::Kind::Bmp);
    cVeldora lib;
    ImageHandle image = 0;
    ASSERT_TRUE(lib.IO_LoadImage(bmp, image, 0, 0)) << lib.Error_GetLast();
    ASSERT_TRUE(lib.IO_SaveImage(image, jpeg, 2, 512, true)) << lib.Error_GetLast();
    lib.IO_DestroyImage(image);
    const std::string bytes = testing::readFile(jpeg);
    const JpegHeader header = headerOf(Bytes(bytes.begin(), bytes.end()));
    const JpegQuality q = estimateJpegQuality(header);
    EXPECT_EQ(q.quality, 50);
    EXPECT_TRUE(q.exact);
    ASSERT_EQ(header.components.size(), 3u);
    EXPECT_EQ(header.components[0].horizontal, 2);
    EXPECT_EQ(header.components[0].vertical, 2);
}

}  // namespace
}  // namespace lumeret
