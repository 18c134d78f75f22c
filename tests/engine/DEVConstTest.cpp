/*
 * Pins a few entries of the series, magic, device-type and connect-type tables exactly as spelled.
 * A change that shifts an index or respells an entry fails here.
 */
#include <gtest/gtest.h>

#include <string>

#include "DEVConst.h"

TEST(DEVConst, TablesAsCatalogued)
{
    EXPECT_STREQ(SeriesNames[0], "hik series");
    EXPECT_STREQ(SeriesNames[12], "ssv series(unused)");
    EXPECT_STREQ(SeriesNames[16], "tps sereis");
    EXPECT_STREQ(SeriesNames[17], "wsv sereis");
    EXPECT_STREQ(SeriesNames[37], "user defined");
    EXPECT_STREQ(SeriesMagic[18], "XMAV_264DV");
    EXPECT_STREQ(SeriesMagic[28], "ta");
    EXPECT_STREQ(SeriesMagic[6], "");
    EXPECT_STREQ(DeviceTypeNames[3], "IPCam");
    EXPECT_STREQ(ConnectTypeNames[2], "Def");
}
