/*
 * Checks the drawing code by its pixels, from single shapes up to whole scenes and interface
 * canvases. The canvas tests fill shapes and read pixels back, the PNG test sends an image through
 * a file, and the scene tests build a small world, draw it through a camera's view and probe
 * chosen world points. The overlay tests do the same for interface rectangles and also check how
 * text is broken into lines. Colours are compared as 32-bit words with red in the top byte and
 * alpha in the lowest.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "engine/Clocks.h"
#include "engine/render/CairoCanvas.h"
#include "engine/render/ImageCanvas.h"
#include "engine/render/Png.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/UiOverlay.h"
#include "platform/Render.h"
#include "platform/Ui.h"
#include "platform/UiGraphics.h"
#include "platform/World.h"

namespace tether {
namespace {

constexpr std::uint32_t WHITE = 0xFFFFFFFFu;

// Packs a colour the way PixelAt gives it, rounding each channel to the nearest byte: 0.35 becomes
// 89.25 and then 89. Channels must lie in 0 to 1, since a larger value would spill into the byte
// beside it.
std::uint32_t Rgba(Color c) {
    auto byte = [](float v) { return static_cast<std::uint32_t>(std::lround(v * 255.0f)); };
    return byte(c.r) << 24 | byte(c.g) << 16 | byte(c.b) << 8 | byte(c.a);
}

// Counts exact matches, so a pixel blended even slightly away from the colour is left out.
int CountColour(const ImageCanvas& image, std::uint32_t rgba) {
    int count = 0;
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x) count += image.PixelAt(x, y) == rgba;
    }
    return count;
}

TEST(ImageCanvasTest, PolygonsCoverPixelCentresAndClipAtTheEdges) {
    ImageCanvas canvas(10, 8);
    canvas.Clear({1, 1, 1, 1});
    canvas.FillRect(2, 2, 4, 3, {1, 0, 0, 1});
    // The rectangle covers columns 2 to 5 and rows 2 to 4, so 4 x 3 = 12 pixels. Its right and
    // bottom edges, 6 and 5, are already outside, as the probes below check.
    EXPECT_EQ(CountColour(canvas, 0xFF0000FFu), 12);
    EXPECT_EQ(canvas.PixelAt(2, 2), 0xFF0000FFu);
    EXPECT_EQ(canvas.PixelAt(5, 4), 0xFF0000FFu);
    EXPECT_EQ(canvas.PixelAt(6, 4), WHITE);
    EXPECT_EQ(canvas.PixelAt(5, 5), WHITE);

    // Mostly off the canvas, and a shape with a non-finite corner: clipped, or skipped whole.
    canvas.FillRect(-50, -50, 52, 51, {0, 0, 1, 1});
    // From -50, a width of 52 ends at column 2 and a height of 51 at row 1, which leaves pixels
    // (0, 0) and (1, 0).
    EXPECT_EQ(CountColour(canvas, 0x0000FFFFu), 2);
    canvas.FillConvexPolygon({{0, 0}, {NAN, 3}, {3, 3}}, {0, 1, 0, 1});
    EXPECT_EQ(CountColour(canvas, 0x00FF00FFu), 0);
}

// Whole-pixel shapes in opaque colours keep their exact bytes (tests and pictures compare them),
// slanted edges are shaded, and see-through pixels come back with straight alpha.
TEST(CairoCanvasTest, ExactColoursInsideSmoothEdgesAndStraightAlpha) {
    const Color brown{0.35f, 0.3f, 0.25f, 1};
    CairoCanvas canvas(40, 20);
    canvas.Clear({1, 1, 1, 1});
    canvas.FillRect(2, 2, 10, 10, brown);
    canvas.DrawLine({20, 2}, {38, 18}, 3, {0, 0, 0, 1});
    ImageCanvas image = canvas.ToImage();
    EXPECT_EQ(image.PixelAt(6, 6), Rgba(brown));
    EXPECT_EQ(image.PixelAt(12, 6), WHITE);  // the rectangle ends on a pixel edge
    std::set<std::uint32_t> greys;
    // The scan starts at column 20, clear of the brown rectangle that ends at 12, so the shades
    // found come from the slanted line's edges.
    for (int x = 20; x < 40; ++x) {
        for (int y = 0; y < 20; ++y) {
            std::uint32_t pixel = image.PixelAt(x, y);
            if (pixel != WHITE && pixel != 0x000000FFu) greys.insert(pixel);
        }
    }
    EXPECT_GT(greys.size(), 3u);  // antialiased, not a staircase of two colours

    // This canvas is not cleared first, so the half-transparent fill lands on empty pixels and its
    // own alpha must come back.
    CairoCanvas clear(4, 4);
    clear.FillRect(0, 0, 4, 4, {0.8f, 0.4f, 0.2f, 0.5f});
    std::uint32_t pixel = clear.ToImage().PixelAt(1, 1);
    // Straight alpha gives red as 0.8 x 255 = 204; a value still multiplied by the alpha would be
    // near 102. The tolerance leaves room for rounding.
    EXPECT_NEAR(static_cast<int>(pixel >> 24), 204, 2);
    EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xff), 102, 2);
    EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xff), 51, 2);
    EXPECT_NEAR(static_cast<int>(pixel & 0xff), 128, 1);
}

TEST(ImageCanvasTest, BlendsByAlphaAndShrinksByAveraging) {
    ImageCanvas canvas(4, 2);
    canvas.Clear({0, 0, 0, 1});
    canvas.FillRect(0, 0, 2, 2, {1, 1, 1, 0.5f});
    // Half white over black is 127.5, which the blend rounds up to 0x80. The pixel stays opaque
    // because what lies below it is opaque.
    EXPECT_EQ(canvas.PixelAt(0, 0), 0x808080FFu);
    canvas.FillRect(2, 0, 1, 2, {1, 1, 1, 1});
    ImageCanvas small = canvas.Downscaled(2);
    ASSERT_EQ(small.Width(), 2);
    ASSERT_EQ(small.Height(), 1);
    EXPECT_EQ(small.PixelAt(0, 0), 0x808080FFu);
    // The block behind this pixel is columns 2 and 3: two white and two black pixels average
    // 127.5, which comes out as 0x7F, where blending gives 0x80.
    EXPECT_EQ(small.PixelAt(1, 0), 0x7F7F7FFFu);  // half white, half black
}

TEST(PngTest, RoundTripsPixelsAndReportsUnwritablePaths) {
    auto path = std::filesystem::temp_directory_path() /
                ("tether-png-" + std::to_string(getpid()) + ".png");
    ImageCanvas canvas(7, 5);
    canvas.Clear({0.2f, 0.4f, 0.6f, 1});
    // The red patch sits off centre and the sides differ, so a flipped picture or swapped width
    // and height would not compare equal.
    canvas.FillRect(1, 1, 3, 2, {1, 0, 0, 1});
    std::string error;
    ASSERT_TRUE(WritePng(path.string(), canvas, error)) << error;
    auto back = ReadPng(path.string(), error);
    // The file is removed before the checks on what was read, so a failure there leaves nothing
    // behind.
    std::filesystem::remove(path);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->Width(), 7);
    EXPECT_EQ(back->Height(), 5);
    EXPECT_EQ(back->Pixels(), canvas.Pixels());

    EXPECT_FALSE(WritePng("/nonexistent-dir/x.png", canvas, error));
    // The message must name the path, so that whoever reads it knows which file could not be
    // written.
    EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos);
    EXPECT_FALSE(ReadPng("/nonexistent-dir/x.png", error));
}

// A camera at (1, 1) seeing 10 units high on a 100 x 100 canvas: 10 pixels per unit, and the
// world point (x, y) lands on pixel (50 + 10 (x - 1), 50 - 10 (y - 1)).
struct SceneFixture : ::testing::Test {
    ManualClock clock;
    Log log;
    World world{clock, log};
    SceneRenderer renderer;
    ImageCanvas canvas{100, 100};

    SceneFixture() {
        world.Settings().tags.push_back("Tether Points");
        GameObject& camera = world.CreateGameObject("Main Camera");
        camera.SetTag("MainCamera");
        camera.GetTransform().SetPosition({1, 1, -10});
        // The orthographic size is half the visible height: 5 gives 10 units over 100 pixels.
        camera.AddComponent<Camera>().orthographicSize = 5;
        // With a white background, a probe that reads WHITE means that nothing was drawn there.
        renderer.style.background = {1, 1, 1, 1};
    }
    GameObject& Look(const std::string& name, Vector3 at, const std::string& shape, Vector3 size,
                     Color color) {
        GameObject& object = world.CreateGameObject(name);
        object.GetTransform().SetPosition(at);
        Renderer& look = object.AddComponent<Renderer>();
        look.shape = shape;
        look.size = size;
        look.color = color;
        return object;
    }
    // Builds the view anew from the world at each call, so a test may change the camera or add
    // objects up to this point. The level's bounds go in for the case where the camera gives no
    // usable size.
    void Draw() {
        Rect2 viewport{0, 0, 100, 100};
        renderer.Draw(world, canvas,
                      View2D::FromCamera(world, viewport, SceneRenderer::LevelBounds(world)));
    }
    // World y grows upwards and pixel y downwards, hence the minus sign. The point (-2, 2.8) reads
    // pixel (20, 32). Points must stay within about -4 to 6 on both axes to land on the canvas.
    std::uint32_t At(float worldX, float worldY) const {
        return canvas.PixelAt(static_cast<int>(50 + 10 * (worldX - 1)),
                              static_cast<int>(50 - 10 * (worldY - 1)));
    }
};

TEST_F(SceneFixture, DrawsLooksMarkersAndLinesWhereTheCameraSeesThem) {
    const Color red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
    // A bar 4 wide and 0.4 high, turned a quarter about z: it stands upright.
    GameObject& bar = Look("Bar", {-2, 1, 0}, "box", {4, 0.4f, 1}, red);
    // Turned about its centre, the bar covers x from -2.2 to -1.8 and y from -1 to 3. The probe at
    // (-0.5, 1) would be red if the turn were ignored.
    bar.GetTransform().SetEulerAngles({0, 0, 90});
    // The size is a diameter, so the radius is 1. The probe at (4.8, 4.8) lies about 1.13 from the
    // centre: inside the bounding square but outside the circle, which tells a ball from a box.
    Look("Ball", {4, 4, 0}, "sphere", {2, 2, 2}, green);
    Look("Hidden", {4, -2, 0}, "box", {1, 1, 1}, blue).SetActive(false);
    // This object gets no Renderer, so its marker comes from the tag alone.
    world.CreateGameObject("Point").SetTag("Tether Points");
    world.Find("Point")->GetTransform().SetPosition({3, -1, 0});
    GameObject& lineHolder = world.CreateGameObject("Line");
    LineRenderer& line = lineHolder.AddComponent<LineRenderer>();
    line.color = blue;
    line.width = 0.3f;
    line.SetPosition(0, {-3, -3, 0});
    line.SetPosition(1, {5, -3, 0});
    // A second line on the same object: switching it off must hide it and leave the first one
    // drawn.
    LineRenderer& hiddenLine = lineHolder.AddComponent<LineRenderer>();
    hiddenLine.enabled = false;
    hiddenLine.color = red;
    hiddenLine.SetPosition(0, {-3, 4.5f, 0});
    hiddenLine.SetPosition(1, {5, 4.5f, 0});
    Draw();

    struct Case {
        const char* what;
        float x, y;
        std::uint32_t expected;
    } cases[] = {
        {"upright bar, top", -2, 2.8f, Rgba(red)},
        {"upright bar, bottom", -2, -0.8f, Rgba(red)},
        {"beside the upright bar", -0.5f, 1, WHITE},
        {"ball centre", 4, 4, Rgba(green)},
        {"ball edge", 4.8f, 4, Rgba(green)},
        {"outside the ball", 4.8f, 4.8f, WHITE},
        {"inactive object", 4, -2, WHITE},
        {"tether point", 3, -1, Rgba(renderer.style.tetherPoint)},
        {"line", 1, -3, Rgba(blue)},
        {"disabled line", 1, 4.5f, WHITE},
    };
    for (const Case& c : cases) EXPECT_EQ(At(c.x, c.y), c.expected) << c.what;
}

TEST_F(SceneFixture, BodyTickFollowsItsLocalXAxis) {
    GameObject& body = world.CreateGameObject("Player");
    body.SetTag("Player");
    body.GetTransform().SetPosition({1, 1, 0});
    renderer.style.bodyRadius = 1.0f;
    renderer.style.orientation = {0, 0, 0, 1};
    body.GetTransform().SetEulerAngles({0, 0, 90});
    Draw();
    // The body's disc reaches from y = 0 to y = 2, so this probe is inside it and away from the
    // upward tick.
    EXPECT_EQ(At(1, 0.5f), Rgba(renderer.style.body));
    // Past the rim of the body only the tick shows, pointing up for a quarter turn.
    EXPECT_NE(At(1, 2.2f), WHITE);
    // The tick would be here if the turn were ignored, and the next probe is on the side opposite
    // the tick; both must be bare background.
    EXPECT_EQ(At(2.2f, 1.05f), WHITE);
    EXPECT_EQ(At(1, -0.2f), WHITE);
}

TEST_F(SceneFixture, WithoutACameraTheViewFitsTheLevel) {
    // The camera object stays, but a size of 0 gives no view, so the level's bounds decide it.
    world.Find("Main Camera")->GetComponent<Camera>()->orthographicSize = 0;
    Look("Left", {-100, 0, 0}, "box", {20, 20, 1}, {1, 0, 0, 1});
    Look("Right", {100, 0, 0}, "box", {20, 20, 1}, {0, 0, 1, 1});
    Draw();
    // The boxes span x from -110 to 110, far beyond the fixture's usual 10 units. Counting pixels
    // of each colour shows that both are in the picture without fixing the scale.
    EXPECT_GT(CountColour(canvas, 0xFF0000FFu), 0);
    EXPECT_GT(CountColour(canvas, 0x0000FFFFu), 0);
}

// A 200 x 100 canvas rectangle drawn into a 400 x 300 window: twice as large, centred with 50
// pixels above and below, so the canvas point (x, y) lands on pixel (200 + 2x, 150 - 2y).
TEST(UiOverlayTest, FitsEachCanvasIntoTheWindowAndDrawsItsActiveGraphics) {
    ManualClock clock;
    Log log;
    World world(clock, log);
    GameObject& root = world.CreateGameObject("Canvas");
    root.AddComponent<RectTransform>().SetSizeDelta({200, 100});
    // Adds a coloured child of the canvas, placed by its offset from the canvas's centre, and
    // returns it so that a test can switch the object or its image off.
    auto panel = [&](const std::string& name, Vector2 at, Vector2 size,
                     Color color) -> GameObject& {
        GameObject& object = world.CreateGameObject(name, &root.GetTransform());
        RectTransform& rect = object.AddComponent<RectTransform>();
        rect.SetSizeDelta(size);
        rect.SetAnchoredPosition(at);
        object.AddComponent<Image>().color = color;
        return object;
    };
    // The back panel is made first and the button after it, and the button must be drawn on top.
    // The two panels that must not show are green, so their places have to read as the blue behind
    // them.
    panel("Back", {0, 0}, {200, 100}, {0, 0, 1, 1});
    panel("Button", {50, 20}, {40, 20}, {1, 0, 0, 1});
    panel("Hidden", {-50, -20}, {40, 20}, {0, 1, 0, 1}).SetActive(false);
    panel("Off", {-50, 20}, {40, 20}, {0, 1, 0, 1}).GetComponent<Image>()->SetEnabled(false);

    ImageCanvas canvas(400, 300);
    canvas.Clear({1, 1, 1, 1});
    UiOverlay().Draw(canvas, world);
    EXPECT_EQ(canvas.PixelAt(200, 30), WHITE);                    // above the canvas
    EXPECT_EQ(canvas.PixelAt(190, 150), 0x0000FFFFu);             // the back panel
    EXPECT_EQ(canvas.PixelAt(200 + 100, 150 - 40), 0xFF0000FFu);  // the button, over it
    EXPECT_EQ(canvas.PixelAt(200 - 100, 150 + 40), 0x0000FFFFu);  // inactive: not drawn
    EXPECT_EQ(canvas.PixelAt(200 - 100, 150 - 40), 0x0000FFFFu);  // disabled: not drawn
}

TEST(UiOverlayTest, LongTextWrapsInsideItsRectangle) {
    ManualClock clock;
    Log log;
    World world(clock, log);
    GameObject& root = world.CreateGameObject("Canvas");
    root.AddComponent<RectTransform>().SetSizeDelta({200, 100});
    GameObject& label = world.CreateGameObject("Label", &root.GetTransform());
    label.AddComponent<RectTransform>().SetSizeDelta({70, 80});
    Text& text = label.AddComponent<Text>();
    text.text = "Wrap this long line\nand this";
    text.fontSize = 12;
    text.color = {0, 0, 0, 1};

    // The scale is 1 because the 200 x 100 canvas is later drawn into a window of the same size,
    // so this layout should match the drawn text.
    UiLabelLayout layout = UiOverlay::LayOutLabel(text.text, text.fontSize, 1.0f, 70, 80);
    // The newline always starts a new line, and the part before it is broken once more between
    // words to stay within 70 units.
    EXPECT_EQ(layout.lines, (std::vector<std::string>{"Wrap this", "long line", "and this"}));
    EXPECT_TRUE(layout.fits);
    EXPECT_FLOAT_EQ(layout.size, 12.0f);

    ImageCanvas canvas(200, 100);
    canvas.Clear({1, 1, 1, 1});
    UiOverlay().Draw(canvas, world);
    // Ink only inside the label's rectangle (x = 65 .. 135), in three bands of rows.
    int inked = 0, left = 200, right = 0, bands = 0;
    bool inBand = false;
    for (int y = 0; y < 100; ++y) {
        bool rowInked = false;
        for (int x = 0; x < 200; ++x) {
            if (canvas.PixelAt(x, y) == 0xFFFFFFFFu) continue;
            ++inked;
            rowInked = true;
            left = std::min(left, x);
            right = std::max(right, x);
        }
        // Adds one when a row with ink follows a row without, so each line of text counts once as
        // long as blank rows separate them.
        bands += rowInked && !inBand;
        inBand = rowInked;
    }
    // Needed for the bounds below to mean anything: with no ink, left stays 200 and right 0, and
    // both would pass.
    EXPECT_GT(inked, 100);
    EXPECT_GE(left, 65);
    EXPECT_LT(right, 135);
    EXPECT_EQ(bands, 3);
}

// A word wider than its box is cut only when no smaller size sets it whole, and a cut never
// splits a UTF-8 sequence; bytes that are not UTF-8 measure as U+FFFD instead of failing.
TEST(UiOverlayTest, AWordTooWideIsSetSmallerThenCutBetweenCharacters) {
    // A single word offers no place to wrap, so a smaller size is the way to keep it whole.
    UiLabelLayout smaller = UiOverlay::LayOutLabel("Übersetzung", 20, 1.0f, 100, 40);
    EXPECT_TRUE(smaller.fits);
    EXPECT_LT(smaller.size, 20.0f);
    EXPECT_EQ(smaller.lines, (std::vector<std::string>{"Übersetzung"}));

    UiLabelLayout cut = UiOverlay::LayOutLabel("ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ", 20, 1.0f, 60, 200);
    EXPECT_FALSE(cut.fits);
    // The cut comes after shrinking has reached the smallest size and the word still does not fit
    // in 60 pixels.
    EXPECT_EQ(cut.size, UiOverlay::MIN_TEXT_SIZE);
    ASSERT_GT(cut.lines.size(), 1u);
    // Each Ä takes two bytes in UTF-8, so an odd length would mean a character was split between
    // lines.
    for (const std::string& line : cut.lines) EXPECT_EQ(line.size() % 2, 0u) << line;

    // The lone byte FF becomes one U+FFFD and the valid ä is kept. The last three bytes encode a
    // surrogate, which UTF-8 forbids, and each of them is replaced separately.
    EXPECT_EQ(Typeface::ValidUtf8("a\xff\xc3\xa4\xed\xa0\x80"), "a\uFFFD\u00e4\uFFFD\uFFFD\uFFFD");
    EXPECT_GT(Canvas::TextWidth("\xff", 12), 0.0f);
}

}  // namespace
}  // namespace tether
