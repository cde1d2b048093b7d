// Lines and shapes with pens and brushes.
#include "gdi/metafile.h"
#include "support.h"

#include <cstring>
#include <vector>

namespace gditest {
namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kPen = RGB(0, 0, 0);
constexpr COLORREF kFill = RGB(255, 0, 0);

class ShapeTest : public GdiTest {
protected:
    void SetUp() override
    {
        GdiTest::SetUp();
        canvas_ = new Canvas(Canvas::Compatible(40, 40));
        canvas_->Fill(kWhite);
        brush_ = CreateSolidBrush(kFill);
        oldBrush_ = SelectObject(dc(), brush_);
    }
    void TearDown() override
    {
        SelectObject(dc(), oldBrush_);
        DeleteObject(brush_);
        delete canvas_;
        GdiTest::TearDown();
    }
    HDC dc() const { return canvas_->dc(); }
    COLORREF At(int x, int y) const { return GetPixel(dc(), x, y); }

    Canvas* canvas_ = nullptr;
    HBRUSH brush_ = 0;
    HGDIOBJ oldBrush_ = 0;
};

TEST_F(ShapeTest, RectangleOutlinesWithThePenAndFillsWithTheBrush)
{
    ASSERT_TRUE(Rectangle(dc(), 10, 10, 20, 16));
    struct {
        int x, y;
        COLORREF c;
    } rows[] = {{10, 10, kPen}, {19, 15, kPen}, {15, 10, kPen}, {10, 13, kPen}, {15, 13, kFill},
                {20, 13, kWhite}, {15, 16, kWhite}, {9, 9, kWhite}};
    for (auto r : rows)
        EXPECT_EQ(At(r.x, r.y), r.c) << r.x << "," << r.y;
    // A null pen leaves only the fill; a hollow brush only the outline.
    SelectObject(dc(), GetStockObject(NULL_PEN));
    Rectangle(dc(), 25, 25, 30, 30);
    EXPECT_EQ(At(25, 25), kFill);
    SelectObject(dc(), GetStockObject(BLACK_PEN));
    SelectObject(dc(), GetStockObject(NULL_BRUSH));
    Rectangle(dc(), 30, 0, 40, 8);
    EXPECT_EQ(At(30, 0), kPen);
    EXPECT_EQ(At(35, 4), kWhite);
    SelectObject(dc(), brush_);
}

TEST_F(ShapeTest, LinesLeaveOutTheirEndPointAndUseThePenWidth)
{
    POINT prev{7, 7};
    ASSERT_TRUE(MoveToEx(dc(), 2, 5, &prev));
    EXPECT_EQ(prev.x, 0);
    ASSERT_TRUE(LineTo(dc(), 8, 5));
    for (int x = 2; x < 8; ++x)
        EXPECT_EQ(At(x, 5), kPen) << x;
    EXPECT_EQ(At(8, 5), kWhite);
    EXPECT_EQ(At(2, 6), kWhite);
    // The position moved to the end: the next line continues from there.
    LineTo(dc(), 8, 9);
    EXPECT_EQ(At(8, 6), kPen);

    HPEN wide = CreatePen(PS_SOLID, 3, RGB(0, 0, 255));
    HGDIOBJ old = SelectObject(dc(), wide);
    MoveToEx(dc(), 20, 20, nullptr);
    LineTo(dc(), 30, 20);
    for (int y : {19, 20, 21})
        EXPECT_EQ(At(25, y), RGB(0, 0, 255)) << y;
    EXPECT_EQ(At(25, 22), kWhite);
    SelectObject(dc(), old);
    DeleteObject(wide);

    // A line from far away crosses the surface without walking the distance.
    MoveToEx(dc(), -1000000000, 30, nullptr);
    EXPECT_TRUE(LineTo(dc(), 1000000000, 30));
    EXPECT_EQ(At(0, 30), kPen);
    EXPECT_EQ(At(39, 30), kPen);
}

TEST_F(ShapeTest, EllipseAndPolygons)
{
    ASSERT_TRUE(Ellipse(dc(), 0, 0, 20, 10));
    EXPECT_EQ(At(10, 5), kFill);
    EXPECT_EQ(At(0, 5), kPen);
    EXPECT_EQ(At(0, 0), kWhite);
    EXPECT_EQ(At(19, 9), kWhite);

    // A five-pointed star drawn in one stroke: even-odd leaves its centre empty.
    const POINT star[5] = {{30, 11}, {36, 29}, {21, 18}, {39, 18}, {24, 29}};
    SelectObject(dc(), GetStockObject(NULL_PEN));
    ASSERT_TRUE(Polygon(dc(), star, 5));
    EXPECT_EQ(At(30, 21), kWhite);
    EXPECT_EQ(At(30, 14), kFill);
    SelectObject(dc(), GetStockObject(BLACK_PEN));
    const POINT zig[3] = {{0, 39}, {5, 34}, {10, 39}};
    ASSERT_TRUE(Polyline(dc(), zig, 3));
    EXPECT_EQ(At(2, 37), kPen);
    EXPECT_EQ(At(7, 36), kPen);
    EXPECT_EQ(At(5, 38), kWhite); // a polyline is not filled
    EXPECT_FALSE(Polygon(dc(), star, 1));
    EXPECT_FALSE(Polyline(dc(), nullptr, 3));
}

TEST_F(ShapeTest, ConvertedWindowsMetafileDrawsItsShapes)
{
    // Window 0..100 mapped onto 40x40: an ellipse, a pen line and a filled triangle.
    std::vector<std::uint16_t> words = {1, 9, 0x0300, 0, 0, 0, 0, 0, 0};
    auto rec = [&words](std::uint16_t fn, std::initializer_list<std::uint16_t> params) {
        words.push_back(std::uint16_t(3 + params.size()));
        words.push_back(0);
        words.push_back(fn);
        words.insert(words.end(), params);
    };
    rec(0x020C, {100, 100});              // window extent
    rec(0x02FC, {0, 0x00FF, 0, 0});       // red brush, slot 0
    rec(0x012D, {0});
    rec(0x0418, {50, 50, 0, 0});          // ellipse in the top-left quarter
    rec(0x0214, {90, 0});                 // move to (0, 90)
    rec(0x0213, {90, 100});               // line to (100, 90)
    rec(0x0324, {3, 60, 10, 100, 10, 80, 50}); // triangle (60,10) (100,10) (80,50)
    rec(0x0000, {});
    words[3] = std::uint16_t(words.size());
    std::vector<BYTE> bytes(words.size() * 2);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    HENHMETAFILE emf = SetWinMetaFileBits(UINT(bytes.size()), bytes.data(), 0, nullptr);
    ASSERT_NE(emf, 0u);
    RECT rc{0, 0, 40, 40};
    ASSERT_TRUE(PlayEnhMetaFile(dc(), emf, &rc));
    DeleteEnhMetaFile(emf);
    EXPECT_EQ(At(10, 10), kFill);  // inside the ellipse
    EXPECT_EQ(At(0, 0), kWhite);   // its bounding box's corner
    EXPECT_EQ(At(20, 36), kPen);   // the line at y 90 of 100
    EXPECT_EQ(At(32, 8), kFill);   // inside the triangle
    EXPECT_EQ(At(25, 25), kWhite);
}

TEST_F(ShapeTest, ConvertedWindowsMetafileDrawsItsText)
{
    std::vector<std::uint16_t> words = {1, 9, 0x0300, 0, 0, 0, 0, 0, 0};
    auto rec = [&words](std::uint16_t fn, std::vector<std::uint16_t> params) {
        words.push_back(std::uint16_t(3 + params.size()));
        words.push_back(0);
        words.push_back(fn);
        words.insert(words.end(), params.begin(), params.end());
    };
    auto chars = [](const char* text, std::size_t bytes) { // 8-bit text packed into words
        std::vector<std::uint16_t> w((bytes + 1) / 2, 0);
        std::memcpy(w.data(), text, std::strlen(text));
        return w;
    };
    rec(0x020C, {100, 100});
    rec(0x0209, {0x00FF, 0x0000}); // text colour red
    // Font: height -30 of 100 units, weight 700, face "Arial" (32 bytes of name).
    std::vector<std::uint16_t> font = {std::uint16_t(-30), 0, 0, 0, 700, 0, 0, 0, 0};
    std::vector<std::uint16_t> face = chars("Arial", 32);
    font.insert(font.end(), face.begin(), face.end());
    rec(0x02FB, font);
    rec(0x012D, {0});
    std::vector<std::uint16_t> text = {2};
    std::vector<std::uint16_t> hi = chars("Hi", 2);
    text.insert(text.end(), hi.begin(), hi.end());
    text.push_back(10); // y
    text.push_back(10); // x
    rec(0x0521, text);
    std::vector<std::uint16_t> ext = {60, 10, 2, 0}; // y, x, count, options
    std::vector<std::uint16_t> lo = chars("Lo", 2);
    ext.insert(ext.end(), lo.begin(), lo.end());
    rec(0x0A32, ext);
    rec(0x0000, {});
    words[3] = std::uint16_t(words.size());
    std::vector<BYTE> bytes(words.size() * 2);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    HENHMETAFILE emf = SetWinMetaFileBits(UINT(bytes.size()), bytes.data(), 0, nullptr);
    ASSERT_NE(emf, 0u);
    RECT rc{0, 0, 40, 40};
    SetBkMode(dc(), TRANSPARENT);
    ASSERT_TRUE(PlayEnhMetaFile(dc(), emf, &rc));
    DeleteEnhMetaFile(emf);
    // Red ink in the first line's cell (4..~16 of 40 down) and the second's (24..), none above.
    int top = 0, bottom = 0, above = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            COLORREF c = At(x, y);
            EXPECT_TRUE(c == kWhite || c == RGB(255, 0, 0)) << x << "," << y;
            if (c != RGB(255, 0, 0))
                continue;
            above += y < 4;
            top += y >= 4 && y < 20;
            bottom += y >= 24;
        }
    EXPECT_EQ(above, 0);
    EXPECT_GT(top, 10);
    EXPECT_GT(bottom, 10);
}

} // namespace
} // namespace gditest
