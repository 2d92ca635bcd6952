/*
 * Finds one font family in a regular and a bold weight through fontconfig, and sets and measures
 * text with it through cairo. The search runs once, inside Find, and its result, success or
 * failure, is kept for the life of the process; Loaded and ForText go through Find. Width and the
 * measuring in Find build their fonts with ScaledFont, from the same faces and options that Select
 * puts on a drawing context, so measured and drawn text agree. Width passes its text through
 * ValidUtf8 before cairo sees it.
 */
#include "engine/render/Typeface.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <optional>

namespace tether {

namespace {

// The face of one weight of the family, or nullptr when fontconfig would give another family
// instead (it always gives something).
cairo_font_face_t* FindFace(FcConfig* config, int weight) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(Typeface::FAMILY));
    FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return nullptr;
    FcChar8* family = nullptr;
    int matchedWeight = 0;
    // The family name points into the match, so it is compared before the match is destroyed.
    // Fontconfig may answer a bold request with a lighter face of the same family, hence the check
    // on weight; a regular request takes whatever weight came back.
    bool found =
        FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
        FcStrCmpIgnoreCase(family, reinterpret_cast<const FcChar8*>(Typeface::FAMILY)) == 0 &&
        FcPatternGetInteger(match, FC_WEIGHT, 0, &matchedWeight) == FcResultMatch &&
        (weight < FC_WEIGHT_BOLD || matchedWeight >= FC_WEIGHT_BOLD);
    // The match names its file, so cairo opens that file and asks fontconfig nothing more.
    cairo_font_face_t* face = found ? cairo_ft_font_face_create_for_pattern(match) : nullptr;
    FcPatternDestroy(match);
    // Cairo reports failure through an object in an error state, not through nullptr, so the
    // status has to be asked for.
    if (face && cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        face = nullptr;
    }
    return face;
}

// With an identity device matrix the size counts directly in pixels. The caller owns the result
// and must destroy it.
cairo_scaled_font_t* ScaledFont(const Typeface& typeface, float size, FontWeight weight) {
    cairo_matrix_t fontMatrix, identity;
    cairo_matrix_init_scale(&fontMatrix, size, size);
    cairo_matrix_init_identity(&identity);
    // Cairo keeps recently used scaled fonts, so asking again for the same size is cheap.
    return cairo_scaled_font_create(typeface.Face(weight), &fontMatrix, &identity,
                                    typeface.Options());
}

struct Found {
    std::optional<Typeface> typeface;
    std::string error;
};

}  // namespace

// The static initializer runs on the first call only, so a font installed after a failed search is
// not seen until the process restarts.
const Typeface* Typeface::Find(std::string& error) {
    static const Found found = [] {
        Found result;
        FcConfig* config = FcInitLoadConfigAndFonts();
        Typeface typeface;
        if (config) {
            typeface._regular = FindFace(config, FC_WEIGHT_REGULAR);
            typeface._bold = FindFace(config, FC_WEIGHT_BOLD);
            FcConfigDestroy(config);
        }
        // A null config leaves both faces null and ends here too. One face without the other
        // counts as failure, and the one found is released.
        if (!typeface._regular || !typeface._bold) {
            result.error = std::string("no typeface for text: fontconfig finds no \"") + FAMILY +
                           "\" (regular and bold); install the Debian package "
                           "fonts-dejavu-core (scripts/install-deps.sh run)";
            if (typeface._regular) cairo_font_face_destroy(typeface._regular);
            if (typeface._bold) cairo_font_face_destroy(typeface._bold);
            return result;
        }
        // The options must exist before the measuring below, because ScaledFont reads them from
        // the typeface.
        typeface._options = cairo_font_options_create();
        cairo_font_options_set_antialias(typeface._options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(typeface._options, CAIRO_HINT_STYLE_SLIGHT);
        cairo_font_options_set_hint_metrics(typeface._options, CAIRO_HINT_METRICS_OFF);
        // The family's own proportions, measured at a large size.
        const float size = 100.0f;
        cairo_scaled_font_t* scaled = ScaledFont(typeface, size, FontWeight::Regular);
        cairo_font_extents_t font;
        cairo_scaled_font_extents(scaled, &font);
        cairo_text_extents_t capital;
        cairo_scaled_font_text_extents(scaled, "H", &capital);
        cairo_scaled_font_destroy(scaled);
        // Cairo's y grows downward, so the top of a capital has a negative bearing: -73 at size
        // 100 gives 0.73 em.
        typeface.capHeight = static_cast<float>(-capital.y_bearing) / size;
        typeface.ascent = static_cast<float>(font.ascent) / size;
        typeface.descent = static_cast<float>(font.descent) / size;
        // Copies the bare pointers; Typeface has no destructor, so the faces and options live as
        // long as the process.
        result.typeface = typeface;
        return result;
    }();
    error = found.error;
    return found.typeface ? &*found.typeface : nullptr;
}

const Typeface* Typeface::Loaded() {
    std::string error;
    return Find(error);
}

const Typeface* Typeface::ForText(const std::string& text, float x, float y, float size) {
    // Written as a negated comparison so that a NaN size is turned away as well.
    if (text.empty() || !(size > 0.0f) || !std::isfinite(x) || !std::isfinite(y)) return nullptr;
    return Loaded();
}

void Typeface::Select(cairo_t* cairo, float size, FontWeight weight) const {
    cairo_set_font_face(cairo, Face(weight));
    cairo_set_font_size(cairo, size);
    cairo_set_font_options(cairo, _options);
}

float Typeface::Width(const std::string& text, float size, FontWeight weight) const {
    if (text.empty() || !(size > 0.0f)) return 0.0f;
    cairo_scaled_font_t* scaled = ScaledFont(*this, size, weight);
    cairo_text_extents_t extents;
    cairo_scaled_font_text_extents(scaled, ValidUtf8(text).c_str(), &extents);
    cairo_scaled_font_destroy(scaled);
    // The advance, not the inked width, so trailing spaces count.
    return static_cast<float>(extents.x_advance);
}

std::string Typeface::ValidUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        unsigned char lead = bytes[i];
        // 0 marks a byte that cannot begin a sequence: a stray continuation byte, C0 or C1 (always
        // overlong), or F5 and above.
        std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
        // A sequence cut off by the end of the text fails here, before its missing bytes would be
        // read.
        bool valid = length > 0 && i + length <= size;
        for (std::size_t k = 1; valid && k < length; ++k) valid = (bytes[i + k] & 0xC0) == 0x80;
        if (valid && length >= 3) {
            // No overlong forms, no surrogates, nothing past U+10FFFF.
            unsigned char second = bytes[i + 1];
            if (lead == 0xE0) valid = second >= 0xA0;
            if (lead == 0xED) valid = second < 0xA0;
            if (lead == 0xF0) valid = second >= 0x90;
            if (lead == 0xF4) valid = second < 0x90;
        }
        // NUL would end the text for cairo.
        if (valid && lead != 0) {
            out.append(text, i, length);
            i += length;
        } else {
            // Only one byte is skipped, so reading resumes at the very next one: ED A0 80, a
            // surrogate, becomes three replacement characters.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

}  // namespace tether
