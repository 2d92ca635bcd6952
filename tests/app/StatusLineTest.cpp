/*
 * Checks the exact bytes a StatusLine writes, on a terminal and on a pipe, and separately the text
 * composed for the drain. Memory streams stand in for the two outputs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "StatusLine.h"

namespace tether {
namespace {

// What a status line wrote, read back from a memory stream.
struct Captured {
    char* bytes = nullptr;
    std::size_t size = 0;
    // Declared after the two fields it fills: initialised earlier, the stream's pointer and size
    // could be overwritten by their own initialisers. The test closes the stream before the
    // destructor frees the bytes.
    std::FILE* out = open_memstream(&bytes, &size);
    ~Captured() { std::free(bytes); }
    std::string Text() {
        // The pointer and size are brought up to date by a flush, and may have moved since the
        // last one.
        std::fflush(out);
        return std::string(bytes, size);
    }
};

TEST(StatusLineTest, OnATerminalOneLineIsRewrittenInPlaceAndClearedAtTheEnd) {
    Captured terminal;
    {
        // The inner block ends the line's life before the text is read, since the destructor does
        // the final clearing.
        StatusLine line(terminal.out, true);
        line.Show("upload failed: HTTP 503; next try in 8 s");
        line.Show("upload failed: HTTP 503; next try in 8 s");  // unchanged: not written again
        line.Show("upload failed: HTTP 503; next try in 7 s");
    }
    EXPECT_EQ(terminal.Text(),
              "\r\x1b[Kupload failed: HTTP 503; next try in 8 s"
              "\r\x1b[Kupload failed: HTTP 503; next try in 7 s"
              "\r\x1b[K");
    std::fclose(terminal.out);

    Captured pipe;
    {
        StatusLine line(pipe.out, false);
        line.Show("upload failed: HTTP 503; next try in 8 s");
    }
    EXPECT_EQ(pipe.Text(), "");
    std::fclose(pipe.out);
}

TEST(StatusLineTest, TheDrainTellsWhyUploadsFailAndWhenTheNextTryIsElseWhatIsLeft) {
    PipelineStats failing;
    failing.filesLeft = 3;
    failing.lastFailure = UploadFailure{"Couldn't connect to server", 7.2};
    PipelineStats going;
    going.filesLeft = 3;
    PipelineStats one;
    one.filesLeft = 1;
    struct Case {
        const PipelineStats& stats;
        const char* text;
    };
    // Seconds are rounded up: 7.2 is shown as 8, and 24.5 as 25. A failure takes precedence over
    // the count of files left, and with neither there is no text.
    const Case cases[] = {
        {failing, "upload failed: Couldn't connect to server; next try in 8 s"},
        {going, "uploading: 3 event files left (25 s of the drain left)"},
        {one, "uploading: 1 event file left (25 s of the drain left)"},
        {PipelineStats{}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(StatusLine::DrainText(c.stats, 24.5), c.text);
}

}  // namespace
}  // namespace tether
