// The 2D draws of bitmap assets: an image at a point, a composite's parts,
// a frame stretched over a rectangle with its border patches kept, shaded
// quads and stretched sub-rectangles, all plotted through the 2D layer.

#include "PXBitmap.h"

#include "PX2D.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Both origins are subtracted from the point: this bitmap's here, then each part's own in the
// loop. With this originX at 10 and a part's at -50, x = 100 puts the part at 140. A composite
// that also carries a cell flag skips the loop and goes down whole to PX2D_DrawBitmap.
bool tPXBitmap::Draw2D(float x, float y, uint32_t flags, uint32_t colour)
{
    x -= m_header.originX;
    y -= m_header.originY;
    if ((m_partFlags & PXBITMAP_PART_COMPOSITE) && !(m_partFlags & (PXBITMAP_PART_CELLMAP | PXBITMAP_PART_CELLSIZE))) {
        // True as soon as one part draws; null slots are skipped, and a composite with no parts
        // gives false.
        bool drawn = false;
        for (uint32_t i = 0; i < m_partCount; ++i)
            if (tPXBitmap* p = m_parts[i])
                drawn |= PX2D_DrawBitmap(p, x - p->m_header.originX, y - p->m_header.originY, flags, colour);
        return drawn;
    }
    return PX2D_DrawBitmap(this, x, y, flags, colour);
}

// The halves are integer divisions inside a 640 by 480 space, so a 101-wide image starts at x =
// 270, a whole pixel. Draw2D still subtracts the origin afterwards.
bool tPXBitmap::Draw2DCentred(uint32_t flags, uint32_t colour)
{
    return Draw2D(float(320 - m_header.imageWidth / 2), float(240 - m_header.imageHeight / 2), flags, colour);
}

// The array must hold at least four vertices. The other callers here pass theirs in strip order,
// zigzagging between two edges, rather than around the outline.
bool tPXBitmap::DrawQuad(const tPX2DTexVertex* vertices, uint32_t flags)
{
    return PX2D_DrawTexturedPolygon(this, vertices, 4, flags);
}


// rect holds left, top, right, bottom. Bitmaps with a cell flag are drawn at its top left corner
// without stretching.
bool tPXBitmap::DrawComposite(const float rect[4], uint32_t flags, uint32_t colour)
{
    if (m_partFlags & (PXBITMAP_PART_CELLMAP | PXBITMAP_PART_CELLSIZE))
        return PX2D_DrawBitmap(this, rect[0], rect[1], flags, colour);
    if (m_header.imageWidth <= 0 || m_header.imageHeight <= 0)
        return false;
    // Stretch factors from composite pixels to the rectangle; the size test above keeps these
    // divisions from hitting zero.
    const float sx = (rect[2] - rect[0]) / float(m_header.imageWidth);
    const float sy = (rect[3] - rect[1]) / float(m_header.imageHeight);
    bool result = false;
    for (uint32_t i = 0; i < m_partCount; ++i) {
        tPXBitmap* p = m_parts[i];
        if (!p)
            continue;
        const tPXBitmapHeader& ph = p->m_header;
        // A part's origin is the negated offset of its top left corner in the composite. With sx =
        // 2, rect[0] = 100, originX = -50 and width 40, the left edge is 100 + 100 = 200 and the
        // right edge 100 + 180 = 280.
        result = PX2D_DrawBitmapRect(p, rect[0] - sx * ph.originX, rect[1] - sy * ph.originY,
                                     rect[0] - sx * float(ph.originX - ph.imageWidth),
                                     rect[1] - sy * float(ph.originY - ph.imageHeight), flags, colour);
    }
    return result;
}

