/*
 * Checks the picture catalogue and the images it loads. Each role is unique and loads at its
 * listed width and height, and files report the expected graphic kind. Unknown or bare names give
 * empty results. Each generated button has three different states with a transparent corner. The
 * last test shows that TImgBtn takes a catalogue picture and its size.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <set>
#include <string>

#include "MvStdCtrls.h"
#include "Picture.h"
#include "Pictures.h"

TEST(Pictures, EveryRoleLoadsAtItsSize)
{
    std::set<std::string_view> roles;
    for (const PictureEntry &entry : kPictureCatalogue) {
        // insert returns false in .second for a role already seen, which marks a duplicate entry.
        EXPECT_TRUE(roles.insert(entry.role).second) << entry.role;
        const QImage image = LoadPicture(entry.role);
        ASSERT_FALSE(image.isNull()) << entry.role;
        EXPECT_EQ(image.size(), QSize(entry.width, entry.height)) << entry.role;
    }
    // 5 + 11 * 3 = 38 roles. The 11 matches the button names listed in ButtonStatesLookDifferent,
    // each with normal, hover and pressed roles.
    EXPECT_EQ(roles.size(), 5u + 11u * 3u);
}

TEST(Pictures, KindsFollowTheFiles)
{
    EXPECT_EQ(TPicture::LoadFromFile(PicturePath("imgFlag")).Kind(), TGraphicKind::Jpeg);
    // The kind comes from the file that is loaded: imgICO is expected to be Jpeg, whatever its
    // name suggests.
    EXPECT_EQ(TPicture::LoadFromFile(PicturePath("imgICO")).Kind(), TGraphicKind::Jpeg);
    EXPECT_EQ(TPicture::LoadFromFile(PicturePath("btnPlay.normal")).Kind(), TGraphicKind::Png);
    EXPECT_EQ(TPicture::LoadFromFile(PicturePath("img2")).Kind(), TGraphicKind::Png);
}

TEST(Pictures, UnknownRolesGiveNothing)
{
    // btnRecord has no entry, so it has no path. A bare base name such as "btnPlay" is not a role
    // without its state suffix.
    EXPECT_TRUE(PicturePath("btnRecord.normal").isEmpty());
    EXPECT_TRUE(LoadPicture("nothing").isNull());
    EXPECT_EQ(FindPicture("btnPlay"), nullptr);
}

TEST(Pictures, ThumbsTransparentColourIsBlack)
{
    const QImage thumb = LoadPicture("trackThumb");
    // RGB_MASK keeps only the colour bits. The edge pixel must be black, the thumb's transparent
    // colour, while the centre pixel must not be.
    EXPECT_EQ(thumb.pixel(0, 15) & RGB_MASK, 0u);
    EXPECT_EQ(thumb.pixel(8, 8) & RGB_MASK & 0xFFFFFF, thumb.pixel(8, 8) & RGB_MASK);
    EXPECT_NE(thumb.pixel(8, 8) & RGB_MASK, 0u);  // the knob itself is not see-through
}

TEST(Pictures, ButtonStatesLookDifferent)
{
    for (const char *name : {"btnOpen", "btnSlow", "btnPlay", "btnPause", "btnFast", "btnStop",
                             "btnFrameBack", "btnFrameForward", "btnSnapshot", "btnSoundOn",
                             "btnSoundOff"}) {
        const std::string base(name);
        const QImage normal = LoadPicture(base + ".normal");
        const QImage hover = LoadPicture(base + ".hover");
        const QImage pressed = LoadPicture(base + ".pressed");
        EXPECT_NE(normal, hover) << name;
        EXPECT_NE(normal, pressed) << name;
        EXPECT_NE(hover, pressed) << name;
        // Transparent around the symbol, so the panel shows through.
        EXPECT_EQ(qAlpha(normal.pixel(0, 0)), 0) << name;
    }
    EXPECT_NE(LoadPicture("btnPlay.normal"), LoadPicture("btnPause.normal"));
    EXPECT_NE(LoadPicture("btnSoundOn.normal"), LoadPicture("btnSoundOff.normal"));
}

TEST(Pictures, VolumeSlotIsTheWindowColourUnderTheVolumeBar)
{
    const QImage panel = LoadPicture("imgPlayControl");
    const QColor window(158, 208, 247);
    // Every pixel in the block x 304..384, y 17..34 of the panel must be exactly the window colour
    // given above.
    for (int y = 17; y < 35; ++y)
        for (int x = 304; x < 385; ++x)
            ASSERT_EQ(panel.pixelColor(x, y), window) << x << "," << y;
}

TEST(Pictures, ButtonShowsTheGeneratedPictures)
{
    TImgBtn button;
    button.SetAutoSize(true);
    // Auto-size takes the 48 by 46 picture size. A PNG picture does not count as a bitmap.
    button.SetPic(TPicture::LoadFromFile(PicturePath("btnPlay.normal")));
    EXPECT_EQ(button.size(), QSize(48, 46));
    EXPECT_TRUE(button.Pic().HasGraphic());
    EXPECT_FALSE(button.Pic().IsBitmap());
}
