// The player's pictures, drawn at build time by tools/make-pictures and
// built into this library as Qt resources.
//
// Roles (component -> role; every button has ".normal", ".hover" and
// ".pressed", e.g. "btnPlay.hover"):
//   imgFlag         "imgFlag"          idle picture, JPEG 608 x 377 (stretched to the video panel)
//   imgICO          "imgICO"           logo, JPEG 128 x 128
//   img2            "img2"             status panel background, PNG 183 x 49
//   imgPlayControl  "imgPlayControl"   transport panel background, PNG 403 x 47
//   tbProcess, tbVolume  "trackThumb"  thumb bitmap 16 x 16; its bottom-left pixel is black,
//                                      so black is its transparent colour
//   btnStopAll      "btnOpen.*"        open a recording, 32 x 31
//   btnSlow         "btnSlow.*"        32 x 31 (glyph left of centre: the play button overlaps it)
//   btnPlay         "btnPlay.*"        48 x 46
//   btnPause        "btnPause.*"       48 x 46
//   btnFast         "btnFast.*"        32 x 31 (glyph right of centre, as for slow)
//   btnStop         "btnStop.*"        32 x 31
//   btnFrameBack    "btnFrameBack.*"   one frame back, 32 x 31
//   btnFramePrev    "btnFrameForward.*" one frame forward, 32 x 31
//   ImgBtn1         "btnSnapshot.*"    32 x 31
//   btnAudioNormal  "btnSoundOn.*"     32 x 31
//   btnMute         "btnSoundOff.*"    32 x 31
#pragma once

#include <QImage>
#include <QString>

#include <span>
#include <string_view>

struct PictureEntry {
    std::string_view role;
    std::string_view file;  // name inside the resource folder
    int width;
    int height;
};

#define PLAYER_BUTTON_PICTURES(name, w, h)                          \
    PictureEntry{name ".normal", name ".normal.png", w, h},         \
        PictureEntry{name ".hover", name ".hover.png", w, h},       \
        PictureEntry{name ".pressed", name ".pressed.png", w, h}

inline constexpr PictureEntry kPictureCatalogue[] = {
    {"imgFlag", "imgFlag.jpg", 608, 377},
    {"imgICO", "imgICO.jpg", 128, 128},
    {"img2", "img2.png", 183, 49},
    {"imgPlayControl", "imgPlayControl.png", 403, 47},
    {"trackThumb", "trackThumb.png", 16, 16},
    PLAYER_BUTTON_PICTURES("btnOpen", 32, 31),
    PLAYER_BUTTON_PICTURES("btnSlow", 32, 31),
    PLAYER_BUTTON_PICTURES("btnPlay", 48, 46),
    PLAYER_BUTTON_PICTURES("btnPause", 48, 46),
    PLAYER_BUTTON_PICTURES("btnFast", 32, 31),
    PLAYER_BUTTON_PICTURES("btnStop", 32, 31),
    PLAYER_BUTTON_PICTURES("btnFrameBack", 32, 31),
    PLAYER_BUTTON_PICTURES("btnFrameForward", 32, 31),
    PLAYER_BUTTON_PICTURES("btnSnapshot", 32, 31),
    PLAYER_BUTTON_PICTURES("btnSoundOn", 32, 31),
    PLAYER_BUTTON_PICTURES("btnSoundOff", 32, 31),
};

#undef PLAYER_BUTTON_PICTURES

// The catalogue entry of a role; null for an unknown role.
const PictureEntry *FindPicture(std::string_view role);

// The resource path of a role's picture (":/pictures/btnPlay.normal.png");
// empty for an unknown role. TPicture::LoadFromFile reads it with its kind.
QString PicturePath(std::string_view role);

// The picture of a role; a null image for an unknown role.
QImage LoadPicture(std::string_view role);