// Builds a grid of up to 4 by 4 lines and sends it as one strip. It divides by the texture size,
// which DrawFramed has already checked to be positive. The scale s changes only the borders' size
// on screen, never their texture coordinates.
bool tPXBitmap::DrawPatches(const float rect[4], uint32_t flags, uint32_t colour, float s)
{
    const float tw = float(m_header.textureWidth), th = float(m_header.textureHeight);
    // The image may fill only part of its texture, so the far texture coordinate is iw / tw rather
    // than 1.
    const float iw = float(m_header.imageWidth), ih = float(m_header.imageHeight);
    // Grid lines: screen positions and texture coordinates, 2 or 4 per axis.
    float xs[4] = {rect[0], rect[2]}, us[4] = {0.0f, iw / tw};
    float ys[4] = {rect[1], rect[3]}, vs[4] = {0.0f, ih / th};
    int nx = 2, ny = 2;
    const int32_t w = int32_t(rect[2] - rect[0]), h = int32_t(rect[3] - rect[1]);
    // Borders are kept only along an axis that grows; at the image's size or below, the whole
    // image is squeezed evenly. The size is truncated first, so 100.9 over a 100-pixel image does
    // not count as wider.
    const bool wider = w > m_header.imageWidth, taller = h > m_header.imageHeight;
    auto cutColumns = [&](float left, float right) {
        // The outer columns keep their size times s and the middle one takes the rest. With iw =
        // 64, cuts at 16 and 48, s = 1 and a rectangle from 0 to 200, the lines fall at 0, 16, 184
        // and 200.
        const float c[4] = {rect[0], rect[0] + left * s, rect[2] - (iw - right) * s, rect[2]};
        const float u[4] = {0.0f, left / tw, right / tw, iw / tw};
        std::memcpy(xs, c, sizeof c);
        std::memcpy(us, u, sizeof u);
        nx = 4;
    };
    auto cutRows = [&](float top, float bottom) {
        const float r[4] = {rect[1], rect[1] + top * s, rect[3] - (ih - bottom) * s, rect[3]};
        const float v[4] = {0.0f, top / th, bottom / th, ih / th};
        std::memcpy(ys, r, sizeof r);
        std::memcpy(vs, v, sizeof v);
        ny = 4;
    };
    // With four or more borders the order decides: the first pair cuts columns, the second rows,
    // and axis is not read. With two or three, the axis of the first entry decides for the pair.
    if (m_borderCount >= 4) {
        if (wider)
            cutColumns(m_borders[0].position, m_borders[1].position);
        if (taller)
            cutRows(m_borders[2].position, m_borders[3].position);
    } else if (m_borderCount >= 2) {
        if (m_borders[0].axis != 0 && taller)
            cutRows(m_borders[0].position, m_borders[1].position);
        else if (m_borders[0].axis == 0 && wider)
            cutColumns(m_borders[0].position, m_borders[1].position);
    }
    // One strip: along the columns when there is one band of rows, down the
    // rows when there is one band of columns, else row by row, snaking, so
    // the turns between rows are degenerate triangles.
    tPX2DTexVertex v[24];
    int n = 0;
    auto put = [&](int xi, int yi) { v[n++] = tPX2DTexVertex{xs[xi], ys[yi], colour, us[xi], vs[yi]}; };
    if (ny == 2) {
        for (int xi = 0; xi < nx; ++xi) {
            put(xi, 0);
            put(xi, 1);
        }
    } else if (nx == 2) {
        for (int yi = 0; yi < ny; ++yi) {
            put(0, yi);
            put(1, yi);
        }
    } else {
        for (int yi = 0; yi + 1 < ny; ++yi)
            for (int k = 0; k < nx; ++k) {
                // Odd rows run right to left, so each row starts at the column where the last one
                // ended. Row 0 ends with (3,0), (3,1) and row 1 begins with (3,1), (3,2); the
                // repeated point gives the turn no area.
                const int xi = yi % 2 == 0 ? k : nx - 1 - k;
                put(xi, yi);
                put(xi, yi + 1);
            }
    }
    return PX2D_DrawTexturedPolygon(this, v, n, flags);
}

// Picks the way to stretch. Borders win over parts when both flags are set, a composite without
// borders is scaled part by part, and a bitmap with no flags goes to DrawPatches, where it may end
// up as a plain quad. Any other flags alone draw nothing.
bool tPXBitmap::DrawFramed(const float rect[4], uint32_t flags, uint32_t colour, float borderScale)
{
    // An image without size has nothing to stretch.
    if (m_header.imageWidth <= 0 || m_header.imageHeight <= 0 || m_header.textureWidth <= 0 ||
        m_header.textureHeight <= 0)
        return false;
    if (m_partFlags != 0) {
        if (!(m_partFlags & (PXBITMAP_PART_COMPOSITE | PXBITMAP_PART_BORDERS)))
            return false;
        if (!(m_partFlags & PXBITMAP_PART_BORDERS))
            return DrawComposite(rect, flags, colour);
    }
    return DrawPatches(rect, flags, colour, borderScale);
}


