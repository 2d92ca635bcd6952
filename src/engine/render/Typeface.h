#pragma once
// The typeface of every text in the play window and in pictures: DejaVu Sans (Debian's
// fonts-dejavu-core), found through fontconfig and drawn by cairo, antialiased in grey. Advances
// are not hinted, so a text's width is in proportion to its size wherever it is drawn, and a
// layout measured once holds on every canvas. Found once per process; main thread only.

#include <string>

typedef struct _cairo cairo_t;
typedef struct _cairo_font_face cairo_font_face_t;
typedef struct _cairo_font_options cairo_font_options_t;

namespace tether {

enum class FontWeight { Regular, Bold };

class Typeface {
  public:
    static constexpr const char* FAMILY = "DejaVu Sans";

    // The typeface, found the first time; nullptr, with `error` saying what to install, when
    // fontconfig has no DejaVu Sans (regular and bold).
    static const Typeface* Find(std::string& error);
    // The same for drawing code: nullptr, so that nothing is drawn, where Find failed.
    static const Typeface* Loaded();
    // The typeface to set a text with, or nullptr where there is nothing to draw: no typeface,
    // an empty text, no size, or a place that is not a number.
    static const Typeface* ForText(const std::string& text, float x, float y, float size);

    // Every canvas sets its type through this: face, size and the antialiasing options.
    void Select(cairo_t* cairo, float size, FontWeight weight) const;

    cairo_font_face_t* Face(FontWeight weight) const {
        return weight == FontWeight::Bold ? _bold : _regular;
    }
    const cairo_font_options_t* Options() const { return _options; }

    // The advance of a text, in pixels at `size` pixels to the em.
    float Width(const std::string& text, float size, FontWeight weight) const;

    // In ems: from the baseline up to the top of a capital, up to the highest accent and down
    // to the lowest descender.
    float capHeight = 0.73f;
    float ascent = 0.93f;
    float descent = 0.24f;

    // Bytes that are not UTF-8 (cairo refuses a whole text for one) become U+FFFD.
    static std::string ValidUtf8(const std::string& text);

  private:
    Typeface() = default;

    cairo_font_face_t* _regular = nullptr;
    cairo_font_face_t* _bold = nullptr;
    cairo_font_options_t* _options = nullptr;
};

}  // namespace tether
