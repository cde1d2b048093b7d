// The library's worker calls (VeldoraWorker.h): on several threads at once, while the window
// thread makes and drops its own library objects, they give the very pixels the library object's
// load and resize give; what only the GDI layer reads, what is over the pixel budget and what is
// no regular file gives 0 with a text for the worker's thread alone.
#include "TestPictures.h"
#include "VeldoraWorker.h"
#include "hostile_pictures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace testpics;

namespace {

// An image's sides, depth and pixel rows, for comparing two images byte for byte.
std::string pixelBytes(ImageHandle image)
{
    FIBITMAP *dib = fi::bitmap(image);
    if (!dib)
        return "no image";
    std::string bytes = std::to_string(fi::GetWidth(dib)) + "x" + std::to_string(fi::GetHeight(dib)) + "x" +
                        std::to_string(fi::GetBPP(dib)) + ":";
    const BYTE *bits = fi::GetBits(dib);
    bytes.append(reinterpret_cast<const char *>(bits), std::size_t(fi::GetPitch(dib)) * fi::GetHeight(dib));
    return bytes;
}

struct Job {
    std::string name;
    int32_t format;
    int32_t flags;
    int32_t width, height, resizeOption;
};

class Worker : public ::testing::Test {
protected:
    void SetUp() override { veldora::worker::start(); }

    // A picture file of the given format, with a red block on grey so that scaling has work.
    std::string write(const std::string &name, int format, int bpp, int saveFlags = 0)
    {
        ImageHandle image = makeImage(97, 61, bpp, kGrey);
        fillRect(image, 5, 7, 40, 30, kRed);
        const std::string path = dir.file(name);
        EXPECT_TRUE(lib.IO_SaveImage(image, path, format, saveFlags)) << lib.Error_GetLast();
        lib.IO_DestroyImage(image);
        return path;
    }

    // The window's way: the library object's load and resize, on this thread.
    std::string windowResult(const std::string &path, const Job &job)
    {
        ImageHandle image = 0;
        EXPECT_TRUE(lib.IO_LoadImage(path, image, job.format, job.flags)) << lib.Error_GetLast();
        EXPECT_TRUE(lib.Effect_Resize(image, job.width, job.height, job.resizeOption));
        std::string bytes = pixelBytes(image);
        lib.IO_DestroyImage(image);
        return bytes;
    }

    cVeldora lib;
    TempDir dir;
};

TEST_F(Worker, ThreadsAtOnceMakeTheWindowsPixelsWhileTheWindowMakesAndDropsLibraryObjects)
{
    const std::vector<Job> jobs = {
        {write("a.jpg", FIF_JPEG, 24, JPEG_QUALITYSUPERB), FIF_JPEG, JPEG_FAST, 79, 63, 1},
        {write("b.jpg", FIF_JPEG, 24), -1, 0, 95, 60, 1},
        {write("c.bmp", FIF_BMP, 24), FIF_BMP, 0, 40, 30, 1},
        {write("d.png", FIF_PNG, 32), FIF_PNG, 0, 120, 80, 2},
        {write("e.gif", FIF_GIF, 24), -1, 0, 33, 21, 3},
    };
    std::vector<std::string> expected;
    for (const Job &job : jobs)
        expected.push_back(windowResult(job.name, job));

    constexpr int kThreads = 6, kRounds = 4;
    std::atomic<int> running{kThreads};
    std::vector<std::vector<std::string>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round)
                for (const Job &job : jobs) {
                    ImageHandle image = veldora::worker::load(job.name, job.format, job.flags);
                    if (image != 0 && !veldora::worker::scale(image, job.width, job.height, job.resizeOption))
                        veldora::worker::release(image);
                    results[t].push_back(pixelBytes(image));
                    veldora::worker::release(image);
                }
            --running;
        });
    // The window replaces its library object before a picture, as loadpic does.
    while (running > 0)
        cVeldora{}.DLL_Version();
    for (std::thread &thread : threads)
        thread.join();

    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(results[t].size(), jobs.size() * kRounds);
        for (std::size_t i = 0; i < results[t].size(); ++i)
            EXPECT_TRUE(results[t][i] == expected[i % jobs.size()])
                << "thread " << t << ", " << jobs[i % jobs.size()].name << ": not the window's pixels";
    }
}

TEST_F(Worker, WhatTheWorkersDoNotLoadGivesNothingAndATextForTheirThreadOnly)
{
    // The library object reads metafiles through the GDI layer; the workers leave them to it.
    ImageHandle image = makeImage(40, 30, 24, kBlue);
    const std::string metafile = dir.file("m.emf");
    ASSERT_TRUE(lib.IO_SaveImage(image, metafile, 99));
    lib.IO_DestroyImage(image);
    ASSERT_TRUE(lib.IO_LoadImage(metafile, image));
    lib.IO_DestroyImage(image);

    // Detection (-1) says why it gives up; FreeImage's load of a given format passes over a path
    // that is no regular file without a word (the empty file is one, and has no header).
    struct Case {
        std::string path;
        int32_t format;
        bool saysWhy;
    };
    std::vector<Case> cases = {{metafile, -1, true}, {dir.file("missing.jpg"), -1, true}};
    const std::string hostileFolder = dir.file("hostile");
    for (const hostile::HostileFile &file : hostile::writeHostilePictures(hostileFolder))
        cases.push_back({hostileFolder + "/" + file.name, -1, true});
    ASSERT_TRUE(hostile::writeSpecialEntries(hostileFolder));
    for (const std::string &name : hostile::specialEntryNames()) {
        cases.push_back({hostileFolder + "/" + name, -1, true});
        cases.push_back({hostileFolder + "/" + name, FIF_JPEG, name == "empty.jpg"});
    }

    lib.Error_SetLast("");
    for (const Case &c : cases) {
        ImageHandle loaded = 1;
        std::string text;
        std::thread([&] {
            loaded = veldora::worker::load(c.path, c.format, 0);
            text = lib.Error_GetLast(); // this thread's text
        }).join();
        EXPECT_EQ(loaded, 0) << c.path;
        EXPECT_EQ(text.empty(), !c.saysWhy) << c.path << ": " << text;
        veldora::worker::release(loaded);
    }
    EXPECT_EQ(lib.Error_GetLast(), "") << "a worker's failure reached the window's thread";
}

TEST_F(Worker, ReleaseUnloadsAndClearsTheVariableAndTakesZero)
{
    ImageHandle image = veldora::worker::load(write("a.png", FIF_PNG, 24), FIF_PNG, 0);
    ASSERT_NE(image, 0);
    EXPECT_EQ(veldora::worker::width(image), 97);
    EXPECT_EQ(veldora::worker::height(image), 61);
    veldora::worker::release(image);
    EXPECT_EQ(image, 0);
    veldora::worker::release(image);
    EXPECT_EQ(image, 0);
}

} // namespace