namespace {

// The corner colours blended by (s, t) inside the quad, each channel rounded.
uint32_t Bilinear(const uint32_t colours[4], float s, float t)
{
    const float w[4] = {(1 - s) * (1 - t), s * (1 - t), (1 - s) * t, s * t};
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        float c = 0.0f;
        for (int i = 0; i < 4; ++i)
            c += w[i] * float(colours[i] >> shift & 0xFF);
        const int32_t v = int32_t(std::lround(c));
        out |= uint32_t(v < 0 ? 0 : v > 255 ? 255 : v) << shift;
    }
    return out;
}

// The lines of one axis of a shaded quad: screen positions and texture
// coordinates from start to end, with the border cuts that fall strictly
// inside; the first and last patches keep their border's texel size.
int ShadedLines(float p0, float p1, float c0, float c1, const float* cuts, int cutCount, float textureSize,
                float positions[4], float coords[4])
{
    positions[0] = p0;
    coords[0] = c0;
    int n = 1;
    const float lo = std::min(c0, c1), hi = std::max(c0, c1);
    for (int i = 0; i < cutCount; ++i) {
        const float f = cuts[i] / textureSize;
        // The strict test drops a cut lying on an end, which would make an empty patch. For
        // coordinates within 0 to 1 it also keeps f and 1 - f above zero for the divisions below.
        if (!(f > lo && f < hi))
            continue;
        // The first cut measures from the start, the second from the end.
        positions[n] = i == 0 ? p0 + (f - c0) / f * cuts[i] : p1 - (textureSize - cuts[i]) * (c1 - f) / (1.0f - f);
        coords[n++] = f;
    }
    positions[n] = p1;
    coords[n++] = c1;
    return n;
}

}  // namespace

// Positions and texture coordinates come from the two corner vertices, but the colours come from
// quad.colours, blended at every grid point so that the shading runs unbroken across the patches.
bool tPXBitmap::DrawFramedShaded(const tPXBitmapShadedQuad& quad)
{
    const tPX2DTexVertex& a = quad.topLeft;
    const tPX2DTexVertex& b = quad.bottomRight;
    const float w = b.x - a.x, h = b.y - a.y;
    // w and h divide the blend position in the vertex lambda, so a flat quad has to stop here.
    if (w == 0.0f || h == 0.0f || m_header.textureWidth <= 0 || m_header.textureHeight <= 0)
        return false;
    float columnCuts[2] = {}, rowCuts[2] = {};
    int columnCount = 0, rowCount = 0;
    if (m_borders && m_borderCount == 4) {
        columnCuts[0] = m_borders[0].position, columnCuts[1] = m_borders[1].position, columnCount = 2;
        rowCuts[0] = m_borders[2].position, rowCuts[1] = m_borders[3].position, rowCount = 2;
    } else if (m_borders && m_borderCount == 2) {
        float* cuts = m_borders[0].axis != 0 ? rowCuts : columnCuts;
        cuts[0] = m_borders[0].position, cuts[1] = m_borders[1].position;
        (m_borders[0].axis != 0 ? rowCount : columnCount) = 2;
    }
    float xs[4], us[4], ys[4], vs[4];
    const int nx = ShadedLines(a.x, b.x, a.u, b.u, columnCuts, columnCount, float(m_header.textureWidth), xs, us);
    const int ny = ShadedLines(a.y, b.y, a.v, b.v, rowCuts, rowCount, float(m_header.textureHeight), ys, vs);
    // Bands along the axis with more lines; down the columns the texture
    // coordinates are taken within the image.
    const bool downColumns = ny > nx;
    const float uScale = downColumns ? float(m_header.imageWidth) / float(m_header.textureWidth) : 1.0f;
    const float vScale = downColumns ? float(m_header.imageHeight) / float(m_header.textureHeight) : 1.0f;
    auto vertex = [&](int xi, int yi) {
        return tPX2DTexVertex{xs[xi], ys[yi], Bilinear(quad.colours, (xs[xi] - a.x) / w, (ys[yi] - a.y) / h),
                              us[xi] * uScale, vs[yi] * vScale};
    };
    bool drawn = false;
    // A band has at most 4 points along it with 2 vertices each, hence 8. Each band is its own
    // draw, so no joining triangles are needed.
    tPX2DTexVertex strip[8];
    const int bands = (downColumns ? nx : ny) - 1, along = downColumns ? ny : nx;
    for (int band = 0; band < bands; ++band) {
        int n = 0;
        for (int k = 0; k < along; ++k) {
            strip[n++] = downColumns ? vertex(band, k) : vertex(k, band);
            strip[n++] = downColumns ? vertex(band + 1, k) : vertex(k, band + 1);
        }
        drawn |= PX2D_DrawTexturedPolygon(this, strip, n, 3);
    }
    return drawn;
}

