// The file list for the CD packager: the folder line, then every picture name that can be one
// line, and the message for the names left out.
#include "FileList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumeret {
namespace {

TEST(FileList, LinesNameTheFolderThenEveryPictureThatCanBeOneLine)
{
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> listed;
        int leftOut;
    };
    const Case cases[] = {
        {{"a.jpg", "b b.jpg", "c.gif"}, {"a.jpg", "b b.jpg", "c.gif"}, 0},
        {{}, {}, 0},
        {{"a.jpg", "two\nlines.jpg", "cr\r.jpg", "crlf\r\n.jpg", "z.jpg"}, {"a.jpg", "z.jpg"}, 3},
        {{"\n"}, {}, 1},
    };
    for (const Case& c : cases) {
        int leftOut = -1;
        std::vector<std::string> want{"/p/Albums/holiday/"};
        want.insert(want.end(), c.listed.begin(), c.listed.end());
        EXPECT_EQ(fileListLines("/p/Albums/holiday/", c.names, leftOut), want);
        EXPECT_EQ(leftOut, c.leftOut);
    }
    EXPECT_EQ(leftOutMessage(1), "1 picture was left out of file_list.txt: its name holds a line break.");
    EXPECT_EQ(leftOutMessage(3), "3 pictures were left out of file_list.txt: their names hold a line break.");
}

}  // namespace
}  // namespace lumeret
