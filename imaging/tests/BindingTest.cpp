// The binding module: run-time lookup, FreeImage's messages, loading with detection, resolution.
#include "TestPictures.h"
#include "modFreeImage3_Class.h"

#include <gtest/gtest.h>

using namespace testpics;
using namespace modFreeImage3_Class;

namespace {

// Checks the FreeImage binding through the texts it leaves behind as well as its return values.
// The last-error text is shared by the binding's functions, so tests that depend on its starting
// state clear it with LastError_Set first. The fixture gives each test its own library object and
// temporary directory.
class Binding : public ::testing::Test {
protected:
    cVeldora lib;
    TempDir dir;
};

TEST_F(Binding, MissingFunctionIsAnErrorTextNotACrash)
{
    std::string why;
    ASSERT_TRUE(fi::libraryAvailable(&why)) << why;
    LastError_Set("", false);
    EXPECT_EQ(fi::symbol("FreeImage_NoSuchFunction"), nullptr);
    EXPECT_EQ(LastError_Get(), "[FreeImage] The library has no function FreeImage_NoSuchFunction");
    // The class reports the same error with "FreeImage" turned into "Image", in the prefix and in
    // the function name.
    EXPECT_EQ(lib.Error_GetLast(), "[Image] The library has no function Image_NoSuchFunction");
}

TEST_F(Binding, MessagesCarryTheFormatName)
{
    FreeImage_OnMessage(FIF_PNG, "something went wrong");
    EXPECT_EQ(LastError_Get(), "[PNG] something went wrong");
    FreeImage_OnMessage(FIF_UNKNOWN, "no format");
    EXPECT_EQ(LastError_Get(), "[] no format");
    // A null message leaves the prefix with its trailing blank.
    FreeImage_OnMessage(FIF_JPEG, nullptr);
    EXPECT_EQ(LastError_Get(), "[JPEG] ");
}

TEST_F(Binding, KeepRule)
{
    LastError_Set("", false);
    // With true, a text is stored only if none is there yet: "first" lands on the cleared text,
    // "second" is dropped, and "third" with false replaces it.
    LastError_Set("first", true);
    EXPECT_EQ(LastError_Get(), "first");
    LastError_Set("second", true);
    EXPECT_EQ(LastError_Get(), "first");
    LastError_Set("third", false);
    EXPECT_EQ(LastError_Get(), "third");
}

TEST_F(Binding, LoadExPathChecks)
{
    // A path of blanks counts as no path and never reaches the file check.
    EXPECT_EQ(FreeImage_LoadEx("   ", 0), 0);
    EXPECT_EQ(LastError_Get(), "No file specified to load");
    const std::string missing = dir.file("gone.png");
    EXPECT_EQ(FreeImage_LoadEx(missing, 0), 0);
    EXPECT_EQ(LastError_Get(), "Specified file could not be found [" + missing + "]");
}

TEST_F(Binding, LoadExKeepsFreeImagesOwnMessage)
{
    // Named as a JPEG but not one: detection falls back to the extension and the JPEG reader
    // reports why it failed; that message survives the generic text.
    const std::string fake = dir.file("fake.jpg");
    writeBytes(fake, std::string(200, 'x'));
    LastError_Set("", false);
    EXPECT_EQ(FreeImage_LoadEx(fake, 0), 0);
    const std::string text = LastError_Get();
    // Searching backwards from position 0 makes this a "starts with" test; the rest of the wording
    // is the library's own.
    EXPECT_EQ(text.rfind("[JPEG] ", 0), 0u) << text;
}

TEST_F(Binding, LoadExUsesTheUntrimmedPath)
{
    // The blanks are part of the file's real name, so a loader that trimmed the path would not
    // find it.
    const std::string name = dir.file(" padded.png ");
    ImageHandle image = makeImage(5, 4, 24, kRed);
    ASSERT_TRUE(fi::Save(FIF_PNG, fi::bitmap(image), name, 0));
    ImageHandle loaded = FreeImage_LoadEx(name, 0);
    ASSERT_NE(loaded, 0);
    EXPECT_EQ(widthOf(loaded), 5u);
    FreeImage_UnloadImage(loaded);
    FreeImage_UnloadImage(image);
    // Unloading also sets the caller's handle to 0.
    EXPECT_EQ(image, 0);
}

TEST_F(Binding, ResolutionFieldsAreWrittenUnchanged)
{
    ImageHandle image = makeImage(3, 3, 32, kRed);
    EXPECT_TRUE(FreeImage_SetDotsPerMeterX(image, 3780));
    // A negative value shows that nothing is clamped or made positive on the way to the header.
    EXPECT_TRUE(FreeImage_SetDotsPerMeterY(image, -5));
    EXPECT_EQ(fi::GetInfoHeader(fi::bitmap(image))->biXPelsPerMeter, 3780);
    EXPECT_EQ(fi::GetInfoHeader(fi::bitmap(image))->biYPelsPerMeter, -5);
    EXPECT_FALSE(FreeImage_SetDotsPerMeterY(0, 1));
    EXPECT_EQ(LastError_Get(), "[FreeImage_SetDotsPerMeterY] No FreeImage bitmap specified to alter");
    FreeImage_UnloadImage(image);
}

TEST_F(Binding, FormatNames)
{
    EXPECT_EQ(FreeImage_GetFormatText(FIF_JPEG), "JPEG");
    // Numbers outside the known formats, below or above, give an empty text.
    EXPECT_EQ(FreeImage_GetFormatText(-1), "");
    EXPECT_EQ(FreeImage_GetFormatText(5000), "");
    EXPECT_FALSE(FreeImage_GetVersionText().empty());
}

} // namespace