// Composites recurse with the same rectangles. Each part shifts the source by its own origin and
// clips it to its own image, so it fills only its share of the destination.
bool tPXBitmap::DrawSubRectStretched(const tPXBitmapColourRect& source, const tPXBitmapColourRect& destination,
                                     uint32_t flags)
{
    if ((m_partFlags & PXBITMAP_PART_COMPOSITE) && m_parts) {
        bool drawn = false;
        for (uint32_t i = 0; i < m_partCount; ++i)
            if (m_parts[i])
                drawn |= m_parts[i]->DrawSubRectStretched(source, destination, flags);
        return drawn;
    }
    if (m_header.textureWidth <= 0 || m_header.textureHeight <= 0)
        return false;
    float s[4] = {source.rect[0] + m_header.originX, source.rect[1] + m_header.originY,
                  source.rect[2] + m_header.originX, source.rect[3] + m_header.originY};
    float d[4] = {destination.rect[0], destination.rect[1], destination.rect[2], destination.rect[3]};
    const float iw = m_header.imageWidth, ih = m_header.imageHeight;
    // Rejects a source that misses the image before any clipping, which would otherwise move an
    // edge past its opposite.
    if (!(s[0] < iw && s[2] >= 0.0f && s[1] < ih && s[3] >= 0.0f))
        return false;
    // Corner colours: top-left, bottom-left, top-right, bottom-right.
    uint32_t c[4] = {source.colours[0], source.colours[1], source.colours[2], source.colours[3]};
    // Both scales are taken before clipping, while source and destination still match; a source
    // without width or height gets 0 and leaves the destination edges where they are.
    const float scaleX = s[2] != s[0] ? (d[2] - d[0]) / (s[2] - s[0]) : 0.0f;
    const float scaleY = s[3] != s[1] ? (d[3] - d[1]) / (s[3] - s[1]) : 0.0f;
    // Moves edge `e` onto `limit`, blending the colours of its corners (i, j)
    // toward those of the opposite edge (k, l) by the clipped fraction of
    // what is left of the span.
    auto clip = [&](int e, int opposite, float limit, float scale, int i, int j, int k, int l) {
        const float moved = limit - s[e], span = s[opposite] - s[e];
        const float fraction = span != 0.0f ? moved / span : 0.0f;
        s[e] = limit;
        d[e] += moved * scale;
        const uint32_t ci = PXColour_Lerp(c[i], c[k], fraction), cj = PXColour_Lerp(c[j], c[l], fraction);
        c[i] = ci, c[j] = cj;
    };
    if (s[0] < 0.0f)
        clip(0, 2, 0.0f, scaleX, 0, 1, 2, 3);
    if (s[2] > iw)
        clip(2, 0, iw, scaleX, 2, 3, 0, 1);
    if (s[1] < 0.0f)
        clip(1, 3, 0.0f, scaleY, 0, 2, 1, 3);
    if (s[3] > ih)
        clip(3, 1, ih, scaleY, 1, 3, 0, 2);
    const float tw = m_header.textureWidth, th = m_header.textureHeight;
    // Strip order, left pair then right pair, matching the order of the corner colours.
    const tPX2DTexVertex v[4] = {{d[0], d[1], c[0], s[0] / tw, s[1] / th},
                                 {d[0], d[3], c[1], s[0] / tw, s[3] / th},
                                 {d[2], d[1], c[2], s[2] / tw, s[1] / th},
                                 {d[2], d[3], c[3], s[2] / tw, s[3] / th}};
    return PX2D_DrawTexturedPolygon(this, v, 4, flags);
}
