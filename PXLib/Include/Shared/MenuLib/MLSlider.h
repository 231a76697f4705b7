#pragma once
// Sliders: a bar divided into parts, each a segment from the previous part's
// level to its own between a minimum and a maximum, in its own colour and
// picture; levels, colours, pictures and repeats fixed or bound to
// data-source variables. A slider only draws.

#include "MenuLib/MLControl.h"

#include <cstdint>
#include <string>
#include <vector>

class tMLRectRender;

class tMLSlider : public tMLBaseControl {
public:
    static constexpr int32_t kKind = 14;
    enum : uint32_t { kVertical = 0x1, kFlipped = 0x2 };
    enum { kLevel, kColour, kPicture, kRepeat, kPropertyCount };

    struct tPart {
        // Variable references ("dspath/name"), empty when the property is fixed.
        std::string binding[kPropertyCount];
        float level = 0.0f;
        uint32_t colour = 0xFFFFFFFFu;
        tMLRectRender* picture = nullptr;
        float repeat = 0.0f;
        bool madeOnDemand = false;
        // A level given by the document keeps when the part count changes.
        bool levelGiven = false;
    };
    // One segment as drawn: the part, and where it starts and ends along
    // the bar.
    struct tSegment {
        int32_t part;
        float start, end;
    };

    tMLSlider(const char* name, tMLStyle* style);
    ~tMLSlider() override;

    tMLBaseControl* CreateInstance(const char* name) override;
    void CopyFrom(const tMLBaseControl& other) override;
    void Refresh(bool force) override;
    void DrawBackground(const float box[4], int32_t renderState, float alpha, uint32_t colour) override;

    bool SetPartCount(int32_t n);
    int32_t GetPartCount() const { return int32_t(m_parts.size()); }
    // Binds the property when the text names a data-source variable, else
    // reads the fixed value (a colour's digits as alpha, blue, green, red).
    void SetPartProperty(int32_t property, const char* text, int32_t part);
    tMLRectRender* SetPartPicture(int32_t part, const char* path);
    void SetBackStyle(tMLStyle* style) { m_backStyle = style; }
    // Pictures bound to variables go back to the shared bitmap-less one.
    void ReleaseResources() override;
    // The segments along a bar from `start` to `end` (the part order drawn).
    std::vector<tSegment> Segments(float start, float end) const;

    std::vector<tPart> m_parts;
    tMLStyle* m_backStyle = nullptr;
    uint32_t m_sliderFlags = 0;
    float m_minValue = 0.0f, m_maxValue = 100.0f;

private:
    void DropPicture(tPart& p);
};
